/*
 * Gives typed access to the MIDI input record at the start of the property's state, and derives
 * from it the texts, menus and visibility an editor shows. A getter reads its field by byte
 * offset; a setter sends a command numbered MIDIInputSetFirst plus the field's position, and
 * translateState turns that number back into an offset to build the next state. Field order,
 * command order and record layout must therefore change together. Answers that depend on the
 * assigned target come from an AssignmentTarget built for the call, so they follow the current
 * target. Two signals drive the editor: changed for values, menusChanged for lists.
 */
#include "common/state/translators/MIDIInputAssignmentTranslator.h"

#include <QDebug>
#include <cstring>

#include "common/state/translators/AssignmentTarget.h"
#include "common/state/translators/StringTranslator.h"

namespace {

using AssignmentRecord::Interaction;
using AssignmentRecord::MIDIInputRecord;
using M = MIDIInputAssignmentTranslator;

// The record of a new or reset assignment: a note 36 on any channel, a hold-action button.
constexpr MIDIInputRecord defaultRecord() {
  // Fields not assigned below, such as invert, autoRepeat and learn, start at zero too, which the
  // getters read as off.
  MIDIInputRecord record{};  // reserved bytes zero
  record.msgType = M::Note;
  record.msgChannel = -1;
  record.msgIndex = 36;
  // Minus one stands for none, here and in directFeedbackIndex; the text getters test for a
  // negative index.
  record.msgIndexFine = -1;
  record.controllerType = M::Button;
  record.buttonInteractionType = Interaction::HoldAction;
  record.jogInteractionType = M::Standard;
  record.directFeedbackIndex = -1;
  record.jogType = M::TypeA;
  record.noteRange = 12;
  record.jogSensivity = 1.0f;
  record.jogAcceleration = 1.0f;
  record.value1 = 1.0f;
  record.value2 = 0.0f;
  record.resolution = 0.1f;
  record.fineResolution = 0.01f;
  record.rangeMin = 0.0f;
  record.rangeMax = 1.0f;
  record.softTakeOver = 1;
  return record;
}
// Copied bytewise into new states and again on a reset, so both give the same record.
constexpr MIDIInputRecord kDefaults = defaultRecord();

// Field i of the record, set by command MIDIInputSetFirst + i: ten integers and eight floats of
// four bytes, then six one-byte flags.
constexpr int kWideFields = 18;
// Eighteen fields of four bytes put the first flag at byte 72.
constexpr int kFlagsOffset = offsetof(MIDIInputRecord, invert);
// translateState computes offsets as 4 * i instead of naming the fields, which holds only while no
// padding or extra field stands before the flags.
static_assert(kFlagsOffset == 4 * kWideFields, "the flags follow the four-byte fields");
// Fields 0 to 23 need 24 consecutive commands, so last minus first must be 23.
static_assert(TranslatorCommand::MIDIInputSetLast - TranslatorCommand::MIDIInputSetFirst == kWideFields + 5,
              "one command per field");

// T must match the type of the field at the offset, as only the number is passed on: int32_t or
// float for the wide fields, uint8_t for the flags.
template <class T>
T field(const State& state, size_t offset) {
  return state.read<T>(static_cast<int>(offset));
}

// Menu texts, shared by every instance and never changed once built.
struct Menus {
  // The order follows the MsgType enum, so an entry's position equals the type's value: "Control
  // Change" is at 2, as is ControlChange. The enum's types after PitchWheel have no entry.
  QStringList messageTypes{"Note", "Note Range", "Control Change", "Pitch Wheel"};
  // "Any" is at position 0 while the record holds -1 for any channel, so here a list position is
  // not the stored value.
  QStringList channels{"Any"};
  QStringList indices;
  QStringList fineIndices{"No Fine Index"};
  QStringList feedbackIndices{"No Feedback"};
  // Same order as the ControllerType enum; an entry inserted in the middle would shift the ones
  // after it away from their values.
  QStringList controllerTypes{"Button",        "Fader/Knob",     "Jog/Encoder",
                              "Radio Buttons", "Keyboard Range", "On/Off Switch"};
  QStringList buttonInteractions{"Trigger Action", "Hold-Action", "Set To Value", "Toggle Values", "Toggle Def./Last",
                                 "Hold Value",     "Inc. Value",  "Dec. Value",   "Reset Value"};
  QStringList jogInteractions{"Standard", "Set Deck Speed"};
  QStringList jogTypes{"Type A", "Type B", "Type C", "Type D"};
  QStringList noteRanges;
  Menus() {
    for (int i = 1; i <= 16; ++i)
      channels << QString::number(i);
    for (int i = 0; i <= 127; ++i)
      indices << QString::number(i);
    // Must run after the loop that fills indices, or only "No Fine Index" would be listed. The
    // leading entry moves number n to position n + 1, so 36 is at 37.
    fineIndices << indices;
    feedbackIndices << indices;
    for (int i = 2; i <= 127; ++i)
      noteRanges << QString::number(i);
  }
};

// The local static is built once, by the first caller, and the language makes that safe across
// threads. The entries getters return QStringList by value, which shares the data until someone
// modifies the copy.
const Menus& menus() {
  static const Menus built;
  return built;
}

// Rounds for display only: the default resolution 0.1 reads "0.10", and a value of 0.004 reads
// "0.00" though the record keeps it.
QString twoDecimals(float value) {
  return QString::number(static_cast<double>(value), 'f', 2);
}

}  // namespace

