#pragma once
// A node's list of child names (type 5): a count, then per entry a length and a NUL-terminated
// UTF-8 name, in the order they were added. Names are added with command 1032 and removed with
// command 1033; the state files walk the tree through these lists.

#include <QStringList>

#include "common/state/Translator.h"

class ChildListTranslator : public Translator {
  Q_OBJECT
  Q_PROPERTY(int numChildren READ numChildren NOTIFY numChildrenChanged)
  Q_PROPERTY(QStringList children READ children NOTIFY numChildrenChanged)
  Q_PROPERTY(int numEntries READ numChildren NOTIFY numChildrenChanged)
  Q_PROPERTY(QStringList entries READ children NOTIFY numChildrenChanged)
public:
  /// A filter on a child-list property that creates each child's property, with the state its
  /// subclass gives, before the child's name enters the list.
  class ChildFactory : public Property::Filter {
  public:
    ChildFactory(Property* property, bool rejectWithoutState);
    bool filter(int kind, const State& state) override;
    /// Removes this factory from its property's filters while that property exists.
    virtual void unregister();
    /// The initial state of a new child, or a State of type -1 when there is none.
    virtual State createChildState(const char* name, const char* value) = 0;

  private:
    ilx::WeakPtr<Property> _watched;
    bool _rejectWithoutState;
  };

  explicit ChildListTranslator(Property* property) : Translator(property) {}

  static State createInitialState();
  static State createInitialStateFromList(const QStringList& names);
  static bool isValidState(const State& state);
  /// The name and value of an add command; false when the command's layout does not hold.
  static bool parseAddCommand(const State& command, QByteArray* name, QByteArray* value);

  int numChildren();
  /// The name of entry index, or null when there is none; valid while the returned holder lives.
  QByteArray childName(int index);
  QStringList children();
  /// Adds a name (the value goes to a child factory); either may be null.
  void addChild(const char* name, const char* value);
  /// Removes every entry with that name.
  void removeChild(const char* name);
  void removeChildAt(int index);

  State translateState(State current, const State& command) override;
  void emitStateChanged() override;

signals:
  void numChildrenChanged();
};
