#pragma once
// How the audio thread hands its per-block clock reports to the clock sender thread: a fixed ring of
// plain records, one producer (the audio thread) and one consumer (the sender thread). Neither side
// waits, locks or allocates; a full ring refuses the report.

#include <array>
#include <atomic>
#include <cstddef>

namespace Velk {

/// What one audio-thread step of the sequencer saw.
struct ClockReport {
  enum class Kind { Advance, Block };
  Kind kind = Kind::Block;
  double time = 0.0;  // clock time of the step (ms)
  // Advance: the free-running phase before and after the step.
  double oldPhase = 0.0;
  double newPhase = 0.0;
  // Block: the Device's master report.
  int masterDeck = -1;
  double tempo = -1.0;
  double phase = 0.0;
  double blockSeconds = 0.0;
  double nextBeatBpm = -1.0;
  double msToNextBeat = -1.0;
  bool scratching = false;
};

class ClockReportQueue {
public:
  /// Reports that can wait at once: several seconds of blocks at any block size.
  static constexpr size_t kCapacity = 1024;

  /// Producer: false when the ring is full.
  bool push(const ClockReport& report) {
    const size_t tail = _tail.load(std::memory_order_relaxed);
    if (tail - _head.load(std::memory_order_acquire) == kCapacity)
      return false;
    _slots[tail % kCapacity] = report;
    _tail.store(tail + 1, std::memory_order_release);
    return true;
  }

  /// Consumer: false when the ring is empty.
  bool pop(ClockReport& report) {
    const size_t head = _head.load(std::memory_order_relaxed);
    if (head == _tail.load(std::memory_order_acquire))
      return false;
    report = _slots[head % kCapacity];
    _head.store(head + 1, std::memory_order_release);
    return true;
  }

private:
  std::array<ClockReport, kCapacity> _slots{};
  // _tail: written by the producer (release), read by the consumer (acquire). _head: written by the
  // consumer (release), read by the producer (acquire). Each side owns the slots between them.
  alignas(64) std::atomic<size_t> _tail{0};
  alignas(64) std::atomic<size_t> _head{0};
};

}  // namespace Velk
