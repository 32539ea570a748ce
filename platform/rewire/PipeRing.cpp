/*
 * Moves length-prefixed messages through a byte ring shared by one writer and one reader. Sending
 * checks the room, copies length and payload in at the head, and only then publishes the new head;
 * receiving checks the stored length, copies out from the tail, then publishes the new tail.
 * Positions are running 64-bit counts that become ring offsets only inside the two copy helpers.
 * bind must come first, as it supplies the counters, bytes and capacity.
 */
#include "platform/rewire/PipeRing.h"

#include <cstring>

namespace Velk {

void PipeRing::bind(RingControl* control, std::uint8_t* bytes, std::uint32_t capacity) {
  _control = control;
  _bytes = bytes;
  _capacity = capacity;
  _knownTail.store(control->tail.load(std::memory_order_acquire), std::memory_order_relaxed);
  _knownHead.store(control->head.load(std::memory_order_acquire), std::memory_order_relaxed);
}

std::uint64_t PipeRing::_tailFor(std::uint64_t head, std::uint64_t needed) const {
  std::uint64_t tail = _knownTail.load(std::memory_order_relaxed);
  // The first test also keeps the subtraction in the second from wrapping. With capacity 16, head
  // 40 and a remembered tail of 30, 6 bytes are free: a need of 6 keeps the old tail, a need of 7
  // reloads it.
  if (head - tail > _capacity || needed > _capacity - (head - tail)) {
    // Acquire: the consumer has copied out every byte before the tail it published.
    tail = _control->tail.load(std::memory_order_acquire);
    _knownTail.store(tail, std::memory_order_relaxed);
  }
  return tail;
}

std::uint64_t PipeRing::_head(std::uint64_t tail) const {
  std::uint64_t head = _knownHead.load(std::memory_order_relaxed);
  if (head == tail || head - tail > _capacity) {
    // Acquire: the producer wrote every byte before the head it published.
    head = _control->head.load(std::memory_order_acquire);
    _knownHead.store(head, std::memory_order_relaxed);
  }
  return head;
}

std::int32_t PipeRing::fits(std::int32_t size) const {
  if (size < 0)
    return kRWInvalidArgument;
  const std::uint64_t needed = kLengthSize + std::uint64_t(size);
  if (size > kRWMaxMessageSize || needed > _capacity)
    return kRWMessageTooLarge;
  const std::uint64_t head = _control->head.load(std::memory_order_relaxed);
  const std::uint64_t used = head - _tailFor(head, needed);
  // A count above the capacity even after the reload means the counters contradict each other;
  // leaving here also keeps the next subtraction from wrapping.
  if (used > _capacity)
    return kRWPortCorrupt;
  return needed <= _capacity - used ? kRWOK : kRWPipeFull;
}

std::int32_t PipeRing::write(const void* data, std::int32_t size) {
  const std::int32_t fit = fits(size);
  if (fit != kRWOK)
    return fit;
  if (size > 0 && data == nullptr)
    return kRWInvalidArgument;
  const std::uint64_t head = _control->head.load(std::memory_order_relaxed);
  // The size limit in fits keeps size >> 8 within one byte: 300 is stored as 44, then 1.
  const std::uint8_t length[kLengthSize] = {std::uint8_t(size & 0xFF), std::uint8_t(size >> 8)};
  _copyIn(head, length, kLengthSize);
  _copyIn(head + kLengthSize, data, std::uint32_t(size));
  _control->head.store(head + kLengthSize + std::uint32_t(size), std::memory_order_release);
  return kRWOK;
}

std::int32_t PipeRing::read(std::uint16_t* size, void* buffer) {
  const std::uint64_t tail = _control->tail.load(std::memory_order_relaxed);
  const std::uint64_t head = _head(tail);
  if (head == tail)
    return kRWNoMoreMessages;
  const std::uint64_t used = head - tail;
  if (used > _capacity || used < kLengthSize)
    return kRWPortCorrupt;
  std::uint8_t length[kLengthSize];
  _copyOut(tail, length, kLengthSize);
  const std::uint32_t messageSize = length[0] | std::uint32_t(length[1]) << 8;
  // used is at most the capacity here, so this check also bounds the payload copy.
  if (kLengthSize + messageSize > used)
    return kRWPortCorrupt;
  _copyOut(tail + kLengthSize, buffer, messageSize);
  _control->tail.store(tail + kLengthSize + messageSize, std::memory_order_release);
  *size = std::uint16_t(messageSize);
  return kRWOK;
}

std::int32_t PipeRing::waitingBytes(std::uint32_t* bytes) const {
  const std::uint64_t tail = _control->tail.load(std::memory_order_relaxed);
  const std::uint64_t head = _control->head.load(std::memory_order_acquire);
  // Lets a following read find these messages without loading the shared head again.
  _knownHead.store(head, std::memory_order_relaxed);
  const std::uint64_t used = head - tail;
  if (used > _capacity)
    return kRWPortCorrupt;
  *bytes = std::uint32_t(used);
  return kRWOK;
}

void PipeRing::discardWaiting() {
  const std::uint64_t head = _control->head.load(std::memory_order_acquire);
  _knownHead.store(head, std::memory_order_relaxed);
  _control->tail.store(head, std::memory_order_release);
}

void PipeRing::_copyIn(std::uint64_t position, const void* source, std::uint32_t size) {
  // An empty message may come with a null pointer, which must not reach memcpy.
  if (size == 0)
    return;
  const auto offset = std::uint32_t(position % _capacity);
  // With capacity 10, position 27 and size 5, the offset is 7: 3 bytes go up to the end and 2 to
  // the start. Without a wrap the second memcpy copies nothing.
  const std::uint32_t first = size < _capacity - offset ? size : _capacity - offset;
  std::memcpy(_bytes + offset, source, first);
  std::memcpy(_bytes, static_cast<const std::uint8_t*>(source) + first, size - first);
}

void PipeRing::_copyOut(std::uint64_t position, void* destination, std::uint32_t size) const {
  if (size == 0)
    return;
  const auto offset = std::uint32_t(position % _capacity);
  const std::uint32_t first = size < _capacity - offset ? size : _capacity - offset;
  std::memcpy(destination, _bytes + offset, first);
  std::memcpy(static_cast<std::uint8_t*>(destination) + first, _bytes, size - first);
}

}  // namespace Velk
