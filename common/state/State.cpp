#include "common/state/State.h"

#include <cstdlib>
#include <new>

State::Buffer* State::_allocate(int32_t size) {
  void* memory = std::malloc(sizeof(Buffer) + static_cast<size_t>(size > 0 ? size : 0));
  if (!memory)
    throw std::bad_alloc();
  Buffer* buffer = static_cast<Buffer*>(memory);
  new (&buffer->shares) std::atomic<int32_t>(1);
  return buffer;
}

State::State(int32_t type, int32_t size) : _type(type), _size(size > 0 ? size : 0), _data(_allocate(size)) {
  std::memset(_data->bytes, 0, static_cast<size_t>(_size));
}

State::State(int32_t type, const void* bytes, int32_t size) : State(type, size) {
  if (_size > 0 && bytes)
    std::memcpy(_data->bytes, bytes, static_cast<size_t>(_size));
}

State::State(const State& other) : _type(other._type), _size(other._size), _data(other._data) {
  if (_data)
    _data->shares.fetch_add(1, std::memory_order_relaxed);
}

State::State(State&& other) noexcept : _type(other._type), _size(other._size), _data(other._data) {
  other._type = StateType::None;
  other._size = 0;
  other._data = nullptr;
}

State& State::operator=(const State& other) {
  if (other._data)
    other._data->shares.fetch_add(1, std::memory_order_relaxed);
  _drop();
  _type = other._type;
  _size = other._size;
  _data = other._data;
  return *this;
}

State& State::operator=(State&& other) noexcept {
  if (this != &other) {
    _drop();
    _type = other._type;
    _size = other._size;
    _data = other._data;
    other._type = StateType::None;
    other._size = 0;
    other._data = nullptr;
  }
  return *this;
}

State::~State() { _drop(); }

void State::_drop() {
  if (_data && _data->shares.fetch_sub(1, std::memory_order_acq_rel) == 1)
    std::free(_data);
  _data = nullptr;
}

State State::deepCopy() const {
  if (!_data)
    return State(_type, 0);
  return State(_type, _data->bytes, _size);
}

bool State::sameContent(const State& other) const {
  if (_type != other._type || _size != other._size)
    return false;
  return _size == 0 || std::memcmp(data(), other.data(), static_cast<size_t>(_size)) == 0;
}
