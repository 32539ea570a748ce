/*
 * Reads the monotonic clock as seconds, falling back to a millisecond timer started at
 * construction when that clock cannot be read.
 */
#include "common/state/files/PrecisionTimer.h"

#include <time.h>

namespace {
constexpr int64_t kNanosecondsPerSecond = 1000000000;
}

PrecisionTimer::PrecisionTimer() {
  _clock.start();
  timespec resolution{};
  _hasPerformanceCounter = clock_getres(CLOCK_MONOTONIC, &resolution) == 0;
  _frequency = kNanosecondsPerSecond;
}

double PrecisionTimer::elapsedSeconds() const {
  timespec now{};
  if (_hasPerformanceCounter && clock_gettime(CLOCK_MONOTONIC, &now) == 0) {
    // For example, 3 s and 500000000 ns make 3500000000 ticks, returned as 3.5.
    const int64_t ticks = static_cast<int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
    return static_cast<double>(ticks) / static_cast<double>(_frequency);
  }
  return static_cast<double>(_clock.elapsed()) * 0.001;
}
