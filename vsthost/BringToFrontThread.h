#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace Velk {

// A thread that stands by while the effect is being made: its constructor returns once it runs,
// it wakes every 2000 ms (with nothing to do so far), and its destructor ends it and waits for it.
class BringToFrontThread {
public:
  BringToFrontThread();
  ~BringToFrontThread();
  BringToFrontThread(const BringToFrontThread&) = delete;
  BringToFrontThread& operator=(const BringToFrontThread&) = delete;

private:
  void _run();
  void _timeout() {}

  std::mutex _mutex;
  std::condition_variable _changed;
  bool _running = false;  // under _mutex: set by the thread once it runs
  bool _stop = false;     // under _mutex: set by the destructor
  std::thread _thread;
};

}  // namespace Velk
