#pragma once

#include "platform/rewire/PortLayout.h"

#include <atomic>
#include <cstdint>

namespace Velk {

// One direction of one pipe: a view of a single-producer single-consumer ring of length-prefixed
// messages in a port's shared memory (see RingControl for who writes which counter). A message
// takes a 2-byte little-endian length and its bytes, wrapping at the end of the ring, so "fits" is
// exact: a message fits when its size + 2 is at most the free bytes.
//
// The peer process can write anything into the shared bytes, so nothing read from them is
// trusted: a counter that, when read, claims more than the capacity, or a length longer than what
// was written, answers kRWPortCorrupt, and every copy stays inside the ring. A peer that lies about
// its own progress can only spoil the messages it receives itself.
//
// Each end keeps, in this process, the last value it read of the other end's counter, and reads the
// shared counter again only when that old value says "full" (producer) or "empty" (consumer). The
// other end only ever moves its counter forward, so an old value can only understate the room or
// the waiting bytes, and the answers stay exact while the two processes rarely touch one cache line.
//
// No call locks, allocates or makes a system call; the audio thread may produce or consume.
class PipeRing {
public:
  static constexpr std::uint32_t kLengthSize = 2;

  PipeRing() = default;
  PipeRing(const PipeRing&) = delete;
  PipeRing& operator=(const PipeRing&) = delete;

  // Points the view at a ring in shared memory.
  void bind(RingControl* control, std::uint8_t* bytes, std::uint32_t capacity);

  // Producer: kRWOK when `size` bytes fit now, kRWPipeFull, kRWMessageTooLarge or kRWPortCorrupt.
  std::int32_t fits(std::int32_t size) const;
  // Producer: appends one message; the same results as fits.
  std::int32_t write(const void* data, std::int32_t size);
  // Consumer: takes the next message into `buffer` (room for kRWMaxMessageSize bytes).
  std::int32_t read(std::uint16_t* size, void* buffer);
  // Consumer: bytes waiting, lengths included.
  std::int32_t waitingBytes(std::uint32_t* bytes) const;
  // Consumer: drops every waiting message.
  void discardWaiting();

private:
  // The producer's view of the tail, refreshed when it shows too little room.
  std::uint64_t _tailFor(std::uint64_t head, std::uint64_t needed) const;
  // The consumer's view of the head, refreshed when it shows nothing waiting.
  std::uint64_t _head(std::uint64_t tail) const;
  void _copyIn(std::uint64_t position, const void* source, std::uint32_t size);
  void _copyOut(std::uint64_t position, void* destination, std::uint32_t size) const;

  RingControl* _control = nullptr;
  std::uint8_t* _bytes = nullptr;
  std::uint32_t _capacity = 0;
  // Last values read of the other end's counter. Local to this process; atomic only because a
  // careless caller may ask "fits" on one thread while another sends.
  mutable std::atomic<std::uint64_t> _knownTail{0};  // producer's
  mutable std::atomic<std::uint64_t> _knownHead{0};  // consumer's
};

}  // namespace Velk
