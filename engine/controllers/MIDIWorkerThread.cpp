#include "engine/controllers/MIDIWorkerThread.h"

#include <QMutexLocker>

#include "engine/controllers/MIDIInputBuffer.h"

MIDIWorkerThread::MIDIWorkerThread(MIDIWorkerThreadListener& listener) : _listener(listener) {
  setObjectName("MIDIWorkerThread");
}

MIDIWorkerThread::~MIDIWorkerThread() {
  requestStop();
  wakeUp();
  wait(kStopWaitMs);
}

void MIDIWorkerThread::wakeUp() {
  _pending.fetch_add(1, std::memory_order_acq_rel);
  QMutexLocker locker(&_lock);
  _wakeUp.wakeAll();
}

void MIDIWorkerThread::requestStop() {
  QMutexLocker locker(&_lock);
  _stopRequested = true;
  _wakeUp.wakeAll();
}

void MIDIWorkerThread::run() {
  for (;;) {
    {
      // The test of pending and of the stop request and the wait are one step under the lock:
      // wakeUp notifies under the same lock, so its wake-up cannot fall between them.
      QMutexLocker locker(&_lock);
      while (!_stopRequested && _pending.load(std::memory_order_acquire) == 0) {
        beforeWait();
        if (_wakeUp.wait(&_lock, kWaitMs))
          continue;
        _timedOutWaits.fetch_add(1, std::memory_order_relaxed);
        if (_pending.load(std::memory_order_acquire) > 0)
          _lostWakeUps.fetch_add(1, std::memory_order_relaxed);
      }
      if (_stopRequested)
        return;
      _passEnded = false;
    }
    _listener.runPass(_pass);
    QMutexLocker locker(&_lock);
    while (!_passEnded && !_stopRequested)
      _wakeUp.wait(&_lock);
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
  QMutexLocker locker(&worker._lock);
  worker._passEnded = true;
  worker._wakeUp.wakeAll();
}
