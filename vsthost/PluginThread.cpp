#include "vsthost/PluginThread.h"

#include "vsthost/Plugin.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

namespace Velk {

namespace {

// The audio cycle should not wait behind ordinary threads. Real-time scheduling needs a right the
// user may not have; without it the thread keeps its normal priority, and nobody needs to know.
void raiseToRealTime() {
  sched_param parameters{};
  parameters.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters);
}

}  // namespace

PluginThread::~PluginThread() {
  requestStop();
  join();
}

void PluginThread::start() {
  if (!_thread.joinable())
    _thread = std::thread([this] { _run(); });
}

void PluginThread::join() {
  if (_thread.joinable())
    _thread.join();
}

void PluginThread::_run() {
  raiseToRealTime();
  const timespec idlePause{0, 200000};  // 0.2 ms between handshake cycles
  while (!isStopRequested()) {
    if (!_plugin->exchange())
      nanosleep(&idlePause, nullptr);
  }
}

}  // namespace Velk
