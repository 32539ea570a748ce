/*
 * Looks up an assignment's target once, in the constructor, and answers the editors' questions
 * from what it found there. The casts decide how a value is converted, to display units, a list
 * entry or an on/off choice, while the kind name decides which editor is offered. Without a target
 * the conversions fall back to plain numbers and 0 or 1.
 */
#include "common/state/translators/AssignmentTarget.h"

#include "common/state/translators/ExternalControllerTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"

AssignmentTarget::AssignmentTarget(AssignmentTranslator& assignment)
    : _handle(assignment.targetControllerTranslator()) {
  if (!_handle)
    return;
  if (Property* target = _handle.translator->property())
    _state = target->state();
  // A cast that does not match leaves its pointer null, and the methods below branch on that. The
  // pointers own nothing: they are valid only as long as _handle holds the translator.
  _normalized = dynamic_cast<NormalizedFloatTranslator*>(_handle.translator.get());
  _list = dynamic_cast<StringListTranslator*>(_handle.translator.get());
  _twoState = dynamic_cast<TwoStateTranslator*>(_handle.translator.get());
}

QString AssignmentTarget::kindName() const {
  return _handle ? QString(_handle->kindName()) : QString();
}

QString AssignmentTarget::displayValue(float value) const {
  const float shown = _normalized ? _normalized->unnormalize(_state, value) : value;
  return QString::number(static_cast<double>(shown), 'f', 2);
}

int AssignmentTarget::entryIndex(float value) const {
  if (_list)
    return StringListTranslator::indexForValue(value, _state);
  // Strictly above a half: 0.5 itself is still entry 0.
  if (_twoState)
    return value > 0.5f ? 1 : 0;
  return 0;
}

float AssignmentTarget::valueOfIndex(int i) const {
  if (_list)
    return StringListTranslator::valueForIndex(i, _state);
  // Clamps instead of failing: -1 gives 0.0 and 5 gives 1.0.
  return i < 1 ? 0.0f : 1.0f;
}

QStringList AssignmentTarget::entries() const {
  if (_list)
    return _list->entries();
  if (_twoState)
    return _twoState->entries();
  return QStringList();
}

float AssignmentTarget::_rangeSpan() const {
  return _normalized ? _normalized->maximum() - _normalized->minimum() : 0.0f;
}

float AssignmentTarget::maxResolution() const {
  const float span = _rangeSpan();
  // A range of -12 to 12 spans 24, so the limit is 6 here and 2.4 for the fine slider. An empty or
  // reversed range gets 1, like a target without a range.
  return span > 0.0f ? span / 4.0f : 1.0f;
}

float AssignmentTarget::maxFineResolution() const {
  const float span = _rangeSpan();
  return span > 0.0f ? span * 0.1f : 1.0f;
}

int AssignmentTarget::valueEditor(bool applies) const {
  if (!exists() || !applies)
    return NoEditor;
  return kindName() == "ContinuousValue" ? NumberEditor : ChoiceEditor;
}

// Whether the range applies is tested before the target, because a missing target still gets a
// number editor here, unlike in valueEditor().
int AssignmentTarget::rangeEditor(bool applies) const {
  if (!applies)
    return NoEditor;
  if (!exists())
    return NumberEditor;
  const QString kind = kindName();
  if (kind == "DiscreteValue")
    return ChoiceEditor;
  if (kind == "TwoStateValue")
    return NoEditor;
  return NumberEditor;
}