MIDIInputAssignmentTranslator::MIDIInputAssignmentTranslator(Property* property)
    : AssignmentTranslator(property, kRecordSize) {
  menus();  // built on the first construction, not on the editor's first read
}

State MIDIInputAssignmentTranslator::createInitialState() {
  const State state = AssignmentTranslator::createInitialState(kRecordSize, StateType::MIDIInputAssignment);
  // The record lies at offset 0 of the state, where the getters count their offsets from; what the
  // base created behind it stays as it is.
  std::memcpy(state.data(), &kDefaults, sizeof kDefaults);
  return state;
}

// ---- the record ----------------------------------------------------------------------------------

int M::msgType() {
  // Nothing is cached: each getter reads the property's state as it is at the call, so a value
  // passed to a setter shows up only once the property holds the new state.
  return field<int32_t>(propertyState(), offsetof(MIDIInputRecord, msgType));
}
int M::msgChannel() {
  return field<int32_t>(propertyState(), offsetof(MIDIInputRecord, msgChannel));
}
int M::msgIndex() {
  return field<int32_t>(propertyState(), offsetof(MIDIInputRecord, msgIndex));
}
int M::msgIndexFine() {
  return field<int32_t>(propertyState(), offsetof(MIDIInputRecord, msgIndexFine));
}
int M::controllerType() {
  return field<int32_t>(propertyState(), offsetof(MIDIInputRecord, controllerType));
}
int M::buttonInteractionType() {
  return field<int32_t>(propertyState(), offsetof(MIDIInputRecord, buttonInteractionType));
}
int M::jogInteractionType() {
  return field<int32_t>(propertyState(), offsetof(MIDIInputRecord, jogInteractionType));
}
int M::directFeedbackIndex() {
  return field<int32_t>(propertyState(), offsetof(MIDIInputRecord, directFeedbackIndex));
}
int M::jogType() {
  return field<int32_t>(propertyState(), offsetof(MIDIInputRecord, jogType));
}
int M::noteRange() {
  return field<int32_t>(propertyState(), offsetof(MIDIInputRecord, noteRange));
}
float M::jogSensivity() {
  return field<float>(propertyState(), offsetof(MIDIInputRecord, jogSensivity));
}
float M::jogAcceleration() {
  return field<float>(propertyState(), offsetof(MIDIInputRecord, jogAcceleration));
}
float M::value1() {
  return field<float>(propertyState(), offsetof(MIDIInputRecord, value1));
}
float M::value2() {
  return field<float>(propertyState(), offsetof(MIDIInputRecord, value2));
}
float M::resolution() {
  return field<float>(propertyState(), offsetof(MIDIInputRecord, resolution));
}
float M::fineResolution() {
  return field<float>(propertyState(), offsetof(MIDIInputRecord, fineResolution));
}
float M::rangeMin() {
  return field<float>(propertyState(), offsetof(MIDIInputRecord, rangeMin));
}
float M::rangeMax() {
  return field<float>(propertyState(), offsetof(MIDIInputRecord, rangeMax));
}
bool M::invert() {
  // Flags are one byte wide and must be read as such, since a wider read would take in the
  // neighbouring flags. Any non-zero byte counts as on.
  return field<uint8_t>(propertyState(), offsetof(MIDIInputRecord, invert)) != 0;
}
bool M::resetJogAfterUse() {
  return field<uint8_t>(propertyState(), offsetof(MIDIInputRecord, resetJogAfterUse)) != 0;
}
bool M::autoRepeat() {
  return field<uint8_t>(propertyState(), offsetof(MIDIInputRecord, autoRepeat)) != 0;
}
bool M::softTakeOver() {
  return field<uint8_t>(propertyState(), offsetof(MIDIInputRecord, softTakeOver)) != 0;
}
bool M::resetOnDeckSwitch() {
  return field<uint8_t>(propertyState(), offsetof(MIDIInputRecord, resetOnDeckSwitch)) != 0;
}
bool M::learn() {
  return field<uint8_t>(propertyState(), offsetof(MIDIInputRecord, learn)) != 0;
}

