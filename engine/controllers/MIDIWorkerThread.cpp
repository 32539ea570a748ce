#include "engine/controllers/MIDIWorkerThread.h"

#include <algorithm>
#include <chrono>

#include "engine/controllers/MIDIInputBuffer.h"

MIDIWorkerThread::MIDIWorkerThread(MIDIWorkerThreadListener& listener) : _listener(listener) {
  setObjectName("MIDIWorkerThread");
}

MIDIWorkerThread::~MIDIWorkerThread() {
  requestStop();
  wakeUp();
  wait(kStopWaitMs);
  // The thread's last step was under the lock: taking it orders that step before the members go.
  std::lock_guard<std::mutex> ended(_lock);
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
  lock.unlock();
  const int serviceMs = _listener.serviceBetweenPasses();
  lock.lock();
  return serviceMs;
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
      const int waitMs = serviceMs > 0 ? std::min(serviceMs, kWaitMs) : kWaitMs;
      const bool notified = _wakeUp.wait_for(lock, std::chrono::milliseconds(waitMs)) == std::cv_status::no_timeout;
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
        _wakeUp.wait_for(lock, std::chrono::milliseconds(serviceMs));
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
  std::lock_guard<std::mutex> guard(worker._lock);
  worker._passEnded = true;
  worker._wakeUp.notify_all();
}
