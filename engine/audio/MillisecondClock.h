#pragma once
// The time source of the beat clock: a monotonic millisecond counter with sub-millisecond resolution
// and the clock sender's wait for a time on it. Tests replace both with a clock they step themselves.
//
// Threads: now is called on every thread of the beat clock, the audio thread included, so it must
// neither lock nor allocate; waitUntil only on the clock sender thread.

#include <functional>

namespace Velk {

struct MillisecondClock {
  std::function<double()> now;
  /// Returns once now() reads ms or later (at once when it does already).
  std::function<void(double ms)> waitUntil;

  /// steady_clock and clock_nanosleep to an absolute time of the same clock.
  static MillisecondClock system();
};

}  // namespace Velk
