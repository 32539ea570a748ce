/*
 * Manages the bytes behind State handles: small ones are copied with the handle, larger ones sit
 * in a malloc buffer with a share count. The size alone decides which form applies, so _size has
 * to be set before data() or _bytes is used.
 */
#include "common/state/State.h"

#include <cstdlib>
#include <new>

State::Buffer* State::_allocate(int32_t size) {
  void* memory = std::malloc(sizeof(Buffer) + static_cast<size_t>(size));
  if (!memory)
    throw std::bad_alloc();
  Buffer* buffer = static_cast<Buffer*>(memory);
  // malloc constructs nothing, so the counter is built in place, at 1 for the handle that asked
  // for the buffer.
  new (&buffer->shares) std::atomic<int32_t>(1);
  return buffer;
}

State::State(int32_t type, int32_t size) : _type(type), _size(size > 0 ? size : 0) {
  // 144 bytes still fit in the handle; 145 need a buffer.
  if (!isInline())
    _bytes.shared = _allocate(_size);
  std::memset(data(), 0, static_cast<size_t>(_size));
}

State::State(int32_t type, const void* bytes, int32_t size) : State(type, size) {
  if (_size > 0 && bytes)
    std::memcpy(data(), bytes, static_cast<size_t>(_size));
}

// Leaves the share count alone: a copy raises it beforehand, and a move empties the source
// afterwards.
void State::_take(const State& other) {
  _type = other._type;
  _size = other._size;
  if (!isInline())
    _bytes.shared = other._bytes.shared;
  else if (_size > 0)
    std::memcpy(_bytes.local, other._bytes.local, static_cast<size_t>(_size));
}

State::State(const State& other) {
  if (!other.isInline())
    other._bytes.shared->shares.fetch_add(1, std::memory_order_relaxed);
  _take(other);
}

State::State(State&& other) noexcept {
  _take(other);
  other._type = StateType::None;
  // Size 0 makes the source inline, so its destructor does not drop the share that moved here.
  other._size = 0;
}

State& State::operator=(const State& other) {
  if (this == &other)
    return *this;
  if (!other.isInline())
    other._bytes.shared->shares.fetch_add(1, std::memory_order_relaxed);
  _drop();
  _take(other);
  return *this;
}

State& State::operator=(State&& other) noexcept {
  if (this != &other) {
    _drop();
    _take(other);
    other._type = StateType::None;
    other._size = 0;
  }
  return *this;
}

State::~State() {
  _drop();
}

void State::_drop() {
  if (!isInline() && _bytes.shared->shares.fetch_sub(1, std::memory_order_acq_rel) == 1)
    std::free(_bytes.shared);
  _size = 0;
}

State State::deepCopy() const {
  return State(_type, data(), _size);
}

bool State::sameContent(const State& other) const {
  if (_type != other._type || _size != other._size)
    return false;
  return _size == 0 || std::memcmp(data(), other.data(), static_cast<size_t>(_size)) == 0;
}
