/*
 * Builds, checks, reads and edits the packed list of child names that a property holds. Edits go
 * through commands: addChild and removeChildAt pack one and send it, and translateState answers it
 * with a newly built state. A ChildFactory filter on the same property can create the child, or
 * reject the add, before the name is listed. Lookups and removals share entriesOf, whose offsets
 * fit only the state they were taken from. An empty list may be zero bytes or a lone count of 0,
 * and both forms are accepted.
 */
#include "common/state/translators/ChildListTranslator.h"

#include <cstring>
#include <vector>

#include "common/state/StateMap.h"

namespace {

// One entry of a list State: where its name starts and how many bytes (NUL included) it has.
struct Entry {
  // The entry's length field sits in the 4 bytes before this offset; translateState steps back
  // over it when it cuts an entry out.
  int offset;
  int length;
};

// The entries of a valid list State; empty for a size-0 State.
std::vector<Entry> entriesOf(const State& state) {
  std::vector<Entry> entries;
  if (state.size() < 4)
    return entries;
  const int count = state.read<int32_t>(0);
  int offset = 4;
  for (int i = 0; i < count && offset + 4 <= state.size(); ++i) {
    const int length = state.read<int32_t>(offset);
    // The length is compared with the bytes left rather than added to the offset, so a huge value
    // cannot overflow. A bad entry ends the walk, leaving fewer entries than the count says, which
    // is how isValidState notices it.
    if (length < 1 || length > state.size() - offset - 4)
      break;
    entries.push_back({offset + 4, length});
    offset += 4 + length;
  }
  return entries;
}

}  // namespace

State ChildListTranslator::createInitialState() {
  return State(StateType::ChildList, 4);
}

// Encodes all names first, because the buffer size depends on their UTF-8 byte counts, not their
// character counts. "A" and "Bc" need 4 + (4 + 2) + (4 + 3) = 17 bytes, with the names at offsets
// 8 and 14.
State ChildListTranslator::createInitialStateFromList(const QStringList& names) {
  std::vector<QByteArray> encoded;
  int size = 4;
  for (const QString& name : names) {
    encoded.push_back(name.toUtf8());
    size += 4 + encoded.back().size() + 1;
  }
  State state(StateType::ChildList, size);
  state.write<int32_t>(0, static_cast<int32_t>(encoded.size()));
  int offset = 4;
  for (const QByteArray& name : encoded) {
    state.write<int32_t>(offset, name.size() + 1);
    std::memcpy(state.data() + offset + 4, name.constData(), static_cast<size_t>(name.size()));
    offset += 4 + name.size() + 1;  // the NUL is already there: the buffer starts zeroed
  }
  return state;
}

bool ChildListTranslator::isValidState(const State& state) {
  if (state.type() != StateType::ChildList)
    return false;
  if (state.size() == 0)
    return true;
  if (state.size() < 4)
    return false;
  const int count = state.read<int32_t>(0);
  if (count < 0)
    return false;
  const std::vector<Entry> entries = entriesOf(state);
  if (static_cast<int>(entries.size()) != count)
    return false;
  // The last entry must end exactly at the state's end, so stray bytes after the list make it
  // invalid.
  const int end = entries.empty() ? 4 : entries.back().offset + entries.back().length;
  if (end != state.size())
    return false;
  // removeChild compares names with strcmp, which needs this closing NUL to stop inside the entry.
  for (const Entry& entry : entries)
    if (state.data()[entry.offset + entry.length - 1] != 0)
      return false;
  return true;
}

bool ChildListTranslator::parseAddCommand(const State& command, QByteArray* name, QByteArray* value) {
  if (command.type() != TranslatorCommand::ChildListAdd || command.size() < 8)
    return false;
  const int nameLength = command.read<int32_t>(0);
  const int valueLength = command.read<int32_t>(4);
  // The sum is taken in 64 bits, since two large lengths could overflow an int and appear to match
  // the payload size.
  if (nameLength < 0 || valueLength < 0 || static_cast<int64_t>(nameLength) + valueLength != command.size() - 8)
    return false;
  const char* bytes = command.data() + 8;
  // Texts end at their NUL, or at their field's end when a sender left it out.
  if (name)
    *name = nameLength > 0 ? QByteArray(bytes, static_cast<int>(qstrnlen(bytes, static_cast<uint>(nameLength))))
                           : QByteArray();
  if (value)
    *value = valueLength > 0
                 ? QByteArray(bytes + nameLength,
                              static_cast<int>(qstrnlen(bytes + nameLength, static_cast<uint>(valueLength))))
                 : QByteArray();
  return true;
}

int ChildListTranslator::numChildren() {
  const State state = propertyState();
  checkState(state, StateType::ChildList);
  return state.size() == 0 ? 0 : state.read<int32_t>(0);
}

QByteArray ChildListTranslator::childName(int index) {
  const State state = propertyState();
  checkState(state, StateType::ChildList);
  const std::vector<Entry> entries = entriesOf(state);
  if (index < 0 || index >= static_cast<int>(entries.size()))
    return QByteArray();
  const Entry& entry = entries[static_cast<size_t>(index)];
  // The stored length counts the NUL, so it is left off here. An index outside the list gives a
  // null array instead.
  return QByteArray(state.data() + entry.offset, entry.length - 1);
}

QStringList ChildListTranslator::children() {
  const State state = propertyState();
  checkState(state, StateType::ChildList);
  QStringList names;
  for (const Entry& entry : entriesOf(state))
    names << QString::fromUtf8(state.data() + entry.offset, entry.length - 1);
  return names;
}

