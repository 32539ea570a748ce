/*
 * Gives typed access to a fixed-size key assignment record at the start of a larger state, and
 * derives from it what an editor shows. Getters read a field at its offset in the record; setters
 * send one command per field, and translateState maps the command number back to that field's
 * offset. Texts, menu indexes and editor kinds are worked out on each call from the record and an
 * AssignmentTarget, so they are not stored here. Learning a key or a scan code also writes this
 * assignment's path into a shared learner text.
 */
#include "common/state/translators/KeyInputAssignmentTranslator.h"

#include <QKeySequence>
#include <cstring>

#include "common/state/translators/AssignmentTarget.h"
#include "common/state/translators/StringTranslator.h"

namespace {

using AssignmentRecord::Interaction;
using AssignmentRecord::KeyInputRecord;
using K = KeyInputAssignmentTranslator;

// The record of a new or reset assignment: no key, a hold action between the values 0 and 1.
constexpr KeyInputRecord defaultKeyRecord() {
  // Value initialization matters because the whole record is later copied byte for byte into
  // states.
  KeyInputRecord record{};  // flags and reserved bytes zero
  record.key = 0;
  record.keyInteractionType = Interaction::HoldAction;
  record.value1 = 0.0f;
  record.value2 = 1.0f;
  record.resolution = 0.1f;
  record.fineResolution = 0.01f;
  record.rangeMin = 0.0f;
  record.rangeMax = 1.0f;
  return record;
}
constexpr KeyInputRecord kKeyDefaults = defaultKeyRecord();

// Field i of the record, set by command KeyInputSetFirst + i: two integers and six floats of four
// bytes, then five one-byte flags.
constexpr int kKeyWideFields = 8;
// Flag number n lies at this offset plus n, which holds only while the flags stay adjacent and in
// command order.
constexpr int kKeyFlagsOffset = offsetof(KeyInputRecord, autoRepeat);
// Wide fields are located as 4 * i, so padding or a field of another size before the flags would
// shift every later offset. Eight fields put the first flag at byte 32.
static_assert(kKeyFlagsOffset == 4 * kKeyWideFields, "the flags follow the four-byte fields");
// The highest index is 8 + 4 = 12, which makes 13 commands for eight wide fields and five flags.
static_assert(TranslatorCommand::KeyInputSetLast - TranslatorCommand::KeyInputSetFirst == kKeyWideFields + 4,
              "one command per field");

constexpr int keyFieldCommand(int i) {
  return TranslatorCommand::KeyInputSetFirst + i;
}

const char* const kKeyLearner = "LearnKeyToDedicatedAssignment";
const char* const kCodeLearner = "LearnCodeToDedicatedAssignment";

template <class T>
T keyField(const State& state, size_t offset) {
  return state.read<T>(static_cast<int>(offset));
}

// The key interaction menu, built once and never changed.
const QStringList& keyInteractions() {
  static const QStringList built{"Trigger Action", "Hold-Action", "Set To Value", "Toggle Values", "Toggle Def./Last",
                                 "Hold Value",     "Inc. Value",  "Dec. Value",   "Reset Value"};
  return built;
}

QString keyTwoDecimals(float value) {
  return QString::number(static_cast<double>(value), 'f', 2);
}

}  // namespace

KeyInputAssignmentTranslator::KeyInputAssignmentTranslator(Property* property)
    : AssignmentTranslator(property, kRecordSize) {
  keyInteractions();  // built on the first construction, not on the editor's first read
}

State KeyInputAssignmentTranslator::makeDefaultKeyInputAssignmentState() {
  const State state = AssignmentTranslator::createInitialState(kRecordSize, StateType::KeyInputAssignment);
  // Overwrites just the record at the front; the conditions and path set up by createInitialState
  // stay as they are. The state is new, so it can be filled in place.
  std::memcpy(state.data(), &kKeyDefaults, sizeof kKeyDefaults);
  return state;
}

// ---- the record ----------------------------------------------------------------------------------

int K::key() {
  return keyField<int32_t>(propertyState(), offsetof(KeyInputRecord, key));
}
int K::keyInteractionType() {
  return keyField<int32_t>(propertyState(), offsetof(KeyInputRecord, keyInteractionType));
}
float K::value1() {
  return keyField<float>(propertyState(), offsetof(KeyInputRecord, value1));
}
float K::value2() {
  return keyField<float>(propertyState(), offsetof(KeyInputRecord, value2));
}
float K::resolution() {
  return keyField<float>(propertyState(), offsetof(KeyInputRecord, resolution));
}
float K::fineResolution() {
  return keyField<float>(propertyState(), offsetof(KeyInputRecord, fineResolution));
}
float K::rangeMin() {
  return keyField<float>(propertyState(), offsetof(KeyInputRecord, rangeMin));
}
float K::rangeMax() {
  return keyField<float>(propertyState(), offsetof(KeyInputRecord, rangeMax));
}
bool K::autoRepeat() {
  return keyField<uint8_t>(propertyState(), offsetof(KeyInputRecord, autoRepeat)) != 0;
}
bool K::useScanCode() {
  return keyField<uint8_t>(propertyState(), offsetof(KeyInputRecord, useScanCode)) != 0;
}
bool K::resetOnDeckSwitch() {
  return keyField<uint8_t>(propertyState(), offsetof(KeyInputRecord, resetOnDeckSwitch)) != 0;
}
bool K::learnKey() {
  return keyField<uint8_t>(propertyState(), offsetof(KeyInputRecord, learnKey)) != 0;
}
bool K::learnCode() {
  return keyField<uint8_t>(propertyState(), offsetof(KeyInputRecord, learnCode)) != 0;
}

