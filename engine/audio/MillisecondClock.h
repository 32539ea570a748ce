#pragma once
// The time source of the beat clock: a monotonic millisecond counter with sub-millisecond resolution
// and the clock sender's 1 ms wait. Tests replace both with a clock they step themselves.
//
// Threads: now is called on every thread of the beat clock, the audio thread included, so it must
// neither lock nor allocate; waitOneMs only on the clock sender thread.

#include <functional>

namespace Velk {

struct MillisecondClock {
  std::function<double()> now;
  std::function<void()> waitOneMs;

  /// steady_clock and clock_nanosleep.
  static MillisecondClock system();
};

}  // namespace Velk
