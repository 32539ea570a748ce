#pragma once
// The MIDI beat clock sender: a thread of its own ("MClockSender") that wakes when the next clock
// tick is due (24 per quarter note, 96 per bar), and at least every millisecond, and sends the ticks
// that are due, so that they leave evenly spaced although the audio blocks that carry the master's
// timing arrive in bursts. At the start of each cycle it lets the sequencer apply what the audio
// thread reported since the last one; a block report ends in update, which measures the drift
// between audio time and wall-clock time, corrects the sequencer's phase for it, and holds the clock
// back when it has already sent ahead of the audio.
//
// Threads: runOnce runs on the sender thread (or, stepped, on a test's thread) and holds lock() for
// the whole cycle. Every other operation is called with lock() held: by the sequencer while it
// applies reports inside the cycle, or by the sequencer's control operations on the engine or MIDI
// input thread. The audio thread never calls it.

#include <atomic>
#include <memory>
#include <mutex>

#include "engine/audio/MillisecondClock.h"
#include "engine/audio/PhaseStamp.h"

class MidiBeatClockSender;

class MClockSender {
public:
  /// What the sender reads of the sequencer, and how it hands back the corrected phase.
  class Source {
  public:
    virtual ~Source() = default;
    /// At the start of every cycle, with lock() held: the reports of the audio thread, in order.
    virtual void applyPendingReports() = 0;
    virtual Velk::PhaseStamp::Value phaseStamp() const = 0;
    virtual double tempo() const = 0;
    virtual int lastMasterDeck() const = 0;
    virtual void setPhase(double phase, double time) = 0;
    /// After every cycle, once the lock is released: for what must not be done under it.
    virtual void afterCycle() {}
    /// Without a lock, on the sender thread: true while the reports change nothing, whenever they
    /// are applied (without an output, no deck followed, no start asked for); the thread then rests.
    /// What ends that state wakes the thread (wake).
    virtual bool reportsIdle() const { return false; }
  };

  MClockSender(Source& source, Velk::MillisecondClock clock);
  /// Stops the thread when it runs, waiting for it.
  ~MClockSender();
  MClockSender(const MClockSender&) = delete;
  MClockSender& operator=(const MClockSender&) = delete;

  /// Starts the thread when it does not run, at a priority of 0 (lowest) to 10 (highest).
  void startThread(int priority);
  /// Stops the thread when it runs and waits until it has ended.
  void stopThread();
  bool isThreadRunning() const;
  /// Any thread: ends the thread's current wait, so that a source that leaves its idle state is
  /// served at the next millisecond rather than after a rest.
  void wake();

  /// One cycle of the thread (after its wait): takes lock(), lets the source apply its reports,
  /// then sends the ticks that are due; then the source's afterCycle.
  void runOnce();

  /// Guards everything below and the sequencer's clock state.
  std::mutex& lock() { return _lock; }

  // ---- with lock() held ----
  /// Also wakes an idle thread (see the thread's loop).
  void setOutput(MidiBeatClockSender* output);
  MidiBeatClockSender* output() const { return _output; }
  /// Used when no master deck exists (with one, the offset is part of the phase handed over).
  void setOutputPhaseOffset(double bars) { _outputPhaseOffset = bars; }
  /// Also ends a hold.
  void setFollowedDeck(int deck);
  /// Re-anchors the clock at bar phase phase: the ticks already sent count from there.
  void resetPhase(double phase);
  /// Once per audio block that follows a deck: delta is the forward distance (bars) from the
  /// sequencer's phase to the master's phase, blockSeconds the audio time of the block, now its clock
  /// time; nextBeatBpm and msToNextBeat describe the master's next beat (-1: none).
  void update(double delta, double phase, double blockSeconds, double nextBeatBpm, double msToNextBeat, bool scratching,
              double now);

  /// When (clock ms) the cycle after the last one is due: when the next tick is, at most a
  /// millisecond after the last cycle.
  double nextCycle() const { return _nextCycle; }
  /// Ticks sent in the current beat (0..24), -1 before the first position.
  int tickIndex() const { return _tickIndex; }
  bool isHolding() const { return _holding; }

private:
  class Thread;

  void _cycle();
  void _advanceTo(double phase);
  void _completeBeatTicks();
  void _sendTicksUpTo(int index);

  Source& _source;
  const Velk::MillisecondClock _clock;
  std::unique_ptr<Thread> _thread;  // engine thread only
  std::mutex _lock;

  // Guarded by _lock.
  MidiBeatClockSender* _output = nullptr;
  std::atomic<bool> _outputAttached{false};  // _output != nullptr, for the thread's wait without lock()
  int _tickIndex = -1;
  double _beatFraction = 0.0;
  double _wallClockElapsed = 0.0;
  double _sentPhase = 0.0;
  // How far (bars) the position has stepped back behind the furthest one the ticks were sent for.
  double _behind = 0.0;
  double _audioClockElapsed = 0.0;
  double _tempoUsed = 0.0;
  double _clockTarget = 0.0;
  double _clockBase = 0.0;
  double _audioPosition = 0.0;
  bool _holding = false;
  double _holdLastTime = 0.0;
  double _outputPhaseOffset = 0.0;
  double _nextBeatBpm = -1.0;
  double _msToNextBeat = -1.0;
  double _holdRemaining = 0.0;
  int _followedDeck = -1;
  double _lastUpdateTime = -1.0;
  bool _scratching = false;
  double _tempoCap = 120.0;
  // The sequencer's phase and phase time as the previous cycle saw them.
  double _lastSeenPhase = 0.0;
  double _lastSeenPhaseTime = 0.0;
  // Set by each cycle, read by the thread's wait that follows it.
  double _nextCycle = 0.0;
};