// The index passed to keyFieldCommand here and in the setters below is the field's position in the
// record. Reordering the record means renumbering them: setRangeMin uses 6, which translateState
// turns into byte 24.
void K::setKey(int key) {
  sendInt(keyFieldCommand(0), key);
}
void K::setKeyInteractionType(int value) {
  sendInt(keyFieldCommand(1), value);
}
void K::setValue1(float value) {
  sendFloat(keyFieldCommand(2), value);
}
void K::setValue2(float value) {
  sendFloat(keyFieldCommand(3), value);
}
void K::setResolution(float value) {
  sendFloat(keyFieldCommand(4), value);
}
void K::setFineResolution(float value) {
  sendFloat(keyFieldCommand(5), value);
}
void K::setRangeMin(float value) {
  sendFloat(keyFieldCommand(6), value);
}
void K::setRangeMax(float value) {
  sendFloat(keyFieldCommand(7), value);
}
void K::setAutoRepeat(bool on) {
  sendFlag(keyFieldCommand(8), on);
}
void K::setUseScanCode(bool on) {
  sendFlag(keyFieldCommand(9), on);
}
void K::setResetOnDeckSwitch(bool on) {
  sendFlag(keyFieldCommand(10), on);
}

// Passes its own learner and command first and the scan-code pair second; setLearnCode passes them
// the other way round.
void K::setLearnKey(bool on) {
  _learn(kKeyLearner, kCodeLearner, keyFieldCommand(11), keyFieldCommand(12), on);
}

void K::setLearnCode(bool on) {
  _learn(kCodeLearner, kKeyLearner, keyFieldCommand(12), keyFieldCommand(11), on);
}

void K::_learn(const char* learner, const char* otherLearner, int command, int otherCommand, bool on) {
  // The other learner is stopped first, and only if its text is not empty. The nested call passes
  // false and so skips this block, which limits the recursion to one level.
  if (on) {
    ilx::RefPtr<StringTranslator> other = learnerText(otherLearner);
    if (other && !other->string().isEmpty())
      _learn(otherLearner, learner, otherCommand, command, false);
  }
  if (ilx::RefPtr<StringTranslator> text = learnerText(learner)) {
    const QString own = ownPath();
    // The empty text switches the learner off, so without a path of our own nothing would learn:
    // the flag must not claim otherwise.
    if (on && !own.isEmpty()) {
      text->setString(own);
    } else {
      text->setString(QString());
      on = false;
    }
  }
  // Sent last, because the step above may have turned on into false when there is no path.
  sendFlag(command, on);
}

void K::setPath(const QString& path) {
  AssignmentTranslator::setPath(path);
  // The value entries come from the target, and entriesValue is notified by menusChanged alone, so
  // a new path has to announce it here.
  emit menusChanged();
}

// ---- editor --------------------------------------------------------------------------------------

QStringList K::entriesKeyInteractionType() {
  return keyInteractions();
}

QStringList K::entriesValue() {
  const QStringList entries = AssignmentTarget(*this).entries();
  // Keeps the menu at one blank row instead of none.
  return entries.isEmpty() ? QStringList{QString()} : entries;
}

QString K::value1String() {
  return AssignmentTarget(*this).displayValue(value1());
}
QString K::value2String() {
  return AssignmentTarget(*this).displayValue(value2());
}
QString K::minString() {
  return AssignmentTarget(*this).displayValue(rangeMin());
}
QString K::maxString() {
  return AssignmentTarget(*this).displayValue(rangeMax());
}
QString K::resolutionString() {
  return keyTwoDecimals(resolution());
}
QString K::fineResolutionString() {
  return keyTwoDecimals(fineResolution());
}

