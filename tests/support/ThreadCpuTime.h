#pragma once
// The calling thread's own CPU time: what the code it ran spent itself, which other work on a busy
// machine does not stretch. Tests and benchmarks judge Velk's own work by it.

#include <chrono>

#include <time.h>

namespace TestSupport {

inline std::chrono::nanoseconds threadCpuTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

inline double threadCpuSeconds() {
  return std::chrono::duration<double>(threadCpuTime()).count();
}

}  // namespace TestSupport
