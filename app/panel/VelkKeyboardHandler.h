#pragma once
// The panel's keyboard: sends every captured key event to the engine as a KeyEventRecord on pipe
// 2, mirrors the caps-lock state into "/Engine/ControlStates/CapsLock", and decides through a stack
// of named keyboard states which keys the GUI keeps (text fields and dialogs raise theirs while
// they have the keyboard). The active state is the top of the raised stack, else "Default". While
// it captures, the focus takes its keys first: a dialog every key, a text field every key but the
// modifiers, a list the keys that move, open and delete in it and Ctrl+A; the engine gets the rest.
//
// Threads: GUI thread (the event filter, the state operations and the send on pipe 2, which takes
// the pipe handler's own lock).

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include "app/panel/StateIdPool.h"
#include "common/state/RefCounted.h"

class Property;
class QKeyEvent;
class StateMap;

namespace Velk {
class KeyboardHandler;
class ReWireMessageHandler;
class ReWireMessageHandlerManager;
}  // namespace Velk

class VelkKeyboardHandler : public QObject {
  Q_OBJECT
public:
  /// A named set of rules: every key to the GUI, or the keys of the black list.
  struct KeyboardState {
    bool allKeys = false;
    QString name;
    QList<int> blackList;
  };

  /// stateMap may be null (no caps-lock mirror); the pipe-2 handler comes from the manager when it
  /// has one (key records are dropped otherwise).
  VelkKeyboardHandler(QObject* parent, StateMap* stateMap, Velk::ReWireMessageHandlerManager* manager);
  ~VelkKeyboardHandler() override;

  int createState(const QString& name);
  void destroyState(int id);
  void raiseState(int id);
  void resetState(int id);

  Velk::KeyboardHandler* keyboardHandler() const { return _handler; }

private slots:
  void _keyTriggered();
  void _capsLockTriggered();
  void _switchBlackList();

private:
  struct Entry {
    int id;
    KeyboardState state;
  };
  static bool _take(QList<Entry>& list, int id, Entry* taken);
  static bool _focusTakes(const QKeyEvent& press);
  bool _checkId(const char* signature, int id) const;

  Velk::KeyboardHandler* _handler;
  ilx::RefPtr<Property> _capsLockProperty;
  KeyboardState _defaultState;
  QHash<QString, KeyboardState> _templates;
  StateIdPool _ids;
  QList<Entry> _created;
  QList<Entry> _raised;  // the last is on top
  Velk::ReWireMessageHandler* _pipe2 = nullptr;
};
