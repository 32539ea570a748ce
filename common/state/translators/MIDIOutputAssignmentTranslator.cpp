/*
 * Presents a MIDI output record to the editor and changes it by commands. Getters read the current
 * property state on each call; setters only send a command, and translateState later applies it to
 * a copy of the state. The editor part sits on top of these: it maps menu positions, the 0 to 127
 * scale and typed text to record fields, and derives which fields to show. The kind of translator
 * behind the source property decides which message types are offered, so a change of source has to
 * refresh the menus as well as the values.
 */
#include "common/state/translators/MIDIOutputAssignmentTranslator.h"

#include <cmath>
#include <limits>

#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TimeTranslator.h"

namespace {

using AssignmentRecord::MIDIOutputRecord;
// Offsets come from the struct itself, so readers, defaults and commands all follow if a field of
// the record moves.
constexpr int kMsgType = offsetof(MIDIOutputRecord, msgType);
constexpr int kMsgChannel = offsetof(MIDIOutputRecord, msgChannel);
constexpr int kMsgIndex = offsetof(MIDIOutputRecord, msgIndex);
constexpr int kMode = offsetof(MIDIOutputRecord, mode);
constexpr int kNoteRange = offsetof(MIDIOutputRecord, noteRange);
constexpr int kMinValue = offsetof(MIDIOutputRecord, minValue);
constexpr int kMaxValue = offsetof(MIDIOutputRecord, maxValue);
constexpr int kPulseLength = offsetof(MIDIOutputRecord, pulseLength);
constexpr int kInvert = offsetof(MIDIOutputRecord, invert);
constexpr int kFlashInBeatSpeed = offsetof(MIDIOutputRecord, flashInBeatSpeed);

// Menu texts, shared by every instance and never changed once built.
struct OutputMenus {
  // The order must match MsgType, because setOutMsgType sends the position as the type: "Control
  // Change" is entry 3 and ControlChange is 3. Time (7) has no entry here and is offered only in
  // timeMessageTypes.
  QStringList messageTypes{"Note On", "Note On/Off", "Note Range", "Control Change", "Pitch Wheel", "Text", "Number"};
  QStringList timeMessageTypes{"Text", "Time"};
  QStringList textMessageTypes{"Text"};
  // Position and text differ by one here: entry 0 reads "1". In values they agree, and in
  // noteRanges entry 0 reads "2".
  QStringList channels;
  QStringList values;
  QStringList noteRanges;
  QStringList modes{"Show value", "Flash on action", "Flash on increment", "Flash on decrement", "Flash on reset"};
  OutputMenus() {
    for (int i = 1; i <= 16; ++i)
      channels << QString::number(i);
    for (int i = 0; i <= 127; ++i)
      values << QString::number(i);
    for (int i = 2; i <= 128; ++i)
      noteRanges << QString::number(i);
  }
};

// A function-local static is built once, even when several threads arrive together, so the
// returned reference can be kept and read without a lock.
const OutputMenus& outputMenus() {
  static const OutputMenus built;
  return built;
}

// The mapping fields of a new or reset record; reserved bytes are left as they are.
void writeDefaults(const State& state) {
  // write() works on a const State because it changes the buffer behind it. Callers therefore pass
  // a fresh state or a deep copy, never one that others still share.
  state.write<int32_t>(kMsgType, MIDIOutputAssignmentTranslator::ControlChange);
  state.write<int32_t>(kMsgChannel, 1);
  state.write<int32_t>(kMsgIndex, 0);
  state.write<int32_t>(kMode, 0);
  state.write<int32_t>(kNoteRange, 12);
  state.write<float>(kMinValue, 0.0f);
  state.write<float>(kMaxValue, 1.0f);
  state.write<float>(kPulseLength, 0.1f);
  state.write<uint8_t>(kInvert, 0);
  state.write<uint8_t>(kFlashInBeatSpeed, 1);
}

// A value on the 0 to 127 scale, rounded half up and cut toward zero; a record from a file or
// the peer may hold any float, so out-of-range values saturate instead of overflowing.
int toMidiScale(float fraction) {
  // 0.5 gives 63.5 + 0.5 = 64, and 1.0 gives 127.5, which is cut to 127. Not a number has to be
  // caught first, since it would fail both limit comparisons below and reach the cast.
  const double scaled = static_cast<double>(fraction) * 127.0 + 0.5;
  if (std::isnan(scaled))
    return 0;
  // Converting a double beyond the range of int is undefined behaviour. Both int limits are exact
  // in double, so these comparisons leave no gap at the edges.
  if (scaled >= std::numeric_limits<int>::max())
    return std::numeric_limits<int>::max();
  if (scaled <= std::numeric_limits<int>::min())
    return std::numeric_limits<int>::min();
  return static_cast<int>(scaled);
}

}  // namespace

