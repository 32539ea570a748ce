/*
 * Reads and edits the part that assignment records have in common, the condition block and the
 * target path, at a block offset given by the record kind. Getters decode the property's current
 * state on each call. Setters change nothing themselves: they pack a command, and translateState()
 * turns the old record and that command into a new one. The condition menus combine the stored
 * texts with the control states found in the state map, and the target functions look up the
 * property that the path names, watching it while it has no state.
 */
#include "common/state/translators/AssignmentTranslator.h"

#include <QHash>
#include <cstring>

#include "common/state/StateMap.h"
#include "common/state/translators/AssignmentTranslatorHelper.h"
#include "common/state/translators/ChildListTranslator.h"
#include "common/state/translators/ExternalControllerTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"

namespace {

using namespace AssignmentRecord;

const char* const kControlStatesFolder = "/Engine/ControlStates/";
const char* const kControlStatesList = "/Engine/ControlStates/children";
const char* const kLearnerFolder = "/Engine/AssignmentLearner/";

bool isConditionSlot(int k) {
  return k >= 0 && k < kConditionCount;
}

// UTF-8 bytes of a text up to its first NUL character.
QByteArray utf8UpToNul(const QString& text) {
  // The stored texts end at their first NUL, so anything behind an embedded one could not be read
  // back. Cutting it here keeps the sent size in step with the text.
  QByteArray bytes = text.toUtf8();
  const int nul = bytes.indexOf('\0');
  if (nul >= 0)
    bytes.truncate(nul);
  return bytes;
}

}  // namespace

AssignmentTranslator::AssignmentTranslator(Property* property, int blockOffset)
    : Translator(property), _blockOffset(blockOffset) {}

AssignmentTranslator::~AssignmentTranslator() = default;

// ---- records -------------------------------------------------------------------------------------

State AssignmentTranslator::createInitialState(int blockOffset, int32_t type) {
  return State(type, blockOffset + kMinimumTailSize);
}

bool AssignmentTranslator::isValidRecord(const State& state, int blockOffset) {
  // Checks the size only: the 212-byte block and at least the path's NUL. Behind an 80-byte record
  // that makes 293 bytes.
  return state.size() >= blockOffset + kMinimumTailSize;
}

QByteArray AssignmentTranslator::conditionField(const QString& text) {
  const QByteArray bytes = utf8UpToNul(text);
  int length = bytes.size();
  if (length > kConditionTextSize - 1) {
    // Back up to the first byte of the character that would be split, so the field stays UTF-8.
    length = kConditionTextSize - 1;
    // bytes[length] is the first byte left out; if it is a continuation byte, its character began
    // earlier and must go whole. With 23 ASCII letters and then "é", byte 24 is the second half of
    // "é", so length drops to 23.
    while (length > 0 && (static_cast<uint8_t>(bytes[length]) & 0xC0) == 0x80)
      --length;
  }
  QByteArray field(kConditionTextSize, '\0');
  std::memcpy(field.data(), bytes.constData(), static_cast<size_t>(length));
  return field;
}

QString AssignmentTranslator::_blockText(const State& state, int offset) const {
  const int start = _blockOffset + offset;
  if (state.size() < start + kConditionTextSize)
    return QString();
  const char* field = state.data() + start;
  // The bound keeps a field without a NUL from running on into the next one.
  return QString::fromUtf8(field, static_cast<int>(qstrnlen(field, kConditionTextSize)));
}

QByteArray AssignmentTranslator::pathBytes() {
  const State state = propertyState();
  const int start = _blockOffset + kBlockSize;
  // A record that ends at or before the block has no path bytes, and the length passed to qstrnlen
  // below must not go negative before its cast to unsigned.
  if (state.size() <= start)
    return QByteArray();
  const char* bytes = state.data() + start;
  return QByteArray(bytes, static_cast<int>(qstrnlen(bytes, static_cast<uint>(state.size() - start))));
}

QString AssignmentTranslator::path() {
  return QString::fromUtf8(pathBytes());
}

QString AssignmentTranslator::condName(int k) {
  // Names and states are two separate arrays, not pairs: slot k = 2 has its name at byte 50 of the
  // block and its state at byte 150. A slot outside 0 to 3 reads as an empty text.
  return isConditionSlot(k) ? _blockText(propertyState(), kCondNameOffset + k * kConditionTextSize) : QString();
}

QString AssignmentTranslator::condState(int k) {
  return isConditionSlot(k) ? _blockText(propertyState(), kCondStateOffset + k * kConditionTextSize) : QString();
}

bool AssignmentTranslator::orCondition() {
  return propertyState().read<uint8_t>(_blockOffset + kOrConditionOffset) != 0;
}

