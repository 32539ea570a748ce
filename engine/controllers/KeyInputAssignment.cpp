/*
 * Turns matching key events into changes of one target property. The settings live in a record
 * translator on the assignment's node: a setter writes only to that record, and the change comes
 * back through stateChanged to _followRecord, which refreshes the copies. handleKey filters an
 * event against those copies and _apply carries it out, so neither reads the record itself.
 * readXml goes in through the setters and the record, while writeXml reads the copies back out.
 */
#include "engine/controllers/KeyInputAssignment.h"

#include <QKeySequence>
#include <cmath>

#include "engine/controllers/AssignmentXml.h"
#include "engine/controllers/ControllerDevice.h"

namespace {

using KeyRecord = KeyInputAssignmentTranslator;
using AssignmentXml::codeOf;
using AssignmentXml::integerOf;
using AssignmentXml::kInteractionWords;
using AssignmentXml::numberOf;
using AssignmentXml::numberText;
using AssignmentXml::wordOf;

}  // namespace

KeyInputAssignment::KeyInputAssignment(int deviceId, int assignmentId, const QString& deviceName, StateMap* stateMap,
                                       ControllerDevice* device)
    : InputAssignment(deviceId, assignmentId, deviceName, stateMap, device) {
  // Without a node there is no record: the copies keep their initial values and the record setters
  // do nothing.
  if (!nodeProperty())
    return;
  nodeProperty()->setState(KeyRecord::makeDefaultKeyInputAssignmentState(), true);
  nodeProperty()->addObserver(this);
}

KeyInputAssignment::~KeyInputAssignment() {
  checkThread();
  // The panel shows that the key that drove the target has gone.
  if (_tellExpressionCopy)
    markTargetLabelGone();
  // Stops observing before the node is emptied, so that this change is not reported to an object
  // already being destroyed.
  if (Property* node = nodeProperty()) {
    node->removeObserver(this);
    node->setState(State(), true);
  }
}

void KeyInputAssignment::translatorChanged(Property* property, Translator* translator) {
  InputAssignment::translatorChanged(property, translator);
  // A translator of another kind casts to null, which turns off _followRecord and the record
  // setters until a key record arrives.
  if (property == nodeProperty())
    _recordTranslator = dynamic_cast<KeyRecord*>(translator);
}

void KeyInputAssignment::stateChanged(Property* property) {
  InputAssignment::stateChanged(property);
  if (property == nodeProperty() && _recordTranslator && property->state().type() == StateType::KeyInputAssignment)
    _followRecord();
}

void KeyInputAssignment::_followRecord() {
  KeyRecord* record = _recordTranslator.get();
  // Compared before _key is overwritten on the next line; afterwards the change could no longer be
  // seen.
  const bool keyChanged = record->key() != _key;
  _key = record->key();
  _keyInteractionType = record->keyInteractionType();
  _value1 = record->value1();
  _value2 = record->value2();
  _resolution = record->resolution();
  _fineResolution = record->fineResolution();
  _autoRepeat = record->autoRepeat();
  _useScanCode = record->useScanCode();
  copyResetOnDeckSwitch(record->resetOnDeckSwitch());
  // The device files assignments under key(), so the rebuild has to come after _key is copied, or
  // the index would keep the old number.
  if (keyChanged && device())
    device()->rebuildIndex();
  // The destructor and markUnassigned go by this copy. While the flag is on, each record change
  // writes the label again, so a new key shows at once.
  _tellExpressionCopy = tellExpression();
  if (_tellExpressionCopy)
    labelTarget(tellExpressionLabel());
}

// ---- the label ------------------------------------------------------------------------------------

QString KeyInputAssignment::tellExpressionLabel() const {
  if (_key <= 0)
    return "Unassigned";
  QString label;
  for (const auto& condition : conditions()) {
    // Only modifiers that must be down are named. Key A with Shift "Pressed" and Alt "Released"
    // reads "Shift + A". The prefixes follow the order of the conditions.
    if (condition->value() != QLatin1String("Pressed"))
      continue;
    if (condition->name() == QLatin1String("Shift"))
      label += "Shift + ";
    else if (condition->name() == QLatin1String("Alt"))
      label += "Alt + ";
    else if (condition->name() == QLatin1String("Control"))
      label += "Cntr/Cmnd + ";
  }
  // A scan code is named as if it were a key code: there is no mapping back to its key here.
  return label + QKeySequence(_key).toString(QKeySequence::PortableText);
}