MIDIOutputAssignmentTranslator::MIDIOutputAssignmentTranslator(Property* property)
    : AssignmentTranslator(property, kRecordSize) {
  outputMenus();  // built on the first construction, not on the editor's first read
}

State MIDIOutputAssignmentTranslator::createInitialState() {
  const State state = AssignmentTranslator::createInitialState(kRecordSize, StateType::MIDIOutputAssignment);
  writeDefaults(state);
  return state;
}

// ---- the record ----------------------------------------------------------------------------------

int MIDIOutputAssignmentTranslator::msgType() {
  // The getters keep no cached copy. After a setter they return the old value until its command
  // has been applied to the property state.
  return propertyState().read<int32_t>(kMsgType);
}
int MIDIOutputAssignmentTranslator::msgChannel() {
  return propertyState().read<int32_t>(kMsgChannel);
}
int MIDIOutputAssignmentTranslator::msgIndex() {
  return propertyState().read<int32_t>(kMsgIndex);
}
int MIDIOutputAssignmentTranslator::mode() {
  return propertyState().read<int32_t>(kMode);
}
int MIDIOutputAssignmentTranslator::noteRange() {
  return propertyState().read<int32_t>(kNoteRange);
}
float MIDIOutputAssignmentTranslator::minValue() {
  return propertyState().read<float>(kMinValue);
}
float MIDIOutputAssignmentTranslator::maxValue() {
  return propertyState().read<float>(kMaxValue);
}
float MIDIOutputAssignmentTranslator::pulseLength() {
  return propertyState().read<float>(kPulseLength);
}
bool MIDIOutputAssignmentTranslator::invert() {
  // Any nonzero byte counts as true, here and in flashInBeatSpeed.
  return propertyState().read<uint8_t>(kInvert) != 0;
}
bool MIDIOutputAssignmentTranslator::flashInBeatSpeed() {
  return propertyState().read<uint8_t>(kFlashInBeatSpeed) != 0;
}

// The setters pass their argument on without a range check. Limits are applied earlier, in the
// menu and text setters further down.
void MIDIOutputAssignmentTranslator::setMsgType(int type) {
  sendInt(TranslatorCommand::MIDIOutputSetMsgType, type);
}
void MIDIOutputAssignmentTranslator::setMsgChannel(int channel) {
  sendInt(TranslatorCommand::MIDIOutputSetMsgChannel, channel);
}
void MIDIOutputAssignmentTranslator::setMsgIndex(int index) {
  sendInt(TranslatorCommand::MIDIOutputSetMsgIndex, index);
}
void MIDIOutputAssignmentTranslator::setMode(int mode) {
  sendInt(TranslatorCommand::MIDIOutputSetMode, mode);
}
void MIDIOutputAssignmentTranslator::setNoteRange(int range) {
  sendInt(TranslatorCommand::MIDIOutputSetNoteRange, range);
}
void MIDIOutputAssignmentTranslator::setMinValue(float value) {
  sendFloat(TranslatorCommand::MIDIOutputSetMinValue, value);
}
void MIDIOutputAssignmentTranslator::setMaxValue(float value) {
  sendFloat(TranslatorCommand::MIDIOutputSetMaxValue, value);
}
void MIDIOutputAssignmentTranslator::setPulseLength(float seconds) {
  sendFloat(TranslatorCommand::MIDIOutputSetPulseLength, seconds);
}
void MIDIOutputAssignmentTranslator::setInvert(bool on) {
  sendFlag(TranslatorCommand::MIDIOutputSetInvert, on);
}
void MIDIOutputAssignmentTranslator::setFlashInBeatSpeed(bool on) {
  sendFlag(TranslatorCommand::MIDIOutputSetFlashInBeatSpeed, on);
}