int AssignmentTranslator::autoDeckSwitch() {
  return propertyState().read<int32_t>(_blockOffset + kAutoDeckSwitchOffset);
}

uint8_t AssignmentTranslator::conditionOption() {
  return propertyState().read<uint8_t>(_blockOffset + kConditionOptionOffset);
}

uint AssignmentTranslator::conditionsHash() {
  const State state = propertyState();
  // A record too short for the texts hashes like an empty array.
  if (state.size() < _blockOffset + kConditionTextsSize)
    return qHash(QByteArray());
  // Hashes the eight text fields in place without copying, so the local state must live until
  // qHash returns. Padding bytes count too, which is why every writer has to fill the rest of a
  // field with zeros. The or-condition, deck switch and option do not affect the result.
  return qHash(QByteArray::fromRawData(state.data() + _blockOffset, kConditionTextsSize));
}

// ---- setters -------------------------------------------------------------------------------------

void AssignmentTranslator::setPath(const QString& path) {
  const QByteArray bytes = utf8UpToNul(path);
  // The extra byte is the NUL that QByteArray keeps behind its data. It also makes an empty path a
  // one-byte command, which translateState() accepts, whereas a command of no bytes is ignored.
  sendCommand(State(TranslatorCommand::AssignmentSetPath, bytes.constData(), bytes.size() + 1));
}

void AssignmentTranslator::_sendConditionText(int firstCommand, int k, const QString& text) {
  const QByteArray field = conditionField(text);
  // The slot is part of the command number: 1038 + 2 sets the third name. Callers must check k
  // first, since a name with k = 4 would become 1042, the first state command.
  sendCommand(State(firstCommand + k, field.constData(), field.size()));
}

void AssignmentTranslator::setCondName(int k, const QString& name) {
  if (!isConditionSlot(k))
    return;
  _sendConditionText(TranslatorCommand::AssignmentSetCondName1, k, name);
  // The choices for a slot's state depend on its name, and emitStateChanged() does not raise this
  // signal.
  emit condMenusChanged();
}

void AssignmentTranslator::setCondState(int k, const QString& state) {
  if (isConditionSlot(k))
    _sendConditionText(TranslatorCommand::AssignmentSetCondState1, k, state);
}

void AssignmentTranslator::setAutoDeckSwitch(int mode) {
  sendInt(TranslatorCommand::AssignmentSetAutoDeckSwitch, mode);
}

void AssignmentTranslator::setOrCondition(bool on) {
  sendFlag(TranslatorCommand::AssignmentSetOrCondition, on);
}

void AssignmentTranslator::setConditionOption(uint8_t option) {
  sendCommand(State(TranslatorCommand::AssignmentSetConditionOption, &option, 1));
}

// ---- condition menus -----------------------------------------------------------------------------

ilx::RefPtr<ChildListTranslator> AssignmentTranslator::controlStatesList() {
  Property* own = property();
  StateMap* map = own ? own->stateMap() : nullptr;
  return map ? map->getProperty(kControlStatesList)->childListTranslator() : nullptr;
}

ilx::RefPtr<StringListTranslator> AssignmentTranslator::controlStateValues(const QString& name) {
  Property* own = property();
  StateMap* map = own ? own->stateMap() : nullptr;
  // An empty name would address the control states folder itself instead of an entry in it.
  if (!map || name.isEmpty())
    return nullptr;
  const std::string path = std::string(kControlStatesFolder) + name.toUtf8().toStdString();
  return map->getProperty(path)->translatorAs<StringListTranslator>();
}

int AssignmentTranslator::conditionIndex(int k) {
  const QString name = condName(k);
  // -1 means no selection. An unused slot, a slot out of range and a name missing from the list
  // all end there.
  if (name.isEmpty())
    return -1;
  ilx::RefPtr<ChildListTranslator> list = controlStatesList();
  return list ? list->children().indexOf(name) : -1;
}

int AssignmentTranslator::conditionStateIndex(int k) {
  ilx::RefPtr<StringListTranslator> values = controlStateValues(condName(k));
  if (!values)
    return 0;
  const int index = values->entries().indexOf(condState(k));
  // A stored text that the list does not hold also gives 0, so 0 is no proof of a match.
  return index < 0 ? 0 : index;
}

QStringList AssignmentTranslator::entriesCondState(int k) {
  ilx::RefPtr<StringListTranslator> values = controlStateValues(condName(k));
  const QStringList entries = values ? values->entries() : QStringList();
  // The menu is never empty; the "--" entry is at index 0, which is what conditionStateIndex()
  // returns when there are no values.
  return entries.isEmpty() ? QStringList{"--"} : entries;
}

