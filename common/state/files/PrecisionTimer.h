#pragma once
// The high-resolution clock of the engine timer: seconds on the monotonic clock, for differences
// between two readings.
//
// Threads: any thread may read it; a reading takes no lock and allocates nothing (clock_gettime
// is served by the vDSO).

#include <QElapsedTimer>
#include <cstdint>

class PrecisionTimer {
public:
  /// Starts the fallback clock and asks the system for the monotonic clock's resolution.
  PrecisionTimer();

  /// Seconds from an arbitrary origin (the monotonic clock), or since construction without it.
  double elapsedSeconds() const;
  bool hasPerformanceCounter() const { return _hasPerformanceCounter; }

private:
  bool _hasPerformanceCounter = false;
  QElapsedTimer _clock;    // fallback: milliseconds since construction
  int64_t _frequency = 0;  // counter ticks (nanoseconds) per second
};
