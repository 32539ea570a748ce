/*
 * Uses one mutex and condition for both directions: the constructor waits for `_running`, the loop
 * for `_stop`.
 */
#include "vsthost/BringToFrontThread.h"

#include <chrono>

namespace Velk {

BringToFrontThread::BringToFrontThread() : _thread([this] { _run(); }) {
  std::unique_lock<std::mutex> lock(_mutex);
  _changed.wait(lock, [this] { return _running; });
}

BringToFrontThread::~BringToFrontThread() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _stop = true;
  }
  _changed.notify_all();
  _thread.join();
}

void BringToFrontThread::_run() {
  std::unique_lock<std::mutex> lock(_mutex);
  _running = true;
  _changed.notify_all();
  while (!_stop) {
    // The predicate makes a spurious wake-up wait on; `_timeout` runs with the mutex held.
    if (!_changed.wait_for(lock, std::chrono::milliseconds(2000), [this] { return _stop; }))
      _timeout();
  }
}

}  // namespace Velk
