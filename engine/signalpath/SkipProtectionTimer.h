#pragma once
// A one-shot delay on the engine timer for the skip protection of a deck: the audio thread arms it,
// the engine thread's tick calls back once the engine time has passed the due time.
//
// Threads: the constructor and destructor run on the engine thread (the receiver is registered once
// there, because the engine timer takes no registrations from the audio thread). start and disarm run
// on the audio thread and only write atomics; updateTime, and so the callback, runs on the engine
// thread; setDelay on the engine thread.
//
// The armed state is a sequence number with its lowest bit set while armed. start publishes the due
// time first and then the new number (release), so the tick never sees an armed state without its due
// time. The tick clears the armed bit with a compare-exchange against the number it saw: a start made
// between its read and its clear keeps its new number and stays armed instead of being erased.

#include <atomic>
#include <cstdint>
#include <functional>

#include "common/state/RefCounted.h"
#include "engine/core/VelkTimer.h"

class SkipProtectionTimer : public VelkTimer::TimeReceiver {
public:
  /// Registers with timer (engine thread); without a timer the object does nothing.
  SkipProtectionTimer(VelkTimer* timer, double delaySeconds, std::function<void()> onDue);
  ~SkipProtectionTimer() override;

  /// Arms the timer to fall due delay seconds from now; a start while armed moves the due time.
  void start();
  /// Drops a pending time-out.
  void disarm();
  /// The delay of later starts.
  void setDelay(double seconds) { _delay.store(seconds, std::memory_order_relaxed); }
  double delay() const { return _delay.load(std::memory_order_relaxed); }
  bool isArmed() const { return (_arming.load(std::memory_order_acquire) & 1u) != 0; }
  /// The due time of the latest start, in engine seconds.
  double due() const { return _due.load(std::memory_order_relaxed); }

  void updateTime(double time, double elapsed, VelkTimer* timer) override;

private:
  ilx::RefPtr<VelkTimer> _timer;
  // Called on the engine thread only; set at construction.
  const std::function<void()> _onDue;
  // Written by setDelay (engine thread), read by start (audio thread).
  std::atomic<double> _delay;
  // Written by start (audio thread) before _arming, read by the tick after it.
  std::atomic<double> _due{0.0};
  // Sequence number << 1 | armed. Counted up by start (audio thread, release); the armed bit is
  // cleared by disarm (audio thread) and by the tick (engine thread, compare-exchange).
  std::atomic<uint64_t> _arming{0};
  static_assert(std::atomic<uint64_t>::is_always_lock_free);
};
