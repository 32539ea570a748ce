/*
 * Connects one control to the property it drives. The record behind the node's translator supplies
 * path and range; the path is resolved to a named target and, when it names a deck, to one variant
 * per deck, among which the deck switch mode and the remembered selections choose. The range and
 * path setters write only to the record, and the copies kept here follow when the node reports a
 * state change. Concrete classes fetch the target through currentTranslator and act on it with
 * applyInteraction.
 */
#include "engine/controllers/InputAssignment.h"

#include <cmath>

#include "common/state/translators/AssignmentRecords.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "engine/controllers/ControllerDevice.h"

namespace {

constexpr char kAltPath[] = "/Engine/ControlStates/Alt";
constexpr char kShiftPath[] = "/Engine/ControlStates/Shift";

}  // namespace

InputAssignment::InputAssignment(int deviceId, int assignmentId, const QString& deviceName, StateMap* stateMap,
                                 ControllerDevice* device)
    : Assignment(deviceId, assignmentId, deviceName, stateMap, device), _sourceId(assignmentId) {
  // Without a state map nothing is observed and no target can be resolved.
  if (!stateMap)
    return;
  _altProperty = stateMap->getProperty(kAltPath);
  _shiftProperty = stateMap->getProperty(kShiftPath);
  _altProperty->addObserver(this);
  _shiftProperty->addObserver(this);
  _deckSwitches.attach(stateMap, this);
}

InputAssignment::~InputAssignment() = default;

void InputAssignment::translatorChanged(Property* property, Translator* translator) {
  Assignment::translatorChanged(property, translator);
  // A translator that lacks the input interface leaves a null here, and then the setters and
  // _followRecord do nothing.
  if (property == nodeProperty())
    _inputTranslator = qobject_cast<InputAssignmentTranslatorInterface*>(assignmentTranslator());
}

void InputAssignment::stateChanged(Property* property) {
  if (property == nodeProperty()) {
    Assignment::stateChanged(property);
    _followRecord();
    return;
  }
  checkThread();
  // Entry 0 means not pressed; a property without an entry list gives -1 and counts as not pressed
  // too.
  if (property == _altProperty.get())
    _altActive = DeckSwitches::selectedIndex(property) > 0;
  if (property == _shiftProperty.get())
    _shiftActive = DeckSwitches::selectedIndex(property) > 0;
  if (property == _deckSwitches.left())
    _deckSwitchChanged(property, &_leftDeck, 1);
  if (property == _deckSwitches.right())
    _deckSwitchChanged(property, &_rightDeck, 2);
}

void InputAssignment::_followRecord() {
  if (!_inputTranslator)
    return;
  const QString path = _inputTranslator->path();
  // An empty path does not clear the target: the previous one stays in force. Takeover is released
  // before _setTarget, because afterwards currentTranslator would answer with the new target.
  if (path != _targetPath && !path.isEmpty()) {
    if (ControllerFace current = currentTranslator(false))
      current->releaseTakeover();
    const QString oldPath = _targetPath;
    _setTarget(path);
    // The device is told only when one path replaces another, not when the first path arrives.
    if (!oldPath.isEmpty() && device())
      device()->updateAssignmentInfo();
  }
  _rangeMax = _inputTranslator->rangeMax();
  _rangeMin = _inputTranslator->rangeMin();
}