namespace {
// The command of field i of the record.
constexpr int fieldCommand(int i) {
  // The number a setter passes must be its field's position in the record, counted from 0. Nothing
  // ties it to the setter's name, so a wrong one would silently change another field.
  return TranslatorCommand::MIDIInputSetFirst + i;
}
}  // namespace

void M::setMsgType(int value) {
  sendInt(fieldCommand(0), value);
}
void M::setMsgChannel(int value) {
  sendInt(fieldCommand(1), value);
}
void M::setMsgIndex(int value) {
  sendInt(fieldCommand(2), value);
}
void M::setMsgIndexFine(int value) {
  sendInt(fieldCommand(3), value);
}
void M::setControllerType(int value) {
  sendInt(fieldCommand(4), value);
}
void M::setButtonInteractionType(int value) {
  sendInt(fieldCommand(5), value);
}
void M::setJogInteractionType(int value) {
  sendInt(fieldCommand(6), value);
}
void M::setDirectFeedbackIndex(int value) {
  sendInt(fieldCommand(7), value);
}
void M::setJogType(int value) {
  sendInt(fieldCommand(8), value);
}
void M::setNoteRange(int value) {
  sendInt(fieldCommand(9), value);
}
void M::setJogSensivity(float value) {
  // From field 10 on the getters read floats. Integers are also four bytes wide, so a size test
  // could not reveal a value sent as the wrong kind.
  sendFloat(fieldCommand(10), value);
}
void M::setJogAcceleration(float value) {
  sendFloat(fieldCommand(11), value);
}
void M::setValue1(float value) {
  sendFloat(fieldCommand(12), value);
}
void M::setValue2(float value) {
  sendFloat(fieldCommand(13), value);
}
void M::setResolution(float value) {
  sendFloat(fieldCommand(14), value);
}
void M::setFineResolution(float value) {
  sendFloat(fieldCommand(15), value);
}
void M::setRangeMin(float value) {
  sendFloat(fieldCommand(16), value);
}
void M::setRangeMax(float value) {
  sendFloat(fieldCommand(17), value);
}
void M::setInvert(bool on) {
  // From field 18 on the values are one-byte flags, for which translateState uses another offset
  // formula and width.
  sendFlag(fieldCommand(18), on);
}
void M::setResetJogAfterUse(bool on) {
  sendFlag(fieldCommand(19), on);
}
void M::setAutoRepeat(bool on) {
  sendFlag(fieldCommand(20), on);
}
void M::setSoftTakeOver(bool on) {
  sendFlag(fieldCommand(21), on);
}
void M::setResetOnDeckSwitch(bool on) {
  sendFlag(fieldCommand(22), on);
}

