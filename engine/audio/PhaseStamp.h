#pragma once
// The beat clock's bar phase together with the clock time it was set at, held in one atomic word, so
// that each thread that sets the phase (the audio thread, the clock sender thread, the MIDI input
// thread) does so with a compare-and-swap, without a lock, and every reader sees a phase with its own
// time. The word holds the phase in 1/2^24 bar (0.12 us at 120 BPM) and the time in 1/128 ms counted
// from the clock's epoch, for 99 days.

#include <atomic>
#include <cmath>
#include <cstdint>

namespace Velk {

class PhaseStamp {
public:
  struct Value {
    double phase;
    double time;
  };
  enum class Change { None, Set, SetWithEarlierTime };

  /// Phase 0 at time epochMs.
  explicit PhaseStamp(double epochMs) : _epoch(epochMs) {}

  Value load() const {
    const uint64_t word = _word.load(std::memory_order_acquire);
    return {static_cast<double>(word & kPhaseMask) / kPhaseUnits,
            _epoch + static_cast<double>(word >> kPhaseBits) / kTimeUnitsPerMs};
  }

  /// Sets a phase in [0, 1) stamped time, when it differs from the stored one. The stored time only
  /// moves forward: an earlier time leaves it (and says so).
  Change set(double phase, double time) {
    const uint64_t newPhase = static_cast<uint64_t>(std::llround(phase * kPhaseUnits)) & kPhaseMask;
    const double units = std::round((time - _epoch) * kTimeUnitsPerMs);
    const uint64_t newTime = units <= 0.0 ? 0 : units >= kTimeMax ? kTimeMax : static_cast<uint64_t>(units);
    uint64_t word = _word.load(std::memory_order_relaxed);
    for (;;) {
      if ((word & kPhaseMask) == newPhase)
        return Change::None;
      const uint64_t oldTime = word >> kPhaseBits;
      const uint64_t stamp = newTime > oldTime ? newTime : oldTime;
      if (_word.compare_exchange_weak(word, (stamp << kPhaseBits) | newPhase, std::memory_order_acq_rel,
                                      std::memory_order_relaxed))
        return newTime < oldTime ? Change::SetWithEarlierTime : Change::Set;
    }
  }

private:
  static constexpr int kPhaseBits = 24;
  static constexpr uint64_t kPhaseMask = (uint64_t(1) << kPhaseBits) - 1;
  static constexpr double kPhaseUnits = double(uint64_t(1) << kPhaseBits);
  static constexpr double kTimeUnitsPerMs = 128.0;
  static constexpr uint64_t kTimeMax = (uint64_t(1) << (64 - kPhaseBits)) - 1;

  const double _epoch;
  // Any thread sets it (compare-and-swap, acq_rel) and reads it (acquire).
  std::atomic<uint64_t> _word{0};
};

}  // namespace Velk