void InputAssignment::_deckSwitchChanged(Property* property, int* deck, int mode) {
  const int selected = DeckSwitches::selectedIndex(property);
  if (selected < 0 || selected == *deck)
    return;
  // This assignment follows the other switch or none. The selection is still remembered, so that a
  // later change of the mode finds the right deck.
  if (deckSwitch() != mode) {
    *deck = selected;
    return;
  }
  // The control hands its effect over: with the reset, the old deck's target returns to its
  // default and the new deck's target takes the value the old one had.
  float saved = -1.0f;
  // The old target must be fetched before *deck changes, because _selectedTarget reads the same
  // member. With mode 1, reset on and the left switch going from 0 to 2, a value of 0.7 leaves
  // _deckTargets[0], which is reset, and is set on _deckTargets[2].
  if (ControllerFace old = ControllerFace::of(_selectedTarget())) {
    old->releaseTakeover();
    if (_resetOnDeckSwitch) {
      saved = old->value();
      old->resetToDefault();
    }
  }
  *deck = selected;
  if (ControllerFace now = ControllerFace::of(_selectedTarget())) {
    now->releaseTakeover();
    // saved is still -1 when there was no old controller face, and then the new target keeps its
    // value.
    if (_resetOnDeckSwitch && saved > -1.0f)
      now->setValue(saved, 1, 0);
  }
}

Property* InputAssignment::_selectedTarget() const {
  if (deckSwitch() == 0)
    return _targetProperty.get();
  const int index = deckSwitch() == 1 ? _leftDeck : _rightDeck;
  // A deck number outside 0 to 3, a missing variant or one without a controller face falls back to
  // the target as the path names it.
  if (index >= 0 && index < kDeckCount && _deckTargets[index] && ControllerFace::of(_deckTargets[index].get()))
    return _deckTargets[index].get();
  return _targetProperty.get();
}

ControllerFace InputAssignment::currentTranslator(bool useCached) {
  checkThread();
  // Without a deck switch there is only one candidate, so the cache is neither used nor updated.
  if (deckSwitch() == 0)
    return ControllerFace::of(_targetProperty.get());
  if (!useCached)
    _cachedTarget = _selectedTarget();
  return ControllerFace::of(_cachedTarget.get());
}

Property* InputAssignment::targetPropertyAt(const QString& path) const {
  if (!stateMap() || path.isEmpty())
    return nullptr;
  return stateMap()->getProperty(path.toUtf8().constData());
}

void InputAssignment::_setTarget(const QString& path) {
  // The path is cleared first and stored last, so without a state map it stays empty.
  _targetPath.clear();
  if (!stateMap())
    return;
  _targetProperty = targetPropertyAt(path);
  const int at = path.indexOf("/Deck");
  // For "/Mix/Deck2/Gain" at is 4, and the six characters "/Deck2" become "/Deck1" to "/Deck4" in
  // turn. For a path that names no deck, the variants of the previous path are dropped.
  const bool namesDeck = at >= 1 && path.indexOf("DeckSwitch") < 1;
  for (int i = 0; i < kDeckCount; ++i) {
    if (namesDeck)
      _deckTargets[i] = targetPropertyAt(QString(path).replace(at, 6, QString("/Deck%1").arg(i + 1)));
    else
      _deckTargets[i].reset();
  }
  // The selections are read afresh, so a new target starts on the decks the switches show now.
  _deckSwitches.read(&_leftDeck, &_rightDeck);
  _targetPath = path;
}

void InputAssignment::labelTarget(const QString& label) {
  if (_targetPath.isEmpty())
    return;
  // The label goes to the target as the path names it, not to the variant of the selected deck.
  if (ControllerFace target = ControllerFace::of(targetPropertyAt(_targetPath)))
    target->setLearnedExpression(label);
}

void InputAssignment::markTargetLabelGone() {
  if (_targetPath.isEmpty())
    return;
  if (ControllerFace target = ControllerFace::of(targetPropertyAt(_targetPath))) {
    const QString expression = target->learnedExpression();
    if (!expression.contains("Unassigned"))
      target->setLearnedExpression("!! " + expression);
  }
}

void InputAssignment::targetScale(const ControllerFace& target, float* minimum, float* range) {
  *minimum = 0.0f;
  *range = 1.0f;
  // A continuous target from -12 to 12 gives minimum -12 and range 24. The defaults 0 and 1 leave
  // a normalized value as it is.
  if (auto* continuous = dynamic_cast<NormalizedFloatTranslator*>(target.translator.get())) {
    *minimum = continuous->minimum();
    *range = continuous->maximum() - continuous->minimum();
  }
}