void M::setLearn(bool on) {
  const QString own = ownPath();
  qDebug() << "learn   " << on << "  " << own;
  if (ilx::RefPtr<StringTranslator> learner = learnerText("LearnToDedicatedAssignment")) {
    if (on && !own.isEmpty()) {
      learner->setString(own);
    } else {
      learner->setString(QString());
      // Reached on stopping, and also when a start was asked for without a path. Turning the flag
      // off keeps it in line with the empty text just given to the learner.
      on = false;
    }
  }
  sendFlag(fieldCommand(23), on);
}

void M::setPath(const QString& path) {
  AssignmentTranslator::setPath(path);
  // entriesValue depends on the target and is notified by menusChanged, so changed alone would
  // leave the editor with the old target's list.
  emit menusChanged();
}

// ---- editor --------------------------------------------------------------------------------------

QString M::msgIndexText() {
  return QString::number(msgIndex());
}

void M::setMsgIndexText(const QString& text) {
  const int current = msgIndex();
  // The current index is passed for both fallbacks, so rejected input leaves the field as it was.
  // The setters for the fine and feedback indices pass -1 as the last one instead, which lets
  // their menu's first entry clear the field.
  setMsgIndex(parsedNumber(text, 0, 127, current, current));
}

QString M::msgIndexFineText() {
  const int index = msgIndexFine();
  // This text must stay equal to the first entry of fineIndices, or the editor would show a text
  // its menu does not contain.
  return index < 0 ? QString("No Fine Index") : QString::number(index);
}

void M::setMsgIndexFineText(const QString& text) {
  setMsgIndexFine(parsedNumber(text, 0, 127, msgIndexFine(), -1));
}

QString M::directFeedbackIndexText() {
  const int index = directFeedbackIndex();
  // Must likewise equal the first entry of feedbackIndices.
  return index < 0 ? QString("No Feedback") : QString::number(index);
}

void M::setDirectFeedbackIndexText(const QString& text) {
  setDirectFeedbackIndex(parsedNumber(text, 0, 127, directFeedbackIndex(), -1));
}

QString M::noteRangeText() {
  return QString::number(noteRange());
}

void M::setNoteRangeText(const QString& text) {
  const int current = noteRange();
  setNoteRange(parsedNumber(text, 2, 128, current, current));
}

QStringList M::entriesValue() {
  // Unlike the lists below, this one is not fixed: it comes from the target and may differ after a
  // path change.
  return AssignmentTarget(*this).entries();
}
QStringList M::entriesMsgType() {
  return menus().messageTypes;
}
QStringList M::entriesMsgChannel() {
  return menus().channels;
}
QStringList M::entriesMsgIndex() {
  return menus().indices;
}
QStringList M::entriesMsgIndexFine() {
  return menus().fineIndices;
}
QStringList M::entriesDirectFeedbackIndex() {
  return menus().feedbackIndices;
}
QStringList M::entriesControllerType() {
  return menus().controllerTypes;
}
QStringList M::entriesButtonInteractionType() {
  return menus().buttonInteractions;
}
QStringList M::entriesJogInteractionType() {
  return menus().jogInteractions;
}
QStringList M::entriesJogType() {
  return menus().jogTypes;
}
QStringList M::entriesNoteRange() {
  return menus().noteRanges;
}