void AssignmentTranslator::setConditionIndex(int k, int i) {
  if (!isConditionSlot(k))
    return;
  ilx::RefPtr<ChildListTranslator> list = controlStatesList();
  if (!list)
    return;
  QString name;
  // A negative i keeps the name empty and so clears the slot's name. The state text then stays,
  // because an empty name has no value list to choose from.
  if (i >= 0) {
    const QStringList children = list->children();
    if (i >= children.size())
      return;  // not a control state the menu offers
    name = children.at(i);
  }
  // Must be read before the name is sent, since sending may already change the record.
  const QString before = condName(k);
  setCondName(k, name);
  // Compare the text as stored: a long name keeps only its first 24 bytes.
  const QString stored = QString::fromUtf8(conditionField(name).constData());
  // A new name starts with its first value, because the old state text belonged to another control
  // state. Choosing the same name again keeps the state already set.
  if (stored != before)
    _setConditionState(k, stored, 0);
}

void AssignmentTranslator::setConditionStateIndex(int k, int i) {
  if (isConditionSlot(k))
    _setConditionState(k, condName(k), i);
}

// The name is passed in rather than read back: a name just sent may not be applied locally yet
// when the peer's filters decide.
void AssignmentTranslator::_setConditionState(int k, const QString& name, int i) {
  ilx::RefPtr<StringListTranslator> values = controlStateValues(name);
  if (!values || i < 0)
    return;
  const QStringList entries = values->entries();
  if (i < entries.size())
    setCondState(k, entries.at(i));
}

bool AssignmentTranslator::showDeckSwitch() {
  const QString target = path();
  // Something must come before "/Deck": "/Engine/Deck1" matches at 7 and qualifies, while "/Deck1"
  // matches at 0 and does not. Paths that contain "DeckSwitch" are excluded even where they match.
  return target.indexOf("/Deck") >= 1 && !target.contains("DeckSwitch");
}

QStringList AssignmentTranslator::entriesDeckSwitch() {
  return {"Off", "Left", "Right"};
}

// ---- target --------------------------------------------------------------------------------------

Property* AssignmentTranslator::targetProperty() {
  const QByteArray target = pathBytes();
  Property* own = property();
  StateMap* map = own ? own->stateMap() : nullptr;
  if (target.isEmpty() || !map)
    return nullptr;
  Property* found = map->getProperty(target.toStdString());
  // This is more than a lookup: each call may also start or stop a watch. While the target has no
  // state a helper watches it, created on first need and pointed at the current target on later
  // calls. Once the target has a state, the watch ends.
  if (found->state().isNone()) {
    if (_helper)
      _helper->watch(this, found);
    else
      _helper = new AssignmentTranslatorHelper(this, found);
  } else if (_helper) {
    _helper->stopWatching();
  }
  return found;
}

AssignmentTranslator::ControllerHandle AssignmentTranslator::targetControllerTranslator() {
  ControllerHandle handle;
  if (Property* target = targetProperty()) {
    handle.translator = target->translator();
    handle.controller = dynamic_cast<ExternalControllerTranslator*>(handle.translator.get());
    // The controller pointer refers to the same object as the translator reference, which keeps it
    // alive. A translator without the controller interface is dropped, so callers need to test the
    // handle only once.
    if (!handle.controller)
      handle.translator.reset();
  }
  return handle;
}

void AssignmentTranslator::targetTranslatorChanged() {
  // The record itself is unchanged here, but what is shown from its target may not be, so the
  // signals go out without the base class's state notification.
  emit pathChanged();
  emit changed();
  emit condMenusChanged();
}

// ---- helpers of the record kinds ------------------------------------------------------------------

void AssignmentTranslator::sendInt(int command, int32_t value) {
  sendCommand(State(command, &value, sizeof value));
}

void AssignmentTranslator::sendFloat(int command, float value) {
  sendCommand(State(command, &value, sizeof value));
}

void AssignmentTranslator::sendFlag(int command, bool on) {
  const uint8_t value = on ? 1 : 0;
  sendCommand(State(command, &value, 1));
}

State AssignmentTranslator::withField(const State& current, const State& command, int offset, int width) {
  // The offset counts from the start of the whole record, not from the condition block. A command
  // that is too short, or a field beyond the record's end, leaves the record as it was; surplus
  // command bytes are ignored.
  if (command.size() < width || current.size() < offset + width)
    return current;
  // Writing into a deep copy leaves the bytes of the current record untouched for whoever still
  // holds it.
  State next = current.deepCopy();
  std::memcpy(next.data() + offset, command.data(), static_cast<size_t>(width));
  return next;
}

int AssignmentTranslator::parsedNumber(const QString& text, int low, int high, int outOfRange, int notANumber) {
  bool ok = false;
  const int value = text.toInt(&ok);
  // For limits 1 and 16, "16" gives 16 and "17" gives outOfRange, while "abc" and an empty text
  // give notANumber. So does a number too large for an int, because toInt() itself fails on it.
  if (!ok)
    return notANumber;
  return value >= low && value <= high ? value : outOfRange;
}

