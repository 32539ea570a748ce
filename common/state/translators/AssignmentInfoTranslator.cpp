/*
 * Packs one assignment-list entry into a flat record, a header followed by the path's UTF-8 bytes
 * and a NUL, and reads it back field by field. The builder and the readers share one set of header
 * offsets. Both isValidState() and path() rest on pathLength(), so they agree on which records are
 * usable. The readers ask for the property's state on each call and keep nothing between calls.
 */
#include "common/state/translators/AssignmentInfoTranslator.h"

#include <cstring>

#include "common/state/translators/AssignmentRecords.h"

namespace {
using AssignmentRecord::InfoHeader;
constexpr int kHeaderSize = sizeof(InfoHeader);
constexpr int kDevice = offsetof(InfoHeader, device);
constexpr int kType = offsetof(InfoHeader, type);
constexpr int kFlags = offsetof(InfoHeader, flags);
constexpr int kAssignment = offsetof(InfoHeader, assignment);
constexpr int kLength = offsetof(InfoHeader, length);

// The announced path length when it fits the record (with its NUL), else -1.
int pathLength(const State& state) {
  // The + 1 is the NUL: even an empty path needs 17 bytes, and a shorter record is refused before
  // its length field is read.
  if (state.size() < kHeaderSize + 1)
    return -1;
  const int length = state.read<int32_t>(kLength);
  // Subtracting from the record size, not adding to the announced length, keeps a huge length from
  // overflowing. A 20-byte record leaves room for 3 path bytes, so 3 passes and 4 gives -1.
  return length >= 0 && length <= state.size() - kHeaderSize - 1 ? length : -1;
}
}  // namespace

State AssignmentInfoTranslator::makeAssignmentInfoState(const QString& path, int assignment, uint8_t device,
                                                        uint8_t type, int flags) {
  const QByteArray utf8 = path.toUtf8();
  State state(StateType::AssignmentInfo, kHeaderSize + utf8.size() + 1);
  state.write<uint8_t>(kDevice, device);
  state.write<uint8_t>(kType, type);
  state.write<int32_t>(kFlags, flags);
  state.write<int32_t>(kAssignment, assignment);
  // Counts bytes, not characters: "é" adds 2.
  state.write<int32_t>(kLength, utf8.size());
  std::memcpy(state.data() + kHeaderSize, utf8.constData(), static_cast<size_t>(utf8.size()));
  return state;
}

bool AssignmentInfoTranslator::isValidState(const State& state) {
  return pathLength(state) >= 0;
}

QString AssignmentInfoTranslator::path() {
  const State state = propertyState();
  const int length = pathLength(state);
  return length > 0 ? QString::fromUtf8(state.data() + kHeaderSize, length) : QString();
}

QString AssignmentInfoTranslator::pathToAssignment() {
  const State state = propertyState();
  return QString("/Engine/Device%1/Assignment%2")
      .arg(static_cast<int>(state.read<uint8_t>(kDevice)))
      .arg(state.read<int32_t>(kAssignment));
}

int AssignmentInfoTranslator::type() {
  return propertyState().read<uint8_t>(kType);
}

int AssignmentInfoTranslator::flags() {
  return propertyState().read<int32_t>(kFlags);
}

void AssignmentInfoTranslator::emitStateChanged() {
  emit changed();
  Translator::emitStateChanged();
}
