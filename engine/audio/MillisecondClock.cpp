#include "engine/audio/MillisecondClock.h"

#include <time.h>

#include <cerrno>
#include <chrono>

namespace Velk {

MillisecondClock MillisecondClock::system() {
  MillisecondClock clock;
  clock.now = [] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
  clock.waitOneMs = [] {
    timespec rest{0, 1000000};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &rest, &rest) == EINTR) {
    }
  };
  return clock;
}

}  // namespace Velk