QString InputAssignment::targetPath() const {
  return _targetPath;
}

void InputAssignment::setRangeMax(float value) {
  checkThread();
  if (_inputTranslator)
    _inputTranslator->setRangeMax(value);
}

float InputAssignment::rangeMax() const {
  return _rangeMax;
}

void InputAssignment::setRangeMin(float value) {
  checkThread();
  if (_inputTranslator)
    _inputTranslator->setRangeMin(value);
}

float InputAssignment::rangeMin() const {
  return _rangeMin;
}

// _followRecord does not refresh the flag; the getter changes only when the concrete class calls
// copyResetOnDeckSwitch.
void InputAssignment::setResetOnDeckSwitch(bool on) {
  checkThread();
  if (_inputTranslator)
    _inputTranslator->setResetOnDeckSwitch(on);
}

bool InputAssignment::resetOnDeckSwitch() const {
  return _resetOnDeckSwitch;
}

void InputAssignment::setRangeFromTarget() {
  // The uncached call also moves the cached target when a deck switch is followed.
  ControllerFace target = currentTranslator(false);
  if (auto* continuous = dynamic_cast<NormalizedFloatTranslator*>(target.translator.get())) {
    setRangeMax(continuous->maximum());
    setRangeMin(continuous->minimum());
  }
}

void InputAssignment::setTargetPath(const QString& path) {
  checkThread();
  if (_inputTranslator)
    _inputTranslator->setPath(path);
}

// True means that nothing is left for the caller to do, which includes releases that have no
// effect and unknown interactions.
bool InputAssignment::applyInteraction(const ControllerFace& target, int interaction, bool press, float value1,
                                       float value2, bool* toggledToValue1) {
  // Source 1: a controller that sets the value directly, past soft takeover.
  auto set = [&](float v) {
    // NaN or an infinity is dropped and the target keeps its value.
    if (std::isfinite(v))
      target->setValue(v, 1, 0);
  };
  switch (interaction) {
    case AssignmentRecord::TriggerAction:
      if (press)
        set(1.0f);
      return true;
    case AssignmentRecord::HoldAction:
      set(press ? 1.0f : 0.0f);
      return true;
    case AssignmentRecord::SetToValue:
      if (press)
        set(value1);
      return true;
    case AssignmentRecord::ToggleValues:
      if (press) {
        // The target's value decides; one between or beside both values alternates.
        const float v = target->value();
        // The comparison is exact. With value1 0.2 and value2 0.8, a target at 0.8 goes to 0.2 and
        // one at 0.2 goes to 0.8. At 0.5 the memory decides: false sends it to 0.2 and flips to
        // true.
        if (v == value2) {
          set(value1);
          *toggledToValue1 = true;
        } else if (v == value1) {
          set(value2);
          *toggledToValue1 = false;
        } else {
          set(*toggledToValue1 ? value2 : value1);
          *toggledToValue1 = !*toggledToValue1;
        }
      }
      return true;
    case AssignmentRecord::ToggleDefaultAndLast:
      if (press) {
        if (target->defaultValue() == target->value()) {
          target->recallValue();
          *toggledToValue1 = false;
        } else {
          // Storing must come before the reset, or the default itself would be stored and the next
          // press would have nothing to bring back.
          target->storeValue();
          target->resetToDefault();
          *toggledToValue1 = true;
        }
      }
      return true;
    case AssignmentRecord::HoldValue:
      if (press) {
        // The value is stored before value1 overwrites it, so that the release can recall it.
        target->storeValue();
        set(value1);
      } else {
        target->recallValue();
      }
      return true;
    case AssignmentRecord::ResetValue:
      if (press)
        target->resetToDefault();
      return true;
    case AssignmentRecord::IncValue:
    case AssignmentRecord::DecValue:
      return false;
    default:
      return true;
  }
}
