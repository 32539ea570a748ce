/*
 * Ties one condition to a control state and tells whether the wanted entry is selected. setName
 * and setValue both run _bind, which looks up the property, moves the observer registration and
 * fixes the entry's index, so that isMet only compares two indices.
 */
#include "engine/controllers/AssignmentCondition.h"

#include "engine/controllers/Assignment.h"

AssignmentCondition::AssignmentCondition(StateMap* stateMap, Assignment* owner) : _stateMap(stateMap), _owner(owner) {}

AssignmentCondition::~AssignmentCondition() {
  if (_property)
    _property->removeObserver(this);
}

void AssignmentCondition::setName(const QString& name) {
  _name = name;
  _bind();
}

void AssignmentCondition::setValue(const QString& value) {
  _value = value;
  _bind();
}

bool AssignmentCondition::isMet() {
  if (!_stringListTranslator || !_property || _name.isEmpty() || _value.isEmpty() || _valueIndex < 0)
    return true;
  return _stringListTranslator->index() == _valueIndex;
}

void AssignmentCondition::stateChanged(Property* property) {
  if (property == _property.get() && _owner)
    _owner->refresh();
}

void AssignmentCondition::_bind() {
  if (!_stateMap)
    return;
  Property* property = _stateMap->getProperty(("/Engine/ControlStates/" + _name).toUtf8().constData());
  if (property != _property.get()) {
    // The old property must be left before the pointer is overwritten, as it could not be reached
    // afterwards.
    if (_property)
      _property->removeObserver(this);
    _property = property;
  }
  // Fetched again even for the same property, because setValue changes only the text whose index
  // is wanted.
  _stringListTranslator = _property->translatorAs<StringListTranslator>();
  _valueIndex = _stringListTranslator ? _stringListTranslator->indexOf(_value.toUtf8().constData()) : -1;
  // Observing last: a control state that already has a value reports at once, and the owner's
  // refresh then finds the condition bound.
  _property->addObserver(this);
}
