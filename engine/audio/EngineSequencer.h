#pragma once
// The engine's Sequencer: its beat clock and MIDI beat clock. It keeps one tempo and one bar phase,
// follows the master deck the Device reports after each block, runs on by itself at its tempo when
// no playing deck leads, follows incoming MIDI beat clock, starts (and restarts) the outgoing clock
// on a bar line, and hands the master's timing to its clock sender (MClockSender), which sends the
// ticks.
//
// Threads and who runs what:
// - Audio thread (advanceFreeRunning, processBlock, getTempo, getBarPhase, setTempo): reads and
//   writes only atomics, and hands each step's report to the sender thread through a lock-free ring
//   (_reports). It never locks, allocates, logs or sends MIDI.
// - Clock sender thread: at the start of each 1 ms cycle, under the sender's lock, applies the
//   reports in block order (following, start, restart, MClockSender::update), writes the debug
//   lines, and alone sends start, stop and ticks.
// - Engine thread (the settings, sendMidiBeatClock, sendMidiStop, setMidiClockSource) and MIDI input
//   thread (onMidiClockEvent, onMidiClockTick): under the sender's lock.
// - The bar phase and its time live in one PhaseStamp word that the audio, sender and MIDI input
//   threads set by compare-and-swap, so no writer waits for another and readers always see a phase
//   with its own time; the stored time never goes back.
//
// The sender thread runs from construction to destruction (it is what applies the audio thread's
// reports); with no clock output it counts and sends nothing, and while it follows no deck and no
// start is asked for it rests between the reports, which then change nothing.

#include <array>
#include <atomic>

#include "common/state/RefCounted.h"
#include "engine/audio/ClockReportQueue.h"
#include "engine/audio/MClockSender.h"
#include "engine/audio/MillisecondClock.h"
#include "engine/audio/PhaseStamp.h"
#include "engine/audio/Sequencer.h"

class EngineListener;
class EngineWrapper;

class EngineSequencer : public Sequencer, private MClockSender::Source {
public:
  /// Told every new tempo that setTempo takes, on the thread that called setTempo.
  class TempoListener {
  public:
    virtual ~TempoListener() = default;
    virtual void sequencerTempoChanged(double bpm) = 0;
  };

  /// Thread: the sender runs its own thread. Stepped: no thread; the caller steps the sender with
  /// sender().runOnce() (tests, on their injected clock).
  enum class SenderMode { Thread, Stepped };

  /// The sender thread's priority (0 to 10) when "/Constants/MidiOutputThreadPriority" is absent.
  static constexpr int kDefaultOutputThreadPriority = 8;
  static constexpr int kMaxTempoListeners = 8;

  EngineSequencer(EngineListener* listener, EngineWrapper* wrapper,
                  Velk::MillisecondClock clock = Velk::MillisecondClock::system(),
                  SenderMode mode = SenderMode::Thread);
  ~EngineSequencer() override;

  // ---- Sequencer ----
  void setOutputPhaseOffset(double bars) override;
  void setInputPhaseOffset(double bars) override;
  void setFreewheelOnStop(bool freewheel) override;
  void setMidiClockSource(int deck, bool force) override;
  void setTempo(double bpm) override;
  void sendMidiBeatClock(int request) override;
  void sendMidiStop() override;
  double getTempo() override;
  double getBarPhase() override;
  void advanceFreeRunning() override;
  void processBlock(int masterDeck, double tempo, double phase, double blockSeconds, double nextBeatBpm,
                    double msToNextBeat, bool scratching) override;

  // ---- MidiBeatClockHandler ----
  void onMidiClockEvent(int kind) override;
  void onMidiClockTick(double timeSeconds, double unused) override;
  void setClockOutput(MidiBeatClockSender* output) override;

  /// Engine thread. False when kMaxTempoListeners are registered already.
  bool addTempoListener(TempoListener* listener);
  void removeTempoListener(TempoListener* listener);

