#include "engine/audio/MillisecondClock.h"

#include <time.h>

#include <cerrno>
#include <chrono>
#include <cmath>

namespace Velk {

MillisecondClock MillisecondClock::system() {
  MillisecondClock clock;
  clock.now = [] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
  // An absolute deadline: a wake-up that comes late does not push the next one later. The
  // standard library's steady_clock is CLOCK_MONOTONIC on Linux, so its milliseconds are the ones
  // now() reads.
  clock.waitUntil = [](double ms) {
    const double seconds = std::floor(ms / 1000.0);
    const timespec deadline{static_cast<time_t>(seconds), static_cast<long>((ms - seconds * 1000.0) * 1e6)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
  };
  return clock;
}

}  // namespace Velk
