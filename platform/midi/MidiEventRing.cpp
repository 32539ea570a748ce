/*
 * Stores each event as a 12-byte header and its data, back to back in a circular buffer. The two
 * counters only grow and become buffer positions in _put and _get, which split a copy that crosses
 * the end. The consumer calls peek, then copyFront if it wants the bytes, then pop with the same
 * header.
 */
#include "platform/midi/MidiEventRing.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace Velk {

MidiEventRing::MidiEventRing(std::size_t capacity) : _bytes(capacity, 0) {
  assert(capacity > kHeaderBytes);
  assert(_written.is_lock_free() && _read.is_lock_free());
}

bool MidiEventRing::write(uint64_t frame, const uint8_t* data, uint32_t size) {
  const uint64_t written = _written.load(std::memory_order_relaxed);
  const uint64_t read = _read.load(std::memory_order_acquire);
  // The difference of the counts is the bytes in use: with a capacity of 100, written 250 and read
  // 180, 70 are used and 30 free, room for 18 bytes of data after the header.
  const std::size_t free = _bytes.size() - std::size_t(written - read);
  if (kHeaderBytes + size > free)
    return false;
  _put(written, &frame, sizeof frame);
  _put(written + sizeof frame, &size, sizeof size);
  _put(written + kHeaderBytes, data, size);
  // One store after all three copies, so the consumer sees a whole event or none.
  _written.store(written + kHeaderBytes + size, std::memory_order_release);
  return true;
}

bool MidiEventRing::peek(Header& header) const {
  const uint64_t read = _read.load(std::memory_order_relaxed);
  if (_written.load(std::memory_order_acquire) == read)
    return false;
  _get(read, &header.frame, sizeof header.frame);
  _get(read + sizeof header.frame, &header.size, sizeof header.size);
  return true;
}

void MidiEventRing::copyFront(const Header& header, uint8_t* out) const {
  _get(_read.load(std::memory_order_relaxed) + kHeaderBytes, out, header.size);
}

void MidiEventRing::pop(const Header& header) {
  _read.store(_read.load(std::memory_order_relaxed) + kHeaderBytes + header.size, std::memory_order_release);
}

void MidiEventRing::_put(uint64_t at, const void* data, std::size_t size) {
  const std::size_t start = std::size_t(at % _bytes.size());
  // Bytes that fit before the end; the rest goes to the front. With capacity 16, at 26 and size 8,
  // start is 10, 6 bytes go there and 2 to position 0.
  const std::size_t first = std::min(size, _bytes.size() - start);
  std::memcpy(_bytes.data() + start, data, first);
  std::memcpy(_bytes.data(), static_cast<const uint8_t*>(data) + first, size - first);
}

void MidiEventRing::_get(uint64_t at, void* out, std::size_t size) const {
  const std::size_t start = std::size_t(at % _bytes.size());
  const std::size_t first = std::min(size, _bytes.size() - start);
  std::memcpy(out, _bytes.data() + start, first);
  std::memcpy(static_cast<uint8_t*>(out) + first, _bytes.data(), size - first);
}

}  // namespace Velk
