#pragma once
// The value of one property: a type code and a block of bytes whose meaning belongs to the
// translator class that the type selects. Copies share one byte buffer (atomically counted), so
// passing a State around costs no allocation.

#include <atomic>
#include <cstdint>
#include <cstring>

/// Type codes of State: 0 to 19 select a translator class, the rest are bookkeeping and commands.
namespace StateType {
enum : int32_t {
  None = -1,
  FilterCounts = -10,
  NormalizedFloat = 0,
  TwoState = 1,
  ActionHold = 2,
  ActionTrigger = 3,
  StringList = 4,
  ChildList = 5,
  DeltaAction = 6,
  String = 7,
  Ping = 8,
  Integer = 9,
  BiLinear = 10,
  Time = 11,
  Meter = 12,
  Double = 13,
  ByteArray = 14,
  Assignment = 15,
  MIDIInputAssignment = 16,
  MIDIOutputAssignment = 17,
  KeyInputAssignment = 18,
  AssignmentInfo = 19,
  FirstValue = 0,
  LastValue = 19,
  FilterCountDelta = 4001,
  FirstCommand = 1001,
  LastCommand = 1099,
};
inline bool isValue(int32_t type) { return type >= FirstValue && type <= LastValue; }
inline bool isCommand(int32_t type) { return type >= FirstCommand && type <= LastCommand; }
}  // namespace StateType

/// Translator command numbers, carried as the type of a command State.
namespace TranslatorCommand {
enum : int32_t {
  IntegerStep = 1012,
  ChildListAdd = 1032,
  ChildListRemove = 1033,
  Ping = 1099,
};
}

class State {
public:
  /// No state: type -1, no bytes.
  State() = default;
  /// A state of the given type with a fresh, zero-filled buffer of size bytes.
  State(int32_t type, int32_t size);
  /// A state of the given type with a fresh buffer holding a copy of the bytes.
  State(int32_t type, const void* bytes, int32_t size);
  State(const State& other);
  State(State&& other) noexcept;
  State& operator=(const State& other);
  State& operator=(State&& other) noexcept;
  ~State();

  int32_t type() const { return _type; }
  int32_t size() const { return _size; }
  bool isNone() const { return _type == StateType::None; }
  /// The bytes, shared by every copy of this state: writing them changes every copy.
  char* data() const { return _data ? _data->bytes : nullptr; }

  /// A copy with its own buffer.
  State deepCopy() const;

  /// Little-endian field access inside the payload; out-of-range reads give 0 and writes are ignored.
  template <class T>
  T read(int offset) const {
    T value{};
    if (offset >= 0 && static_cast<int64_t>(offset) + static_cast<int64_t>(sizeof(T)) <= _size)
      std::memcpy(&value, data() + offset, sizeof(T));
    return value;
  }
  template <class T>
  void write(int offset, T value) const {
    if (offset >= 0 && static_cast<int64_t>(offset) + static_cast<int64_t>(sizeof(T)) <= _size)
      std::memcpy(data() + offset, &value, sizeof(T));
  }

  /// Whether both states hold the same type and the same bytes.
  bool sameContent(const State& other) const;

private:
  // One allocation holds the share count and the bytes.
  struct Buffer {
    std::atomic<int32_t> shares;
    char bytes[1];
  };
  static Buffer* _allocate(int32_t size);
  void _drop();

  int32_t _type = StateType::None;
  int32_t _size = 0;
  Buffer* _data = nullptr;
};