void KeyInputAssignment::markUnassigned() {
  checkThread();
  if (_tellExpressionCopy)
    labelTarget("Unassigned");
}

bool KeyInputAssignment::hasTranslator(const Translator* translator) const {
  // Compares identity, not content. Null matches nothing, even while this assignment has no record
  // itself.
  return _recordTranslator && translator && _recordTranslator.get() == translator;
}

// ---- keys -----------------------------------------------------------------------------------------

void KeyInputAssignment::handleKey(int keyCode, int scanCode, bool pressed, bool isRepeat) {
  checkThread();
  // _key holds either kind of code, and only _useScanCode tells which, so the event's matching
  // number is chosen before the comparison.
  const int code = _useScanCode ? scanCode : keyCode;
  // The test for zero keeps an assignment without a key (_key 0) from answering an event that
  // carries no code.
  if (code <= 0 || code != _key)
    return;
  // With auto repeat off, holding a key down acts once, so a toggle does not flip back and forth
  // for as long as the key is held.
  if (isRepeat && !_autoRepeat)
    return;
  if (!conditionsMet())
    return;
  _apply(pressed);
}

void KeyInputAssignment::_apply(bool pressed) {
  // Only the two hold interactions have something to undo when the key comes up; for the others a
  // release ends here.
  const bool hold =
      _keyInteractionType == AssignmentRecord::HoldAction || _keyInteractionType == AssignmentRecord::HoldValue;
  if (!pressed && !hold)
    return;
  // The release of a hold ends on the target its press chose, whatever deck the switch selects
  // now: choosing again would leave the first deck held.
  ControllerFace target = currentTranslator(!pressed);
  if (!target)
    return;
  // True means the interaction has been dealt with. The toggle's memory is passed by address
  // because it must last from one press to the next. What is left after this is treated as a step.
  if (applyInteraction(target, _keyInteractionType, pressed, _value1, _value2, &_toggledToValue1))
    return;
  // With Alt active the fine step is used: with the initial values, 0.01 in place of 0.1.
  const float step = altActive() ? _fineResolution : _resolution;
  // A step or range end that is NaN or infinite would spread into the target's value, so the event
  // is dropped.
  if (!std::isfinite(step) || !std::isfinite(rangeMin()) || !std::isfinite(rangeMax()))
    return;
  // The two calls take the range ends in opposite order: the end the step moves towards comes
  // first.
  if (_keyInteractionType == AssignmentRecord::IncValue)
    target->incValue(step, rangeMax(), rangeMin(), true);
  else
    target->decValue(step, rangeMin(), rangeMax(), true);
}

// ---- record setters -------------------------------------------------------------------------------

void KeyInputAssignment::setKey(int key) {
  checkThread();
  // _key is not touched here. It changes when the record reports back, and _followRecord then also
  // rebuilds the device's index. The other record setters work the same way.
  if (_recordTranslator)
    _recordTranslator->setKey(key);
}

void KeyInputAssignment::setKeyInteractionType(int type) {
  checkThread();
  if (_recordTranslator)
    _recordTranslator->setKeyInteractionType(type);
}

void KeyInputAssignment::setAutoRepeat(bool on) {
  checkThread();
  if (_recordTranslator)
    _recordTranslator->setAutoRepeat(on);
}

void KeyInputAssignment::setUseScanCode(bool on) {
  checkThread();
  if (_recordTranslator)
    _recordTranslator->setUseScanCode(on);
}

void KeyInputAssignment::setResolution(float resolution) {
  checkThread();
  if (_recordTranslator)
    _recordTranslator->setResolution(resolution);
}

void KeyInputAssignment::setLearnKey(bool on) {
  checkThread();
  // The two learn flags have no copy in this class; they exist only in the record.
  if (_recordTranslator)
    _recordTranslator->setLearnKey(on);
}

void KeyInputAssignment::setLearnCode(bool on) {
  checkThread();
  if (_recordTranslator)
    _recordTranslator->setLearnCode(on);
}