QString M::value1String() {
  // The target decides how the number reads, as with value2 and the range ends; resolutions and
  // jog settings are shown as plain numbers.
  return AssignmentTarget(*this).displayValue(value1());
}
QString M::value2String() {
  return AssignmentTarget(*this).displayValue(value2());
}
QString M::minString() {
  return AssignmentTarget(*this).displayValue(rangeMin());
}
QString M::maxString() {
  return AssignmentTarget(*this).displayValue(rangeMax());
}
QString M::resolutionString() {
  return twoDecimals(resolution());
}
QString M::fineResolutionString() {
  return twoDecimals(fineResolution());
}
QString M::jogSensivityString() {
  return twoDecimals(jogSensivity());
}
QString M::jogAccelerationString() {
  return twoDecimals(jogAcceleration());
}

// The controller type is tested as well because the interaction keeps its stored value when the
// type changes: a fader may still hold IncValue from its time as a button.
bool M::_isStepButton() {
  const int interaction = buttonInteractionType();
  return controllerType() == Button && (interaction == Interaction::IncValue || interaction == Interaction::DecValue);
}

// Looks at the two jog fields only, not at the controller type. showJogParams adds that test
// itself, while showInvert relies on its absence.
bool M::_jogSetsDeckSpeed() {
  return jogType() == TypeD && jogInteractionType() == SetDeckSpeed;
}

// The first value matters to a button that sets, toggles or holds a value; with the default
// hold-action, applies is false. The target then turns this into the kind of editor.
int M::value1Type() {
  const int interaction = buttonInteractionType();
  const bool applies =
      controllerType() == Button && (interaction == Interaction::SetToValue ||
                                     interaction == Interaction::ToggleValues || interaction == Interaction::HoldValue);
  return AssignmentTarget(*this).valueEditor(applies);
}

// Only toggling needs a second value to switch to.
int M::value2Type() {
  return AssignmentTarget(*this).valueEditor(controllerType() == Button &&
                                             buttonInteractionType() == Interaction::ToggleValues);
}

int M::value1Index() {
  return AssignmentTarget(*this).entryIndex(value1());
}
// Turns a position in entriesValue back into the target's value and stores it through the ordinary
// setter, so a menu choice and a typed number send the same command.
void M::setValue1Index(int index) {
  setValue1(AssignmentTarget(*this).valueOfIndex(index));
}
int M::value2Index() {
  return AssignmentTarget(*this).entryIndex(value2());
}
void M::setValue2Index(int index) {
  setValue2(AssignmentTarget(*this).valueOfIndex(index));
}
int M::minIndex() {
  return AssignmentTarget(*this).entryIndex(rangeMin());
}
void M::setMinIndex(int index) {
  setRangeMin(AssignmentTarget(*this).valueOfIndex(index));
}
int M::maxIndex() {
  return AssignmentTarget(*this).entryIndex(rangeMax());
}
void M::setMaxIndex(int index) {
  setRangeMax(AssignmentTarget(*this).valueOfIndex(index));
}

// A range applies to controls that move through values: faders, radio buttons, keyboard ranges and
// buttons that step up or down. Jogs, on/off switches and other buttons pass false.
int M::minMaxType() {
  const int type = controllerType();
  const bool applies = _isStepButton() || type == FaderKnob || type == RadioButtons || type == KeyboardRange;
  return AssignmentTarget(*this).rangeEditor(applies);
}

bool M::showResolution() {
  if (!_isStepButton())
    return false;
  const AssignmentTarget target(*this);
  // The existence test comes first so that the kind is asked only of a target that is there.
  return target.exists() && target.kindName() == "ContinuousValue";
}