// entriesMsgType depends on the source that the path names, so its listeners must read the menu
// again in addition to the changed values.
void MIDIOutputAssignmentTranslator::setPath(const QString& path) {
  AssignmentTranslator::setPath(path);
  emit menusChanged();
}

// ---- editor --------------------------------------------------------------------------------------

MIDIOutputAssignmentTranslator::SourceKind MIDIOutputAssignmentTranslator::_sourceKind() {
  Property* source = targetProperty();
  ilx::RefPtr<Translator> translator = source ? source->translator() : nullptr;
  if (dynamic_cast<TimeTranslator*>(translator.get()))
    return SourceKind::Time;
  if (dynamic_cast<StringTranslator*>(translator.get()))
    return SourceKind::Text;
  return SourceKind::Other;
}

// Gives a position in the list for the current source, not the stored type. With a time source, a
// record still set to ControlChange (3) shows as 0, "Text", because only two entries exist. The
// record itself is not altered by this.
int MIDIOutputAssignmentTranslator::outMsgType() {
  switch (_sourceKind()) {
    case SourceKind::Time:
      return msgType() == Time ? 1 : 0;
    case SourceKind::Text:
      return 0;
    case SourceKind::Other:
      break;
  }
  return msgType();
}

void MIDIOutputAssignmentTranslator::setOutMsgType(int i) {
  // The kind is looked up once, so the bounds check and the switch below refer to the same menu.
  const SourceKind kind = _sourceKind();
  if (i < 0 || i >= _messageTypes(kind).size())
    return;
  switch (kind) {
    case SourceKind::Time:
      // Position 1 becomes type 7 and position 0 becomes type 5; the position itself would select
      // a note type.
      setMsgType(i != 0 ? Time : Text);
      return;
    case SourceKind::Text:
      setMsgType(Text);
      return;
    case SourceKind::Other:
      setMsgType(i);
      return;
  }
}

QStringList MIDIOutputAssignmentTranslator::entriesMsgType() {
  return _messageTypes(_sourceKind());
}

// Both the menu getter and the bounds check in setOutMsgType use this choice, which keeps the
// accepted positions equal to the entries shown.
const QStringList& MIDIOutputAssignmentTranslator::_messageTypes(SourceKind kind) {
  switch (kind) {
    case SourceKind::Time:
      return outputMenus().timeMessageTypes;
    case SourceKind::Text:
      return outputMenus().textMessageTypes;
    case SourceKind::Other:
      break;
  }
  return outputMenus().messageTypes;
}

QStringList MIDIOutputAssignmentTranslator::entriesMsgChannel() {
  return outputMenus().channels;
}
QStringList MIDIOutputAssignmentTranslator::entriesMsgIndex() {
  return outputMenus().values;
}
QStringList MIDIOutputAssignmentTranslator::entriesNoteRange() {
  return outputMenus().noteRanges;
}
QStringList MIDIOutputAssignmentTranslator::entriesMode() {
  return outputMenus().modes;
}
QStringList MIDIOutputAssignmentTranslator::entriesValue() {
  return outputMenus().values;
}

QString MIDIOutputAssignmentTranslator::pulseLengthString() {
  // The default of 0.1 reads "0.10 s".
  return QString::number(static_cast<double>(pulseLength()), 'f', 2) + " s";
}

bool MIDIOutputAssignmentTranslator::showNoteRange() {
  return msgType() == NoteRange;
}

int MIDIOutputAssignmentTranslator::minMaxType() {
  const int type = msgType();
  return type == NoteOn || type == ControlChange ? 2 : 0;
}

