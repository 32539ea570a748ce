/*
 * Keeps a list of texts and a selected index in one flat block of bytes, and shows the selection
 * as an index, a text or a position from 0 to 1. The creation functions lay out a fixed part, a
 * table of offsets and the NUL-terminated texts; the readers decode these with bounds checks. The
 * writers don't touch the state: they send a select or store command, translateState applies it to
 * a deep copy, and emitStateChanged then announces the result.
 */
#include "common/state/translators/StringListTranslator.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace ControllerState;

namespace {

// States shorter than the fixed part are read like the empty state.
bool hasFixedPart(const State& state) {
  return state.size() >= StringListTranslator::MinimumStateSize && state.data();
}

// NaN fails both comparisons and comes out unchanged, so setValue has to refuse it before calling
// this.
float clampListValue(float v) {
  return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// The integer part of x as an index; NaN gives 0 and values beyond the int32 range are limited to it
// (a float-to-int conversion out of range would be undefined).
int integerPart(double x) {
  if (!(x == x))
    return 0;
  if (x >= 2147483647.0)
    return 2147483647;
  if (x <= -2147483648.0)
    return -2147483647 - 1;
  return static_cast<int>(x);
}

// An index one step on, wrapping like the 32-bit field it is stored in.
int32_t stepped(int32_t index, int delta) {
  // The sum is made in unsigned arithmetic because signed overflow is undefined: 2147483647 plus 1
  // gives -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(index) + static_cast<uint32_t>(delta));
}

}  // namespace

// ---- creation and checks --------------------------------------------------------------------------

State StringListTranslator::createInitialStateFromString(int index, int defaultIndex, const QByteArray& text) {
  // The text ends at its first NUL even if the array goes on; a comma found beyond that point is
  // pulled back to this length below.
  const int length = static_cast<int>(qstrnlen(text.constData(), static_cast<uint>(text.size())));
  std::vector<QByteArray> pieces;
  int position = 0;
  // An empty piece between commas counts as an entry, but nothing follows a final comma: "a,,b"
  // gives three entries, "a," gives one and an empty text gives none.
  while (position < length) {
    int comma = text.indexOf(',', position);
    if (comma < 0 || comma > length)
      comma = length;
    pieces.push_back(text.mid(position, comma - position));
    position = comma + 1;
  }
  const int n = static_cast<int>(pieces.size());
  int size = MinimumStateSize + 4 * n;
  for (const QByteArray& piece : pieces)
    size += piece.size() + 1;
  State state(StateType::StringList, size);
  state.write<int32_t>(ChangeKindOffset, 0);
  state.write<int32_t>(LastSourceOffset, 0);
  state.write<int32_t>(CountOffset, n);
  state.write<int32_t>(DefaultIndexOffset, defaultIndex);
  state.write<int32_t>(IndexOffset, index);
  state.write<int32_t>(StoredIndexOffset, 0);
  // Offsets count from the start of the state data. With "Off,On" the first text starts 8 bytes
  // after the start of the table, and the second 4 bytes later, past "Off" and its NUL.
  int textOffset = TextOffsetsOffset + 4 * n;
  for (int i = 0; i < n; ++i) {
    state.write<int32_t>(TextOffsetsOffset + 4 * i, textOffset);
    std::memcpy(state.data() + textOffset, pieces[i].constData(), static_cast<size_t>(pieces[i].size()));
    textOffset += pieces[i].size() + 1;  // the NUL is already there
  }
  return state;
}

// The entries are joined and then split again at commas, so an entry that contains a comma becomes
// two.
State StringListTranslator::createInitialState(int index, int defaultIndex, const QStringList& entries) {
  QByteArray text;
  for (int i = 0; i < entries.size(); ++i) {
    if (i > 0)
      text.append(',');
    text.append(entries[i].toUtf8());
  }
  return createInitialStateFromString(index, defaultIndex, text);
}

bool StringListTranslator::isValidState(const State& state) {
  if (state.type() != StateType::StringList)
    return false;
  // A state of this type without data is valid and reads as a list without entries.
  if (state.size() == 0)
    return true;
  if (!hasFixedPart(state))
    return false;
  // The count is widened to 64 bits so that 4 * n can't overflow: a stored count of 1073741824
  // would give 0 in 32 bits and pass the size test.
  const int64_t n = state.read<int32_t>(CountOffset);
  const int64_t size = state.size();
  // The offset table and the trailing byte must fit.
  if (n < 0 || TextOffsetsOffset + 4 * n + 1 > size)
    return false;
  for (int i = 0; i < n; ++i) {
    const int64_t offset = state.read<int32_t>(TextOffsetsOffset + 4 * i);
    // A text has to start behind the offset table and inside the state, and the next test wants
    // its NUL inside the state too.
    if (offset < TextOffsetsOffset + 4 * n || offset >= size)
      return false;
    if (!std::memchr(state.data() + offset, 0, static_cast<size_t>(size - offset)))
      return false;
  }
  return true;
}

int StringListTranslator::entryCount(const State& list) {
  if (!hasFixedPart(list))
    return 0;
  const int count = list.read<int32_t>(CountOffset);
  const int room = (list.size() - TextOffsetsOffset) / 4;
  // The stored count is limited to the offsets that fit in the state, so loops over the entries
  // stay inside it even if isValidState was not asked.
  return count < 0 ? 0 : (count > room ? room : count);
}

QByteArray StringListTranslator::entryBytes(const State& list, int i) {
  if (i < 0 || i >= entryCount(list))
    return QByteArray();
  const int offset = list.read<int32_t>(TextOffsetsOffset + 4 * i);
  if (offset < 0 || offset >= list.size())
    return QByteArray();
  const char* text = list.data() + offset;
  const void* end = std::memchr(text, 0, static_cast<size_t>(list.size() - offset));
  // A text without a NUL ends at the end of the state.
  const int length = end ? static_cast<int>(static_cast<const char*>(end) - text) : list.size() - offset;
  return QByteArray(text, length);
}

// ---- helpers on a list ------------------------------------------------------------------------------

int StringListTranslator::indexForValue(float v, const State& list) {
  const int n = entryCount(list);
  if (n < 2)
    return 0;
  // Adding 0.5 rounds to the nearest entry: with 5 entries, 0.6 gives 2.4 + 0.5 = 2.9, so index 2.
  // The position is not clamped here; setValue does that first.
  return integerPart(static_cast<float>(n - 1) * v + 0.5f);
}

float StringListTranslator::valueForIndex(int i, const State& list) {
  const int n = entryCount(list);
  if (n < 2)
    return 0.0f;
  // The inverse of indexForValue: index 2 of 5 entries gives 0.5. An index outside the list gives
  // a position outside 0..1, which value() and defaultValue() clamp. The test above also keeps the
  // divisor from being 0.
  return static_cast<float>(i) / static_cast<float>(n - 1);
}

// Compares whole texts byte by byte, so case matters, and the first of several equal entries wins.
int StringListTranslator::findEntry(const char* text, const State& list) {
  if (!text)
    return -1;
  const int n = entryCount(list);
  const size_t length = std::strlen(text);
  for (int i = 0; i < n; ++i) {
    const QByteArray entry = entryBytes(list, i);
    if (static_cast<size_t>(entry.size()) == length && std::memcmp(entry.constData(), text, length) == 0)
      return i;
  }
  return -1;
}

// ---- readers ----------------------------------------------------------------------------------------

State StringListTranslator::listState() {
  const State state = propertyState();
  checkState(state, StateType::StringList);
  return state;
}

int StringListTranslator::index() {
  const State list = listState();
  // -1 marks a state too short to hold an index.
  return hasFixedPart(list) ? list.read<int32_t>(IndexOffset) : -1;
}

int StringListTranslator::numEntries() {
  return entryCount(listState());
}

int StringListTranslator::indexOf(const char* text) {
  const State list = listState();
  // A state without the fixed part gives 0, while a text not found in a whole list gives -1.
  return hasFixedPart(list) ? findEntry(text, list) : 0;
}

QString StringListTranslator::string() {
  const State list = listState();
  // An index outside the list gives an empty text, because entryBytes checks the range.
  return QString::fromUtf8(entryBytes(list, list.read<int32_t>(IndexOffset)));
}

QStringList StringListTranslator::entries() {
  const State list = listState();
  QStringList result;
  const int n = entryCount(list);
  for (int i = 0; i < n; ++i)
    result.append(QString::fromUtf8(entryBytes(list, i)));
  return result;
}

QString StringListTranslator::entriesText() {
  return entries().join(",");
}

bool StringListTranslator::state() {
  const State list = listState();
  return hasFixedPart(list) && list.read<int32_t>(IndexOffset) != 0;
}

// An index stored outside the list (only a foreign 1034 can store one) reads as a position clamped
// to 0..1.
float StringListTranslator::value() {
  const State list = listState();
  return clampListValue(valueForIndex(list.read<int32_t>(IndexOffset), list));
}

float StringListTranslator::defaultValue() {
  const State list = listState();
  return clampListValue(valueForIndex(list.read<int32_t>(DefaultIndexOffset), list));
}

float StringListTranslator::unnormalizedValue() {
  const State list = listState();
  return hasFixedPart(list) ? static_cast<float>(list.read<int32_t>(IndexOffset)) : 0.0f;
}

int StringListTranslator::changeKind() {
  return listState().read<int32_t>(ChangeKindOffset);
}

// ---- writers ----------------------------------------------------------------------------------------

void StringListTranslator::sendSelect(int i, int source, int changeKind) {
  // The layout has to match translateState, which reads the index at 0, the source at 4 and the
  // change kind at 8, and ignores a shorter command.
  State cmd(TranslatorCommand::StringListSelect, 12);
  cmd.write<int32_t>(0, i);
  cmd.write<int32_t>(4, source);
  cmd.write<int32_t>(8, changeKind);
  sendCommand(cmd);
}

void StringListTranslator::setIndex(int i) {
  const State list = listState();
  // An index outside the list is ignored, not moved to the nearest entry as setValue does with a
  // position.
  if (!hasFixedPart(list) || i < 0 || i >= entryCount(list))
    return;
  sendSelect(i, 0, ChangeKind::Keep);
}

void StringListTranslator::setValue(float v, int source, int changeKind) {
  const State list = listState();
  if (!hasFixedPart(list) || std::isnan(v))
    return;
  sendSelect(indexForValue(clampListValue(v), list), source, changeKind);
}

void StringListTranslator::setState(bool on) {
  // On selects the last entry, not entry 1: with three entries the index becomes 2. state() in
  // turn reads any index other than 0 as on.
  setValue(on ? 1.0f : 0.0f, 0, 0);
}

void StringListTranslator::resetToDefault() {
  const State list = listState();
  if (hasFixedPart(list))
    sendSelect(list.read<int32_t>(DefaultIndexOffset), 0, ChangeKind::Reset);
}

void StringListTranslator::storeValue() {
  const State list = listState();
  if (!hasFixedPart(list))
    return;
  State cmd(TranslatorCommand::StringListStore, 4);
  // The command carries the index read here, so applying it stores this index even if the
  // selection has changed in between.
  cmd.write<int32_t>(0, list.read<int32_t>(IndexOffset));
  sendCommand(cmd);
}

void StringListTranslator::recallValue() {
  const State list = listState();
  // A newly created list has stored index 0, so a recall before any store selects the first entry.
  if (hasFixedPart(list))
    sendSelect(list.read<int32_t>(StoredIndexOffset), 0, ChangeKind::Keep);
}

void StringListTranslator::setEditable(bool) {
  emit editableChanged();
}

// Every call moves by one entry; diff is not used. The 0.1 lets a limit given as a position land
// on its entry despite rounding errors.
void StringListTranslator::incValue(float, float limit, float lowLimit, bool roundRobin) {
  const State list = listState();
  if (!hasFixedPart(list))
    return;
  const int n = entryCount(list);
  int next = 0;
  if (n > 1) {
    next = stepped(list.read<int32_t>(IndexOffset), 1);
    // With 4 entries and a limit of 0.3333 the product is 0.9999; adding 0.1 makes the top 1
    // instead of 0. With 5 entries and a limit of 1 the top is 4, so a step from 4 wraps to the
    // entry at lowLimit or stays at 4.
    const int top = integerPart(static_cast<float>(n - 1) * limit + 0.1f);
    if (next > top)
      next = roundRobin ? integerPart(static_cast<float>(n - 1) * lowLimit + 0.1f) : top;
  }
  // The command goes out even when the index stays at its limit; a list with fewer than two
  // entries sends index 0.
  sendSelect(next, 0, ChangeKind::Increased);
}

void StringListTranslator::decValue(float, float limit, float highLimit, bool roundRobin) {
  const State list = listState();
  if (!hasFixedPart(list))
    return;
  const int n = entryCount(list);
  int next = 0;
  if (n > 1) {
    next = stepped(list.read<int32_t>(IndexOffset), -1);
    // Here limit is the lower end. A limit between two entries rounds down: with 5 entries, 0.6
    // gives 2.5, so entry 2 can still be reached.
    const int bottom = integerPart(static_cast<float>(n - 1) * limit + 0.1f);
    if (next < bottom)
      next = roundRobin ? integerPart(static_cast<float>(n - 1) * highLimit + 0.1f) : bottom;
  }
  sendSelect(next, 0, ChangeKind::Decreased);
}

// ---- Translator -----------------------------------------------------------------------------------

State StringListTranslator::translateState(State current, const State& cmd) {
  checkState(current, StateType::StringList);
  const int type = cmd.type();
  if (type == TranslatorCommand::StringListSelect) {
    if (cmd.size() < 12 || !hasFixedPart(current))
      return current;
    // The change goes into a deep copy, so whoever still holds the earlier state doesn't see it
    // altered.
    State next = current.deepCopy();
    next.write<int32_t>(IndexOffset, cmd.read<int32_t>(0));
    const int32_t source = cmd.read<int32_t>(4);
    // Source -1 moves the index but keeps the last source and change kind as they were.
    if (source != -1) {
      next.write<int32_t>(LastSourceOffset, source);
      next.write<int32_t>(ChangeKindOffset, cmd.read<int32_t>(8));
    }
    return next;
  }
  if (type == TranslatorCommand::StringListStore) {
    if (cmd.size() < 4 || !hasFixedPart(current))
      return current;
    State next = current.deepCopy();
    // Storing leaves the selection, source and change kind alone.
    next.write<int32_t>(StoredIndexOffset, cmd.read<int32_t>(0));
    return next;
  }
  return current;
}

// The signals go out without comparing old and new values, so a listener can be told of a change
// when its value is the same.
void StringListTranslator::emitStateChanged() {
  emit valueChanged();
  emit toggled();
  emit stringChanged();
  emit flashChanged();
  Translator::emitStateChanged();
}