ilx::RefPtr<StringTranslator> AssignmentTranslator::learnerText(const char* name) {
  Property* own = property();
  StateMap* map = own ? own->stateMap() : nullptr;
  return map ? map->getProperty(std::string(kLearnerFolder) + name)->stringTranslator() : nullptr;
}

QString AssignmentTranslator::ownPath() {
  Property* own = property();
  return own ? QString::fromStdString(own->path()) : QString();
}

// ---- commands ------------------------------------------------------------------------------------

State AssignmentTranslator::translateState(State current, const State& command) {
  const int type = command.type();
  const int block = _blockOffset;
  // The branches below write into the block without further checks of the record's size; this test
  // is what keeps them inside it.
  if (!isValidRecord(current, block))
    return current;
  if (type == TranslatorCommand::AssignmentSetPath) {
    if (command.size() < 1)
      return current;
    // A sender that left out the NUL still gets a terminated path.
    const int length = static_cast<int>(qstrnlen(command.data(), static_cast<uint>(command.size())));
    // Only a new path changes the record's length, so this branch builds a new state instead of a
    // copy. With the block at 80 and a 20-byte path it has 80 + 212 + 20 + 1 = 313 bytes.
    // Everything in front of the path is carried over, the record kind's own fields included.
    State next(current.type(), block + kBlockSize + length + 1);
    std::memcpy(next.data(), current.data(), static_cast<size_t>(block + kBlockSize));
    std::memcpy(next.data() + block + kBlockSize, command.data(), static_cast<size_t>(length));
    return next;
  }

  const bool isName = type >= TranslatorCommand::AssignmentSetCondName1 &&
                      type < TranslatorCommand::AssignmentSetCondName1 + kConditionCount;
  const bool isState = type >= TranslatorCommand::AssignmentSetCondState1 &&
                       type < TranslatorCommand::AssignmentSetCondState1 + kConditionCount;
  if (isName || isState) {
    if (command.size() < kConditionTextSize)
      return current;
    // Command 1044 is the third state, so its offset is 100 + 2 * 25 = 150.
    const int offset =
        isName ? kCondNameOffset + (type - TranslatorCommand::AssignmentSetCondName1) * kConditionTextSize
               : kCondStateOffset + (type - TranslatorCommand::AssignmentSetCondState1) * kConditionTextSize;
    State next = current.deepCopy();
    char* field = next.data() + block + offset;
    // Stored as the setters build it: the text up to its NUL within 24 bytes, then zeros.
    const size_t length = qstrnlen(command.data(), kConditionTextSize - 1);
    // Clearing the whole field first leaves nothing of a longer old text behind the new one, so
    // equal texts give equal bytes and the same conditionsHash().
    std::memset(field, 0, kConditionTextSize);
    std::memcpy(field, command.data(), length);
    return next;
  }

  switch (type) {
    case TranslatorCommand::AssignmentClearConditions: {
      State next = current.deepCopy();
      // One call clears all names and states, since the two arrays lie side by side at the start
      // of the block. The target path and the record in front of the block are kept.
      std::memset(next.data() + block, 0, kConditionTextsSize);
      next.write<uint8_t>(block + kOrConditionOffset, 0);
      next.write<int32_t>(block + kAutoDeckSwitchOffset, 0);
      next.write<uint8_t>(block + kConditionOptionOffset, 0);
      return next;
    }
    case TranslatorCommand::AssignmentSetAutoDeckSwitch: {
      if (command.size() < 4)
        return current;
      State next = current.deepCopy();
      next.write<int32_t>(block + kAutoDeckSwitchOffset, command.read<int32_t>(0));
      return next;
    }
    case TranslatorCommand::AssignmentSetOrCondition:
    case TranslatorCommand::AssignmentSetConditionOption: {
      if (command.size() < 1)
        return current;
      State next = current.deepCopy();
      const int offset =
          type == TranslatorCommand::AssignmentSetOrCondition ? kOrConditionOffset : kConditionOptionOffset;
      // The byte is stored as sent, not reduced to 0 or 1; orCondition() takes anything but 0 as
      // on.
      next.write<uint8_t>(block + offset, command.read<uint8_t>(0));
      return next;
    }
    default:
      // A number this block does not know, such as a command of one record kind, returns the
      // record unchanged.
      return current;
  }
}

void AssignmentTranslator::emitStateChanged() {
  // Sent for every change of the record, whether or not the path is what changed.
  emit pathChanged();
  emit changed();
  Translator::emitStateChanged();
}
