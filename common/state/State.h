#pragma once
// The value of one property: a type code and a block of bytes whose meaning belongs to the
// translator class that the type selects.
//
// Where the bytes live: a state of up to kInlineSize bytes keeps them inside its handle, so making,
// copying and dropping it never touches the heap; every controller-facing record and command fits,
// which is what lets the audio thread change properties. A larger state (assignment records, long
// texts and lists) keeps them in one heap buffer that its copies share, counted atomically, so
// copying it costs no allocation either. Copying a state is therefore always allocation-free and
// takes the whole value, which is what Property's spin-locked copy relies on.
//
// Writing bytes: a write through data() or write() changes this handle's bytes and, for a large
// state, those of every copy. So write only into a state just made (a new one or a deepCopy) that
// no one else holds yet; a change meant for a property's standing state goes through the property
// (Property::patchState), never through a copy of it.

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
inline bool isValue(int32_t type) {
  return type >= FirstValue && type <= LastValue;
}
inline bool isCommand(int32_t type) {
  return type >= FirstCommand && type <= LastCommand;
}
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
  /// Bytes a state holds inside its handle: the largest fixed controller-facing record (the
  /// two-state family's 144 bytes). Larger states share one heap buffer among their copies.
  static constexpr int32_t kInlineSize = 144;

  /// No state: type -1, no bytes.
  State() = default;
  /// A state of the given type with size bytes, all zero.
  State(int32_t type, int32_t size);
  /// A state of the given type holding a copy of the bytes.
  State(int32_t type, const void* bytes, int32_t size);
  State(const State& other);
  State(State&& other) noexcept;
  State& operator=(const State& other);
  State& operator=(State&& other) noexcept;
  ~State();

  int32_t type() const { return _type; }
  int32_t size() const { return _size; }
  bool isNone() const { return _type == StateType::None; }
  /// Whether the bytes live in the handle rather than in a buffer shared with the copies.
  bool isInline() const { return _size <= kInlineSize; }
  /// The size() bytes (never null, also when there are none). See the header comment before writing.
  char* data() const { return isInline() ? _bytes.local : _bytes.shared->bytes; }

  /// A copy whose bytes are its own, whatever the size.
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
  // A large state's bytes: one allocation holds the share count and the bytes.
  struct Buffer {
    std::atomic<int32_t> shares;
    char bytes[1];
  };
  // The bytes of a small state, or the shared buffer of a large one (isInline() tells which).
  union Bytes {
    Buffer* shared;
    alignas(8) char local[kInlineSize];
  };
  static Buffer* _allocate(int32_t size);
  /// Takes other's type, size and bytes (sharing a large state's buffer); this state holds none.
  void _take(const State& other);
  /// Lets go of a shared buffer; the last holder frees it.
  void _drop();

  int32_t _type = StateType::None;
  int32_t _size = 0;
  // Mutable like the shared buffer always was: write() and data() work through const handles.
  mutable Bytes _bytes;
};
