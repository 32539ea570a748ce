#include "common/state/translators/AssignmentTranslatorHelper.h"

#include "common/state/translators/AssignmentTranslator.h"

AssignmentTranslatorHelper::AssignmentTranslatorHelper(AssignmentTranslator* translator, Property* target) {
  watch(translator, target);
}

void AssignmentTranslatorHelper::translatorChanged(Property* property, Translator*) {
  if (!_waiting || property != _target.get() || property->state().isNone())
    return;
  ilx::RefPtr<AssignmentTranslator> owner(_translator.get());
  if (!owner)
    return;
  // Cleared first: the skin re-reads the assignment from inside the call, which may retarget us.
  _waiting = false;
  owner->targetTranslatorChanged();
}

void AssignmentTranslatorHelper::watch(AssignmentTranslator* translator, Property* target) {
  _translator = translator;
  Property* current = _target.get();
  if (_waiting && _observing && current == target)
    return;
  if (_observing && current)
    current->removeObserver(this);
  _observing = false;
  _target = target;
  _waiting = true;
  if (target) {
    _observing = true;
    target->addObserver(this);  // tells us at once when the target already has a typed state
  }
}

void AssignmentTranslatorHelper::stopWatching() {
  if (_waiting || !_observing)
    return;
  _observing = false;
  if (Property* current = _target.get())
    current->removeObserver(this);
}