// ---- the assignment file's element ----------------------------------------------------------------

void KeyInputAssignment::readXml(const StateXmlElement& element) {
  checkThread();
  KeyRecord* record = _recordTranslator.get();
  // Each attribute is applied only when present and not empty; every value passes through the
  // record, whose change comes back into the copies at once.
  auto apply = [&](const char* name, auto&& use) {
    const QString text = element.attribute(name);
    if (!text.isEmpty())
      use(text);
  };
  // Takes a pointer to the record's own setter, because most of these numbers have no setter in
  // this class. Without a record the number is dropped.
  auto applyNumber = [&](const char* name, void (KeyRecord::*set)(float)) {
    apply(name, [&](const QString& text) {
      if (record)
        (record->*set)(numberOf(text));
    });
  };
  apply("DestinationPath", [&](const QString& text) { setTargetPath(text); });
  apply("Key", [&](const QString& text) { setKey(integerOf(text)); });
  // Both spellings switch it on; any other text that is not empty, such as "False", switches it
  // off.
  apply("UseScanCode", [&](const QString& text) { setUseScanCode(text == "True" || text == "On"); });
  apply("KeyInteraction", [&](const QString& text) {
    const int code = codeOf(text, kInteractionWords);
    // An unknown word gives a negative code and leaves the interaction as it was.
    if (code >= 0)
      setKeyInteractionType(code);
  });
  apply("AutoRepeat", [&](const QString& text) { setAutoRepeat(text == "On"); });
  applyNumber("KeyValue1", &KeyRecord::setValue1);
  applyNumber("KeyValue2", &KeyRecord::setValue2);
  applyNumber("IncDecResolution", &KeyRecord::setResolution);
  applyNumber("IncDecFineResolution", &KeyRecord::setFineResolution);
  apply("ConditionOperator", [&](const QString& text) { setOrCondition(text == "Or"); });
  // "Left" becomes 1 and "Right" 2; any other word turns the deck switch off with 0. writeXml maps
  // the numbers back.
  apply("DeckSwitch", [&](const QString& text) { setDeckSwitch(text == "Left" ? 1 : text == "Right" ? 2 : 0); });
  apply("ResetOnDeckSwitch", [&](const QString& text) { setResetOnDeckSwitch(text == "On"); });
  apply("TellExpression", [&](const QString& text) { setTellExpression(text == "True"); });
  AssignmentXml::readConditions(element, *this);
}

void KeyInputAssignment::writeXml(StateXmlElement& element) {
  checkThread();
  auto put = [&](const char* name, const QString& value) { element.attributes.emplace_back(name, value); };
  if (!targetPath().isEmpty())
    put("DestinationPath", targetPath());
  // Written even when it is 0, unlike the settings below.
  put("Key", QString::number(_key));
  // A value is left out when it equals the copy's initial value in the header. If an initial value
  // changes there, the matching test here must change too.
  if (_value1 != 0.0f)
    put("KeyValue1", numberText(_value1));
  if (_value2 != 1.0f)
    put("KeyValue2", numberText(_value2));
  if (_resolution != 0.1f)
    put("IncDecResolution", numberText(_resolution));
  if (_fineResolution != 0.01f)
    put("IncDecFineResolution", numberText(_fineResolution));
  const QString interaction = wordOf(_keyInteractionType, kInteractionWords);
  // An interaction without a word is left out, so reading the file back leaves the interaction
  // untouched.
  if (!interaction.isEmpty())
    put("KeyInteraction", interaction);
  // The words must be the ones readXml compares with: AutoRepeat knows only "On" and
  // TellExpression only "True", and the other word would read back as off.
  if (_autoRepeat)
    put("AutoRepeat", "On");
  if (orCondition())
    put("ConditionOperator", "Or");
  if (_useScanCode)
    put("UseScanCode", "True");
  if (tellExpression())
    put("TellExpression", "True");
  if (deckSwitch() == 1 || deckSwitch() == 2)
    put("DeckSwitch", deckSwitch() == 1 ? "Left" : "Right");
  if (resetOnDeckSwitch())
    put("ResetOnDeckSwitch", "On");
  AssignmentXml::writeConditions(*this, element);
}
