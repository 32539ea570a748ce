#pragma once
// The ReWire engine thread: the event loop of the engine object and the device's 30 ms tick.

#include <QBasicTimer>
#include <QObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

class CReWireEngine;

/// Runs a Qt event loop on which every 30 ms the device's tick (CReWireEngine::idle) runs. The
/// constructor returns only once the loop runs and the tick timer has been started, so a request
/// made right after the device opened is served by the first tick. Destruction asks the loop to
/// quit and waits for the thread without a time-out. When the loop has ended, still on this
/// thread, the device ends what was created here: the engine object, its pipe transport and the
/// panel process.
class ReWireEngineThread : public QThread {
  Q_OBJECT
public:
  /// Starts the thread (inheriting the caller's priority) and waits until its tick runs.
  explicit ReWireEngineThread(CReWireEngine* device);
  /// Quits the loop and waits for the thread.
  ~ReWireEngineThread() override;

  CReWireEngine* device() const { return _device; }

protected:
  void run() override;

private:
  friend class ReWireEngineThreadObject;
  // Called on this thread once the tick timer runs; wakes the constructor.
  void _reportStarted();

  CReWireEngine* const _device;
  // Standard locks, which the thread sanitizer sees into (Qt's own are hidden from it).
  std::mutex _startLock;  // guards _started between the constructor and this thread
  std::condition_variable _startCondition;
  bool _started = false;
  // Set by this thread as the last step of run(), read by the destructor after its wait().
  std::atomic<bool> _ran{false};
};

/// Lives on the engine thread's stack for the length of its loop: a 0 ms start timer that starts
/// the 30 ms tick timer and reports the start, and the tick timer that calls the device's tick.
class ReWireEngineThreadObject : public QObject {
  Q_OBJECT
public:
  static constexpr int kTickMs = 30;

  explicit ReWireEngineThreadObject(ReWireEngineThread* thread);
  ~ReWireEngineThreadObject() override;

protected:
  void timerEvent(QTimerEvent* event) override;

private:
  ReWireEngineThread* const _thread;
  QBasicTimer _startTimer;
  QBasicTimer _tickTimer;
};