bool M::showJog() {
  return controllerType() == JogEncoder;
}
// This limit and the next depend on the target, unlike the fixed maxima for jog sensitivity and
// acceleration.
float M::maxReso() {
  return AssignmentTarget(*this).maxResolution();
}
float M::maxFineReso() {
  return AssignmentTarget(*this).maxFineResolution();
}
bool M::showNoteRange() {
  return msgType() == NoteRange;
}
// The choice is offered for TypeD alone, the one type for which _jogSetsDeckSpeed can be true.
bool M::showJogInteractionType() {
  return controllerType() == JogEncoder && jogType() == TypeD;
}
bool M::showJogType() {
  return controllerType() == JogEncoder;
}
// Hidden only for TypeD with SetDeckSpeed. A TypeA jog that still stores SetDeckSpeed from earlier
// keeps its parameters visible.
bool M::showJogParams() {
  return controllerType() == JogEncoder && !_jogSetsDeckSpeed();
}
bool M::showFeedback() {
  return msgType() != PitchWheel;
}
// Needs both that the deck switch option is on offer and that it is set to something other than 0.
bool M::showResetOnDeckSwitch() {
  return showDeckSwitch() && autoDeckSwitch() != 0;
}
bool M::showAutoRepeat() {
  return _isStepButton();
}

bool M::showInvert() {
  switch (controllerType()) {
    // A jog offers inversion even while it sets the deck speed; the test below concerns the other
    // types.
    case JogEncoder:
      return true;
    case Button:
      return false;
    default:
      // A setting left over from a jog that set the deck speed still hides it.
      return !_jogSetsDeckSpeed();
  }
}

// A MIDI pitch wheel message carries a channel and a position but no note or controller number, so
// there is no index to choose.
bool M::showIndex() {
  return msgType() != PitchWheel;
}
// Hiding the field does not clear it: msgIndexFine keeps its value while another message type is
// selected.
bool M::showIndexFine() {
  return msgType() == ControlChange;
}
bool M::showButtonInteraction() {
  return controllerType() == Button;
}

// The controller type is tested first, so no target is looked up for other controls.
bool M::showSoftTakeOver() {
  return controllerType() == FaderKnob && AssignmentTarget(*this).isNormalizedFloat();
}

// ---- commands ------------------------------------------------------------------------------------

State M::translateState(State current, const State& command) {
  const int type = command.type();
  // The reset command must stand directly before MIDIInputSetFirst: a number between them would
  // pass this test and make i negative below.
  if (type < TranslatorCommand::MIDIInputReset || type > TranslatorCommand::MIDIInputSetLast)
    return AssignmentTranslator::translateState(current, command);  // conditions and path keep the record
  // The writes below use fixed offsets, so a state that does not hold a full record is returned
  // unchanged.
  if (!isValidRecord(current, kRecordSize))
    return current;
  if (type == TranslatorCommand::MIDIInputReset) {
    // The defaults are written in place, so they go into a copy and the bytes of the current state
    // stay untouched.
    State next = current.deepCopy();
    // Only the record is overwritten; the conditions and the path behind it survive a reset.
    std::memcpy(next.data(), &kDefaults, sizeof kDefaults);
    return next;
  }
  const int i = type - TranslatorCommand::MIDIInputSetFirst;
  // For value1, i is 12 and bytes 48 to 51 are replaced. For softTakeOver, i is 21, giving 72 + 3,
  // the single byte 75. The last field, learn, lands on byte 77.
  return i < kWideFields ? withField(current, command, 4 * i, 4)
                         : withField(current, command, kFlagsOffset + (i - kWideFields), 1);
}

void M::emitStateChanged() {
  // One signal serves all value properties, so any state change makes the editor read them again,
  // including show flags that depend on several fields. The menus are left alone here.
  emit changed();
  AssignmentTranslator::emitStateChanged();
}

void M::targetTranslatorChanged() {
  // Texts, editor kinds and limits depend on the target as well as on the record, so they are
  // announced even though no field has changed; the value list needs the second signal.
  emit changed();
  emit menusChanged();
  AssignmentTranslator::targetTranslatorChanged();
}