// Relies on the order of MsgType: the note, controller and pitch wheel types (0 to 4) all come
// before Text (5). Mode 0 is "Show value".
bool MIDIOutputAssignmentTranslator::showInvert() {
  return mode() == 0 && msgType() < Text;
}
bool MIDIOutputAssignmentTranslator::showFlashInBeatSpeed() {
  return mode() == 0;
}
// The exact opposite of showFlashInBeatSpeed, so one of the two fields is visible in every mode.
bool MIDIOutputAssignmentTranslator::showPulseLength() {
  return mode() != 0;
}
bool MIDIOutputAssignmentTranslator::showIndex() {
  return msgType() != PitchWheel;
}

int MIDIOutputAssignmentTranslator::minIndex() {
  return toMidiScale(minValue());
}
int MIDIOutputAssignmentTranslator::maxIndex() {
  return toMidiScale(maxValue());
}

// Inverse of minIndex: 64 is stored as about 0.5039, which times 127 plus 0.5 is about 64.5 and is
// cut back to 64. The added half absorbs the float rounding, so a chosen index survives the round
// trip.
void MIDIOutputAssignmentTranslator::setMinIndex(int index) {
  setMinValue(static_cast<float>(index) * (1.0f / 127.0f));
}

void MIDIOutputAssignmentTranslator::setMaxIndex(int index) {
  setMaxValue(static_cast<float>(index) * (1.0f / 127.0f));
}

QString MIDIOutputAssignmentTranslator::msgIndexText() {
  return QString::number(msgIndex());
}

void MIDIOutputAssignmentTranslator::setMsgIndexText(const QString& text) {
  const int current = msgIndex();
  // The current index fills both fallback arguments, so refused text such as "200" rewrites the
  // value already there.
  setMsgIndex(parsedNumber(text, 0, 127, current, current));
}

QString MIDIOutputAssignmentTranslator::noteRangeText() {
  return QString::number(noteRange());
}

void MIDIOutputAssignmentTranslator::setNoteRangeText(const QString& text) {
  const int current = noteRange();
  // The bounds are those of the noteRanges menu, 2 to 128.
  setNoteRange(parsedNumber(text, 2, 128, current, current));
}

// ---- commands ------------------------------------------------------------------------------------

State MIDIOutputAssignmentTranslator::translateState(State current, const State& command) {
  const int type = command.type();
  // The test needs the command numbers from Reset to SetFlashInBeatSpeed to stay contiguous. It
  // also guards the table index below.
  if (type < TranslatorCommand::MIDIOutputReset || type > TranslatorCommand::MIDIOutputSetFlashInBeatSpeed)
    return AssignmentTranslator::translateState(current, command);  // conditions and path keep the record
  // The writes below use fixed offsets, so a state that is not a valid record is returned
  // untouched.
  if (!isValidRecord(current, kRecordSize))
    return current;
  if (type == TranslatorCommand::MIDIOutputReset) {
    // The copy keeps other holders of the old buffer unaffected. Only record fields are rewritten,
    // so the conditions and the source path behind them survive a reset.
    State next = current.deepCopy();
    writeDefaults(next);
    return next;
  }
  // Commands 1089 to 1098 set the fields in record order.
  static constexpr int kFieldOffsets[] = {kMsgType,  kMsgChannel, kMsgIndex,    kMode,   kNoteRange,
                                          kMinValue, kMaxValue,   kPulseLength, kInvert, kFlashInBeatSpeed};
  // Command 1092 minus 1089 is 3, the offset of mode. A new field needs its command and its table
  // entry at the same position.
  const int offset = kFieldOffsets[type - TranslatorCommand::MIDIOutputSetMsgType];
  // The last two commands carry one-byte flags; the others carry a four-byte integer or float.
  return withField(current, command, offset, type >= TranslatorCommand::MIDIOutputSetInvert ? 1 : 4);
}

// The menus do not depend on the record, so a record change announces only the values.
void MIDIOutputAssignmentTranslator::emitStateChanged() {
  emit changed();
  AssignmentTranslator::emitStateChanged();
}

// Another source kind changes both the offered types and the position that outMsgType reports,
// hence both signals.
void MIDIOutputAssignmentTranslator::targetTranslatorChanged() {
  emit changed();
  emit menusChanged();
  AssignmentTranslator::targetTranslatorChanged();
}
