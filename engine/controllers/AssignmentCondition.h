#pragma once
// One condition of an assignment: the assignment acts only while the control state
// "/Engine/ControlStates/<name>" (a modifier, a deck's mode) has the entry <value> selected. A
// condition whose control state has no entry list, or no such entry, holds always. It tells its
// assignment when the control state changes, so that an output assignment can send again.
//
// Threads: made, bound and destroyed on the engine thread with its assignment; isMet reads the
// control state on the thread that asks (the engine thread, where assignments are dispatched).

#include <QString>

#include "common/state/Property.h"
#include "common/state/RefCounted.h"
#include "common/state/StateMap.h"
#include "common/state/translators/StringListTranslator.h"

class Assignment;

class AssignmentCondition : public Property::Observer {
public:
  /// A condition with no name and no value, bound to nothing.
  AssignmentCondition(StateMap* stateMap, Assignment* owner);
  ~AssignmentCondition() override;

  const QString& name() const { return _name; }
  const QString& value() const { return _value; }
  /// Stores the name and binds the condition to its control state.
  void setName(const QString& name);
  /// Stores the value and binds again, fixing the value's entry index.
  void setValue(const QString& value);
  /// Whether the control state has the value's entry selected; true when the condition cannot be
  /// told (no entry list, no such entry, no name or value).
  bool isMet();

  /// A change of the bound control state refreshes the owner.
  void stateChanged(Property* property) override;

private:
  void _bind();

  ilx::RefPtr<StateMap> _stateMap;
  ilx::RefPtr<StringListTranslator> _stringListTranslator;  // of the control state when bound
  ilx::RefPtr<Property> _property;                          // the control state, observed
  QString _name;
  QString _value;
  int _valueIndex = 0;  // the value's entry, fixed at binding; -1 when the list lacks it
  Assignment* const _owner;
};