QString K::keyText() {
  const int code = key();
  // The key field holds either kind of code, so the flag must be tested before the number is
  // interpreted. A stored 38 reads as Scan Code: 38 with the flag set, and is treated as a Qt key
  // code without it.
  if (useScanCode())
    return code > 0 ? QString("Scan Code: %1").arg(code) : QString("Unassigned");
  if (code <= 0)
    return QString("Unassigned");
  switch (code) {
    case Qt::Key_Shift:
      return QString("Key: Shift");
    case Qt::Key_Alt:
      return QString("Key: Alt");
    case Qt::Key_Control:
      return QString("Key: Cntrl/Cmnd");
    default:
      // PortableText does not vary with platform or language: code 65, Qt::Key_A, gives Key: A.
      return "Key: " + QKeySequence(code).toString(QKeySequence::PortableText);
  }
}

float K::maxReso() {
  return AssignmentTarget(*this).maxResolution();
}
float K::maxFineReso() {
  return AssignmentTarget(*this).maxFineResolution();
}

// Passes true for the two stepping interactions only, since the range bounds matter to the editor
// when a key moves the value up or down.
int K::minMaxType() {
  const int interaction = keyInteractionType();
  return AssignmentTarget(*this).rangeEditor(interaction == Interaction::IncValue ||
                                             interaction == Interaction::DecValue);
}

// The first value counts as used when the key sets, toggles or holds a value; value2Type asks for
// toggling alone, the one interaction here with two values.
int K::value1Type() {
  const int interaction = keyInteractionType();
  return AssignmentTarget(*this).valueEditor(interaction == Interaction::SetToValue ||
                                             interaction == Interaction::ToggleValues ||
                                             interaction == Interaction::HoldValue);
}

int K::value2Type() {
  return AssignmentTarget(*this).valueEditor(keyInteractionType() == Interaction::ToggleValues);
}

int K::value1Index() {
  return AssignmentTarget(*this).entryIndex(value1());
}
// The record stores the value and not the index, so a menu choice is converted through the target
// first. The other index setters work the same way.
void K::setValue1Index(int index) {
  setValue1(AssignmentTarget(*this).valueOfIndex(index));
}
int K::value2Index() {
  return AssignmentTarget(*this).entryIndex(value2());
}
void K::setValue2Index(int index) {
  setValue2(AssignmentTarget(*this).valueOfIndex(index));
}
int K::minIndex() {
  return AssignmentTarget(*this).entryIndex(rangeMin());
}
void K::setMinIndex(int index) {
  setRangeMin(AssignmentTarget(*this).valueOfIndex(index));
}
int K::maxIndex() {
  return AssignmentTarget(*this).entryIndex(rangeMax());
}
void K::setMaxIndex(int index) {
  setRangeMax(AssignmentTarget(*this).valueOfIndex(index));
}

bool K::showResolution() {
  // Resolution needs a stepping interaction as well as an existing target of continuous kind, so
  // the cheaper test on the record comes first.
  if (!showAutoRepeat())
    return false;
  const AssignmentTarget target(*this);
  return target.exists() && target.kindName() == "ContinuousValue";
}

bool K::showResetOnDeckSwitch() {
  return showDeckSwitch() && autoDeckSwitch() != 0;
}

bool K::showAutoRepeat() {
  const int interaction = keyInteractionType();
  return interaction == Interaction::IncValue || interaction == Interaction::DecValue;
}

// ---- commands ------------------------------------------------------------------------------------

State K::translateState(State current, const State& command) {
  const int type = command.type();
  // Numbers outside this range belong to the base class. Inside it, anything but KeyInputReset is
  // taken as a field command, which relies on KeyInputSetFirst following directly after
  // KeyInputReset; a gap would make the index below negative.
  if (type < TranslatorCommand::KeyInputReset || type > TranslatorCommand::KeyInputSetLast)
    return AssignmentTranslator::translateState(current, command);  // conditions and path keep the record
  // Both branches below work at fixed record offsets, so a state that fails the check is returned
  // unchanged.
  if (!isValidRecord(current, kRecordSize))
    return current;
  if (type == TranslatorCommand::KeyInputReset) {
    State next = current.deepCopy();
    // Copies the record's size only, so a reset keeps the conditions and the target path.
    std::memcpy(next.data(), &kKeyDefaults, sizeof kKeyDefaults);
    return next;
  }
  // Example: index 3, value2, selects four bytes at offset 12, while index 9, useScanCode, selects
  // one byte at 32 + (9 - 8) = 33.
  const int i = type - TranslatorCommand::KeyInputSetFirst;
  return i < kKeyWideFields ? withField(current, command, 4 * i, 4)
                            : withField(current, command, kKeyFlagsOffset + (i - kKeyWideFields), 1);
}

void K::emitStateChanged() {
  emit changed();
  AssignmentTranslator::emitStateChanged();
}

// A different target can alter the display texts and the value menu although the record is the
// same, so both signals are needed. emitStateChanged sends changed alone.
void K::targetTranslatorChanged() {
  emit changed();
  emit menusChanged();
  AssignmentTranslator::targetTranslatorChanged();
}