  MClockSender& sender() { return _sender; }
  int outputThreadPriority() const { return _outputThreadPriority; }
  /// The tempo measured from incoming clock (0 before any).
  double incomingClockTempo();
  bool isClockRunning() const { return _clockRunning.load(std::memory_order_relaxed); }
  int followedDeck() const { return _followedDeck.load(std::memory_order_relaxed); }

private:
  // ---- MClockSender::Source (sender thread, lock held) ----
  void applyPendingReports() override;
  Velk::PhaseStamp::Value phaseStamp() const override { return _phase.load(); }
  double tempo() const override { return _tempo.load(std::memory_order_relaxed); }
  int lastMasterDeck() const override { return _lastMasterDeck.load(std::memory_order_relaxed); }
  void setPhase(double phase, double time) override;
  void afterCycle() override;
  bool reportsIdle() const override;

  // ---- with the sender's lock held ----
  void _applyAdvance(const Velk::ClockReport& report);
  void _applyBlock(const Velk::ClockReport& report);
  void _onQuarter(int q, double now);
  void _requestStart(int request);
  void _follow(int deck);
  void _setTempoAndPhase(double bpm, double phase);

  bool _hasOutput() const { return _outputSet.load(std::memory_order_relaxed); }
  bool _isDeckPlaying(int deck) const;
  void _push(const Velk::ClockReport& report);

  const ilx::WeakPtr<EngineListener> _listener;
  const ilx::WeakPtr<EngineWrapper> _wrapper;
  const Velk::MillisecondClock _clock;
  int _outputThreadPriority = kDefaultOutputThreadPriority;

  // Set by the audio, sender and MIDI input threads (compare-and-swap), read by every thread.
  Velk::PhaseStamp _phase;
  // Audio thread only: the audio played (ms) since the last free-running advance, the phase with its
  // time that advance stored, and the phase and time it computed (the stored ones are rounded).
  double _playedMs = 0.0;
  Velk::PhaseStamp::Value _advancedStamp{-1.0, -1.0};
  double _advancedPhase = 0.0;
  double _advancedTime = 0.0;
  // Written by the engine thread (setTempo, also from the audio drive on the audio thread), the
  // sender thread (following a deck) and the MIDI input thread (incoming clock); read by all.
  // Relaxed: a single value.
  std::atomic<double> _tempo{120.0};
  // Written under the sender's lock (sender, engine and MIDI input threads); read without a lock by
  // the audio thread, relaxed: single values, as the audio thread only uses them to decide whether a
  // deck leads and whether to report an advance.
  std::atomic<int> _followedDeck{-1};
  std::atomic<int> _startRequest{0};
  std::atomic<bool> _clockRunning{false};
  std::atomic<bool> _outputSet{false};
  // Written by the audio thread (processBlock), read by the sender thread; relaxed.
  std::atomic<int> _lastMasterDeck{-1};
  // Written by the engine thread, read by the audio and sender threads; relaxed.
  std::atomic<double> _outputPhaseOffset{0.0};
  std::atomic<double> _inputPhaseOffset{0.0};
  std::atomic<bool> _freewheelOnStop{false};
  // Clock starts whose notification is still to be sent: counted by the sender thread under its
  // lock, sent by it in afterCycle outside the lock (an observer may call back into the sequencer).
  std::atomic<int> _startNotifications{0};
  // Registered and removed on the engine thread, read by the thread that calls setTempo.
  std::array<std::atomic<TempoListener*>, kMaxTempoListeners> _tempoListeners{};

  // Producer: the audio thread; consumer: the sender thread.
  Velk::ClockReportQueue _reports;

  // Guarded by the sender's lock.
  double _lastOutputPhase = 0.0;
  int _lastQuarter = -1;
  bool _stopPending = false;
  // Incoming clock (MIDI input thread, under the sender's lock).
  int _inClockTicks = -1;
  int _inClockSavedTicks = -1;
  bool _inClockRunning = false;
  double _inClockLastQuarterTime = 0.0;
  double _inClockTempo = 0.0;
  double _inClockPhaseBase = 0.0;

  // Declared last: destroyed (thread stopped) first.
  MClockSender _sender;
};
