#pragma once
// A lock-free ring of stamped MIDI events between one producer and one consumer thread, of a fixed
// size allocated (and touched) in the constructor: the JACK process callback writes what its ports
// received and reads what was sent, without allocating, locking or calling the system.
//
// Threads: write runs on the producer only, peek, copyFront and pop on the consumer only. The
// producer publishes an event's bytes before the write count that makes them visible (release);
// the consumer frees the room before the read count that hands it back (release).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Velk {

class MidiEventRing {
public:
  /// What stands before each event's bytes.
  struct Header {
    uint64_t frame = 0;  // the event's frame time
    uint32_t size = 0;   // bytes that follow
  };
  static constexpr std::size_t kHeaderBytes = sizeof(uint64_t) + sizeof(uint32_t);

  explicit MidiEventRing(std::size_t capacity);
  MidiEventRing(const MidiEventRing&) = delete;
  MidiEventRing& operator=(const MidiEventRing&) = delete;

  /// The largest event the ring can hold when empty.
  std::size_t maxEventBytes() const { return _bytes.size() - kHeaderBytes; }

  /// Producer: appends the event, or returns false (and leaves the ring as it was) when it does
  /// not fit now.
  bool write(uint64_t frame, const uint8_t* data, uint32_t size);

  /// Consumer: the header of the oldest event; false when the ring is empty.
  bool peek(Header& header) const;
  /// Consumer: copies the oldest event's bytes (header.size of them) to out.
  void copyFront(const Header& header, uint8_t* out) const;
  /// Consumer: removes the oldest event.
  void pop(const Header& header);

private:
  void _put(uint64_t at, const void* data, std::size_t size);
  void _get(uint64_t at, void* out, std::size_t size) const;

  std::vector<uint8_t> _bytes;
  std::atomic<uint64_t> _written{0};  // bytes ever written: producer stores (release), consumer loads
  std::atomic<uint64_t> _read{0};     // bytes ever read: consumer stores (release), producer loads
};

}  // namespace Velk