void ChildListTranslator::addChild(const char* name, const char* value) {
  // A null text is sent as length 0 and an empty one as length 1, its NUL alone. parseAddCommand
  // turns both into an array without characters.
  const int32_t nameLength = name ? static_cast<int32_t>(std::strlen(name) + 1) : 0;
  const int32_t valueLength = value ? static_cast<int32_t>(std::strlen(value) + 1) : 0;
  State command(TranslatorCommand::ChildListAdd, 8 + nameLength + valueLength);
  command.write<int32_t>(0, nameLength);
  command.write<int32_t>(4, valueLength);
  if (nameLength)
    std::memcpy(command.data() + 8, name, static_cast<size_t>(nameLength));
  if (valueLength)
    std::memcpy(command.data() + 8 + nameLength, value, static_cast<size_t>(valueLength));
  sendCommand(command);
  emit numChildrenChanged();
}

void ChildListTranslator::removeChild(const char* name) {
  if (!name)
    return;
  // Remove from the back so the indices of entries still to remove stay valid.
  const State state = propertyState();
  checkState(state, StateType::ChildList);
  // These entries describe the list as it was before the first removal, and the local state keeps
  // those bytes readable while the commands go out.
  const std::vector<Entry> entries = entriesOf(state);
  for (int i = static_cast<int>(entries.size()) - 1; i >= 0; --i)
    if (std::strcmp(state.data() + entries[static_cast<size_t>(i)].offset, name) == 0)
      removeChildAt(i);
}

// The index is not checked here: translateState leaves the list unchanged for one that is out of
// range, but the signal is emitted either way.
void ChildListTranslator::removeChildAt(int index) {
  const int32_t value = index;
  sendCommand(State(TranslatorCommand::ChildListRemove, &value, sizeof value));
  emit numChildrenChanged();
}

State ChildListTranslator::translateState(State current, const State& command) {
  checkState(current, StateType::ChildList);
  // A zero-byte list has no count field, so it is first given one; the add branch below reads and
  // raises that count.
  if (current.size() == 0)
    current = createInitialState();
  const std::vector<Entry> entries = entriesOf(current);
  if (command.type() == TranslatorCommand::ChildListAdd) {
    QByteArray name;
    if (!parseAddCommand(command, &name, nullptr))
      return current;
    // The new entry goes at the end, and a name already in the list is added again. Adding "Bc" to
    // the 10-byte list holding "A" gives 10 + 4 + 3 = 17 bytes; the name's NUL comes from the
    // zeroed buffer.
    const int length = name.size() + 1;
    State next(StateType::ChildList, current.size() + 4 + length);
    std::memcpy(next.data(), current.data(), static_cast<size_t>(current.size()));
    next.write<int32_t>(0, current.read<int32_t>(0) + 1);
    next.write<int32_t>(current.size(), length);
    std::memcpy(next.data() + current.size() + 4, name.constData(), static_cast<size_t>(name.size()));
    return next;
  }
  if (command.type() == TranslatorCommand::ChildListRemove) {
    const int index = command.size() >= 4 ? command.read<int32_t>(0) : -1;
    if (index < 0 || index >= static_cast<int>(entries.size()))
      return current;  // no such entry: the list stays as it is
    const Entry& gone = entries[static_cast<size_t>(index)];
    // The cut takes the length field along with the name. Removing "A" from the 17-byte list of
    // "A" and "Bc" drops 6 bytes from offset 4, moves the remaining 7 down to that place and
    // leaves 11.
    const int goneStart = gone.offset - 4;
    const int goneSize = 4 + gone.length;
    State next(StateType::ChildList, current.size() - goneSize);
    std::memcpy(next.data(), current.data(), static_cast<size_t>(goneStart));
    std::memcpy(next.data() + goneStart, current.data() + goneStart + goneSize,
                static_cast<size_t>(current.size() - goneStart - goneSize));
    next.write<int32_t>(0, current.read<int32_t>(0) - 1);
    return next;
  }
  return current;
}

void ChildListTranslator::emitStateChanged() {
  emit numChildrenChanged();
  Translator::emitStateChanged();
}

// ---- ChildFactory --------------------------------------------------------------------------------

ChildListTranslator::ChildFactory::ChildFactory(Property* property, bool rejectWithoutState)
    : _watched(property), _rejectWithoutState(rejectWithoutState) {
  if (property)
    property->addFilter(this);
}

// Returning true lets the command continue to the list, and false stops it. Commands other than an
// add pass untouched, while an add with a broken layout is stopped.
bool ChildListTranslator::ChildFactory::filter(int kind, const State& state) {
  if (kind != CommandSet || state.type() != TranslatorCommand::ChildListAdd)
    return true;
  QByteArray name;
  QByteArray value;
  if (!parseAddCommand(state, &name, &value))
    return false;
  const State childState = createChildState(name.constData(), value.constData());
  // Without a state no child property is created here, and the constructor's flag decides whether
  // the name may still be listed.
  if (childState.isNone())
    return !_rejectWithoutState;
  Property* watched = _watched.get();
  StateMap* map = watched ? watched->stateMap() : nullptr;
  // The child lives one level below the watched property, at its path plus "/" and the name. If
  // the watched property or its map is gone, nothing is created but the command still passes.
  if (map)
    map->getProperty(watched->path() + "/" + name.toStdString())->setState(childState, true);
  return true;
}

void ChildListTranslator::ChildFactory::unregister() {
  if (Property* watched = _watched.get())
    watched->removeFilter(this);
}
