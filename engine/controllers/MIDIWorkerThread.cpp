#include "engine/controllers/MIDIWorkerThread.h"

#include <pthread.h>
#include <algorithm>
#include <chrono>
#include <ctime>

#include "engine/controllers/MIDIInputBuffer.h"

MIDIWorkerThread::MIDIWorkerThread(MIDIWorkerThreadListener& listener) : _listener(listener) {}

MIDIWorkerThread::~MIDIWorkerThread() {
  requestStop();
  wait();
}

void MIDIWorkerThread::start() {
  std::lock_guard<std::mutex> guard(_lock);
  if (_started)
    return;
  _started = true;
  _thread = std::thread([this] {
    run();
    // The last step, under the lock: whoever sees _ended sees everything the thread did.
    std::lock_guard<std::mutex> ended(_lock);
    _ended = true;
    _endedChanged.notify_all();
  });
  pthread_setname_np(_thread.native_handle(), "MIDIWorkerThrea");
}

bool MIDIWorkerThread::wait(unsigned long ms) {
  std::unique_lock<std::mutex> lock(_lock);
  const auto ended = [&] { return _ended || !_started; };
  if (ms == ULONG_MAX)
    _endedChanged.wait(lock, ended);
  else if (!_endedChanged.wait_for(lock, std::chrono::milliseconds(ms), ended))
    return false;
  if (_thread.joinable()) {
    lock.unlock();
    _thread.join();  // it has ended: this returns at once
  }
  return true;
}

bool MIDIWorkerThread::isRunning() const {
  std::lock_guard<std::mutex> guard(_lock);
  return _started && !_ended;
}

void MIDIWorkerThread::wakeUp() {
  _pending.fetch_add(1, std::memory_order_acq_rel);
  std::lock_guard<std::mutex> guard(_lock);
  _wakeUp.notify_all();
}

void MIDIWorkerThread::requestStop() {
  std::lock_guard<std::mutex> guard(_lock);
  _stopRequested = true;
  _wakeUp.notify_all();
}

void MIDIWorkerThread::wakeForService() {
  std::lock_guard<std::mutex> guard(_lock);
  _wakeUp.notify_all();
}

int MIDIWorkerThread::_service(std::unique_lock<std::mutex>& lock) {
  // The next call is due that long after this one began, not after it ended: the listener's own
  // time (a lock the engine thread holds, the sends) never stretches its period.
  _serviceBegan = std::chrono::steady_clock::now();
  lock.unlock();
  const int serviceMs = _listener.serviceBetweenPasses();
  lock.lock();
  return serviceMs;
}

void MIDIWorkerThread::_noteWake(bool notified, std::chrono::steady_clock::time_point deadline) {
  const auto now = std::chrono::steady_clock::now();
  const auto late = notified ? std::chrono::nanoseconds(0) : std::max(std::chrono::nanoseconds(0), now - deadline);
  timespec cpu{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
  _serviceWakeLateNs.store(late.count(), std::memory_order_relaxed);
  _serviceWokeAtNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count(),
                         std::memory_order_relaxed);
  _serviceWakeCpuNs.store(int64_t(cpu.tv_sec) * 1000000000 + cpu.tv_nsec, std::memory_order_relaxed);
}

void MIDIWorkerThread::run() {
  std::unique_lock<std::mutex> lock(_lock);
  int serviceMs = _service(lock);
  for (;;) {
    // The test of pending and of the stop request and the wait are one step under the lock:
    // wakeUp notifies under the same lock, so its wake-up cannot fall between them. Any wake-up
    // that brings no message serves the listener's work.
    while (!_stopRequested && _pending.load(std::memory_order_acquire) == 0) {
      beforeWait();
      const auto deadline = serviceMs > 0 ? _serviceBegan + std::chrono::milliseconds(std::min(serviceMs, kWaitMs))
                                          : std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
      const bool notified = _wakeUp.wait_until(lock, deadline) == std::cv_status::no_timeout;
      if (serviceMs > 0)
        _noteWake(notified, deadline);
      if (!notified && serviceMs <= 0) {
        _timedOutWaits.fetch_add(1, std::memory_order_relaxed);
        if (_pending.load(std::memory_order_acquire) > 0)
          _lostWakeUps.fetch_add(1, std::memory_order_relaxed);
      }
      if (!_stopRequested && _pending.load(std::memory_order_acquire) == 0)
        serviceMs = _service(lock);
    }
    if (_stopRequested)
      return;
    _passEnded = false;
    lock.unlock();
    _listener.runPass(_pass);
    lock.lock();
    // The listener's work goes on while a pass handed elsewhere waits to run.
    while (!_passEnded && !_stopRequested) {
      if (serviceMs > 0) {
        const auto deadline = _serviceBegan + std::chrono::milliseconds(serviceMs);
        _noteWake(_wakeUp.wait_until(lock, deadline) == std::cv_status::no_timeout, deadline);
      } else {
        _wakeUp.wait(lock);
      }
      if (!_passEnded && !_stopRequested)
        serviceMs = _service(lock);
    }
    if (_stopRequested)
      return;
  }
}

void MIDIWorkerThread::Pass::run() {
  MIDIWorkerThread& worker = _worker;
  MIDIInputBuffer* buffer = worker._listener.takeFilledBuffer();
  if (buffer) {
    while (const juce::MidiMessage* message = buffer->nextMessage()) {
      worker._pending.fetch_sub(1, std::memory_order_acq_rel);
      worker._listener.processBufferedMessage(*message);
    }
  }
  worker._listener.bufferDrained();
  std::lock_guard<std::mutex> guard(worker._lock);
  worker._passEnded = true;
  worker._wakeUp.notify_all();
}
