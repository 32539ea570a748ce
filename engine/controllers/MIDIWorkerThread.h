#pragma once
// A MIDI device's worker: sleeps while no message is pending, and on a wake-up runs a pass that
// drains the device's filled input buffer into the device's matching (see MIDIWorkerThreadListener).
//
// Threads: wakeUp runs on the MIDI input thread (and on the thread that stops the worker); run is
// the worker's own; requestStop and the destructor run on the owner's thread.

#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "engine/controllers/MIDIWorkerThreadListener.h"

class MIDIWorkerThread : public QThread {
  Q_OBJECT

public:
  /// How long one wait lasts before the thread looks at its stop request again on its own.
  static constexpr int kWaitMs = 2000;
  /// How long the destructor waits for the thread to end.
  static constexpr int kStopWaitMs = 60000;

  /// Created, not started: the owner starts it (with the priority "inherit").
  explicit MIDIWorkerThread(MIDIWorkerThreadListener& listener);
  /// Requests a stop, wakes the thread and waits for it to end.
  ~MIDIWorkerThread() override;
  MIDIWorkerThread(const MIDIWorkerThread&) = delete;
  MIDIWorkerThread& operator=(const MIDIWorkerThread&) = delete;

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

protected:
  void run() override;
  /// For tests: runs on the worker with the lock held, once it found nothing pending, right before
  /// each wait.
  virtual void beforeWait() {}

private:
  /// Runs the listener's work with the lock released; returns its wait bound.
  int _service(std::unique_lock<std::mutex>& lock);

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
  std::mutex _lock;
  std::condition_variable _wakeUp;
  bool _stopRequested = false;  // under _lock: set by requestStop, read by the worker
  bool _passEnded = false;      // under _lock: cleared by the worker, set when a pass has run
  // Written by the worker, read by tests.
  std::atomic<int> _timedOutWaits{0};
  std::atomic<int> _lostWakeUps{0};
};
