#pragma once
// Bounding a hang in a test: the work runs on a thread of its own and must end within a generous
// time-out. A thread that hangs cannot be stopped, so the watchdog prints what hung and ends the
// test program with a failure instead of leaving it to the test runner's far longer time-out.
// A watchdog, not a speed measurement: its time-out is many times what the work needs.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace TestSupport {

inline void withinWatchdog(int timeoutMs, const char* what, const std::function<void()>& work) {
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  std::thread worker([&] {
    work();
    std::lock_guard<std::mutex> guard(lock);
    done = true;
    ended.notify_all();
  });
  std::unique_lock<std::mutex> waiting(lock);
  if (!ended.wait_for(waiting, std::chrono::milliseconds(timeoutMs), [&] { return done; })) {
    std::fprintf(stderr, "Watchdog: %s did not end within %d ms\n", what, timeoutMs);
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
  }
  waiting.unlock();
  worker.join();
}

}  // namespace TestSupport
