#pragma once
// A MIDI device's worker: sleeps while no message is pending, and on a wake-up runs a pass that
// drains the device's filled input buffer into the device's matching (see MIDIWorkerThreadListener).
//
// Threads: wakeUp runs on the MIDI input thread (and on the thread that stops the worker); run is
// the worker's own; start, wait, requestStop and the destructor run on the owner's thread. A
// standard thread whose end is told under the worker's own lock, so that every hand-over, its end
// included, is one the thread sanitizer sees.

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "engine/controllers/MIDIWorkerThreadListener.h"

class MIDIWorkerThread {
public:
  /// How long one wait lasts before the thread looks at its stop request again on its own.
  static constexpr int kWaitMs = 2000;
  /// Created, not started: the owner starts it.
  explicit MIDIWorkerThread(MIDIWorkerThreadListener& listener);
  /// Requests a stop and waits for the thread to end, however long that takes: an owner that
  /// cannot wait uses wait with a limit first, and keeps a worker that did not end.
  virtual ~MIDIWorkerThread();
  MIDIWorkerThread(const MIDIWorkerThread&) = delete;
  MIDIWorkerThread& operator=(const MIDIWorkerThread&) = delete;

  /// Starts the thread (named "MIDIWorkerThread", with the starting thread's priority).
  void start();
  /// Waits at most ms for the thread to end; true when it has ended or never started.
  bool wait(unsigned long ms = ULONG_MAX);
  /// Started and not yet ended.
  bool isRunning() const;

  /// Announces one more message, then wakes the thread.
  void wakeUp();
  /// Asks the thread to end after the pass it runs, and wakes it from its wait.
  void requestStop();
  /// Wakes the thread for its listener's work besides messages (see serviceBetweenPasses).
  void wakeForService();
  /// count announced messages were handled outside a buffer (the device's own queue).
  void messagesTaken(int count) { _pending.fetch_sub(count, std::memory_order_acq_rel); }

  /// Messages announced and not yet taken.
  int pending() const { return _pending.load(std::memory_order_acquire); }
  /// Waits for a message that ran out of time, and those of them that ended with messages pending
  /// (each of those is a lost wake-up); the listener's shorter service waits are not counted.
  int timedOutWaits() const { return _timedOutWaits.load(std::memory_order_relaxed); }
  int lostWakeUps() const { return _lostWakeUps.load(std::memory_order_relaxed); }
  /// The last wake for the listener's service: how late the system woke the thread after the
  /// deadline of its wait (0 when it was woken early), time that belongs to the machine; when it
  /// woke (steady clock); and the thread's CPU time then, so that what the worker itself spent
  /// after the wake can be told from a wait for a processor. Read on the worker's own thread (the
  /// three are written one after the other).
  struct ServiceWake {
    int64_t lateNs = 0;
    int64_t atNs = 0;
    int64_t cpuNs = 0;
  };
  ServiceWake serviceWake() const {
    return {_serviceWakeLateNs.load(std::memory_order_relaxed), _serviceWokeAtNs.load(std::memory_order_relaxed),
            _serviceWakeCpuNs.load(std::memory_order_relaxed)};
  }

protected:
  void run();
  /// For tests: runs on the worker with the lock held, once it found nothing pending, right before
  /// each wait.
  virtual void beforeWait() {}

private:
  /// Runs the listener's work with the lock released; returns its wait bound.
  int _service(std::unique_lock<std::mutex>& lock);
  /// Notes how late a wait for the service ended.
  void _noteWake(bool notified, std::chrono::steady_clock::time_point deadline);

  /// The pass, on whichever thread the listener runs it.
  class Pass : public MIDIWorkerPass {
  public:
    explicit Pass(MIDIWorkerThread& worker) : _worker(worker) {}
    void run() override;

  private:
    MIDIWorkerThread& _worker;
  };

  MIDIWorkerThreadListener& _listener;
  Pass _pass{*this};

  // Announced messages: raised by wakeUp (input thread), lowered by the pass for each message
  // taken; atomic, and read by the worker under _lock before it waits, so a wake-up that comes
  // between the test and the wait still finds the worker waiting (wakeUp takes _lock to notify).
  std::atomic<int> _pending{0};
  // The standard library's lock and condition (not Qt's), so that the thread sanitizer sees them.
  mutable std::mutex _lock;
  std::condition_variable _wakeUp;
  bool _stopRequested = false;  // under _lock: set by requestStop, read by the worker
  bool _passEnded = false;      // under _lock: cleared by the worker, set when a pass has run
  bool _started = false;        // under _lock: set by start
  bool _ended = false;          // under _lock: set by the thread as its last step
  // The worker's own: when its last call of the listener's service began.
  std::chrono::steady_clock::time_point _serviceBegan;
  std::condition_variable _endedChanged;
  std::thread _thread;  // started by start, joined once it has ended
  // Written by the worker, read by tests.
  std::atomic<int> _timedOutWaits{0};
  std::atomic<int> _lostWakeUps{0};
  std::atomic<int64_t> _serviceWakeLateNs{0};
  std::atomic<int64_t> _serviceWokeAtNs{0};
  std::atomic<int64_t> _serviceWakeCpuNs{0};
};
