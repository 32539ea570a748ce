#pragma once
// What the panel's confirmation filters share. A filter guards one property: a change that needs
// the user's consent is refused and kept, a Yes/No message box asks, and Yes hands the kept change
// back to the state map as if it had come from the engine; when it comes through again, the pass
// marker lets it through once. Each box re-sends the change it asked about, and a marker lives
// for one decision only, so that a stale one never lets a later identical change pass unasked.
//
// Threads: GUI thread (the panel's state map applies received changes there).

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <string>

#include "app/panel/MessageBoxButton.h"
#include "common/state/Property.h"
#include "common/state/RefCounted.h"
#include "common/state/State.h"

class StateMap;
class VelkScriptRoot;

class ConfirmationFilter : public QObject, public Property::Filter {
  Q_OBJECT
public:
  ~ConfirmationFilter() override;

  bool filter(int kind, const State& change) final;
  /// The change kept back last; none until the first.
  const State& heldState() const { return _heldState; }
  const State& passMarker() const { return _passMarker; }

public slots:
  /// Connected to the finished(int) of every box this filter opens: 1 re-sends that box's change.
  void resendState(int result);

protected:
  ConfirmationFilter(const std::string& path, StateMap* map, VelkScriptRoot* root);

  /// The class's decision; the marker test is one of its steps (passesMarker).
  virtual bool decide(int kind, const State& change) = 0;
  /// Hands a confirmed change to the state map; a translator command unless overridden.
  virtual void handOver(StateMap* map, const State& change);
  /// A change was confirmed; called just before it is handed over.
  virtual void confirmedChange() {}

  /// A property the filter reads, kept for the filter's life.
  Property* read(const std::string& path);
  /// The marker test: true (and the marker cleared) when the change is the confirmed one.
  bool passesMarker(const State& change);
  /// Keeps the change and opens a Yes/No box with the message; false.
  bool ask(const QString& message);
  /// As the preference WarnDeckPlaying says: "Ask" (0) asks, "Disable" (2) refuses without a box,
  /// anything else ("Enable", or no preference yet) passes.
  bool askAsPreferred(Property* warnDeckPlaying, const QString& message);
  /// Keeps the change and opens a box with one "Close" button; false.
  bool notify(const QString& message);

  /// "/Engine/Deck<deck + 1>/Deck/<name>".
  static std::string deckPath(int deck, const char* name);
  static bool isOn(Property* property);
  static QString text(Property* property);
  /// The StringList index of a property; -1 without such a translator.
  static int index(Property* property);
  /// The new state of a two-state set command; -1 for any other change.
  static int twoStateCommandValue(const State& change);
  static QString translated(const char* text, const char* comment = nullptr);
  /// Key sequences from translated key names.
  static QList<QKeySequence> keys(std::initializer_list<const char*> names, const char* comment);

  ilx::WeakPtr<StateMap> _stateMap;
  VelkScriptRoot* const _root;
  bool _usesMarker = true;

private:
  bool _open(const QString& message, const QList<MessageBoxButton>& buttons);

  const State* _currentChange = nullptr;
  ilx::RefPtr<Property> _property;
  QList<ilx::RefPtr<Property>> _readProperties;
  State _heldState;
  State _passMarker;
  // Each open box with the change it asks about.
  QHash<QObject*, State> _askedChanges;
};
