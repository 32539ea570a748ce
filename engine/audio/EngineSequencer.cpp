#include "engine/audio/EngineSequencer.h"

#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "common/assert/RealTimeAssert.h"
#include "common/state/files/ConstantsReader.h"
#include "engine/audio/BarPhase.h"
#include "engine/controllers/MidiBeatClockSender.h"
#include "engine/core/DebugLine.h"
#include "engine/core/EngineListener.h"
#include "engine/facade/EngineWrapper.h"

using Velk::ClockReport;
using Velk::wrapBarPhase;

namespace {

constexpr double kSequencerMsPerBarAtOneBpm = 240000.0;
constexpr int kTicksPerQuarter = 24;
constexpr int kTicksPerBar = 96;
constexpr double kHighestTempo = 350.0;
constexpr double kLowestIncomingTempo = 20.0;
// A master step of more than this (bars) is a jump, not playing.
constexpr double kJumpStep = 0.27;
// A jump that lands this close (bars) to a bar line restarts the clock at once.
constexpr double kBarLineCatch = 0.05;
// How far (ms) the free-running phase's time may lie before the clock's: a callback up to this late
// moves no tick.
constexpr double kStampLagMs = 5.0;

/// Which quarter boundary of the bar lies between previous and current (either direction): 0 for the
/// bar line, 1 to 3 for 0.25, 0.5, 0.75, -1 none.
int quarterCrossed(double current, double previous) {
  const double c = wrapBarPhase(current);
  const double p = previous - static_cast<double>(static_cast<long long>(previous));
  if ((c < 0.25 && p > 0.75) || (p < 0.25 && c > 0.75))
    return 0;
  for (int q = 1; q <= 3; ++q) {
    const double boundary = 0.25 * q;
    if ((p < boundary && boundary < c) || (c < boundary && boundary < p))
      return q;
  }
  return -1;
}

std::lock_guard<std::mutex> locked(MClockSender& sender) {
  return std::lock_guard<std::mutex>(sender.lock());
}

}  // namespace

EngineSequencer::EngineSequencer(EngineListener* listener, EngineWrapper* wrapper, Velk::MillisecondClock clock,
                                 SenderMode mode)
    : _listener(listener), _wrapper(wrapper), _clock(std::move(clock)), _phase(_clock.now()), _sender(*this, _clock) {
  // Read once: the thread keeps the priority it started with.
  const int priority = ConstantsReader(listener ? listener->stateMap() : nullptr, "/Constants/")
                           .readInt("MidiOutputThreadPriority", INT_MIN);
  if (priority == INT_MIN) {
    qWarning("Sequencer: /Constants/MidiOutputThreadPriority is missing; %d is used", kDefaultOutputThreadPriority);
  } else if (priority < 0 || priority > 10) {
    _outputThreadPriority = priority < 0 ? 0 : 10;
    qWarning("Sequencer: /Constants/MidiOutputThreadPriority is %d; %d is used", priority, _outputThreadPriority);
  } else {
    _outputThreadPriority = priority;
  }
  if (mode == SenderMode::Thread)
    _sender.startThread(_outputThreadPriority);
}

EngineSequencer::~EngineSequencer() {
  _sender.stopThread();
}

// ---- settings (engine thread) ------------------------------------------------------------------------------

void EngineSequencer::setOutputPhaseOffset(double bars) {
  _outputPhaseOffset.store(bars, std::memory_order_relaxed);
  auto guard = locked(_sender);
  _sender.setOutputPhaseOffset(bars);
}

void EngineSequencer::setInputPhaseOffset(double bars) {
  _inputPhaseOffset.store(bars, std::memory_order_relaxed);
}

void EngineSequencer::setFreewheelOnStop(bool freewheel) {
  _freewheelOnStop.store(freewheel, std::memory_order_relaxed);
}

void EngineSequencer::setMidiClockSource(int deck, bool force) {
  auto guard = locked(_sender);
  if (deck != _followedDeck.load(std::memory_order_relaxed) || force)
    _follow(deck);
}

void EngineSequencer::setTempo(double bpm) {
  if (!std::isfinite(bpm) || bpm < 0.0)
    return;
  double current = _tempo.load(std::memory_order_relaxed);
  do {
    if (bpm == current)
      return;
  } while (!_tempo.compare_exchange_weak(current, bpm, std::memory_order_relaxed));
  for (auto& slot : _tempoListeners)
    if (TempoListener* listener = slot.load(std::memory_order_acquire))
      listener->sequencerTempoChanged(bpm);
}

bool EngineSequencer::addTempoListener(TempoListener* listener) {
  for (auto& slot : _tempoListeners) {
    TempoListener* empty = nullptr;
    if (slot.compare_exchange_strong(empty, listener, std::memory_order_acq_rel))
      return true;
  }
  return false;
}

void EngineSequencer::removeTempoListener(TempoListener* listener) {
  for (auto& slot : _tempoListeners) {
    TempoListener* expected = listener;
    slot.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
  }
}

void EngineSequencer::sendMidiBeatClock(int request) {
  auto guard = locked(_sender);
  _requestStart(request);
}

void EngineSequencer::sendMidiStop() {
  auto guard = locked(_sender);
  // The sender thread sends the stop at its next cycle, in order with its ticks.
  _stopPending = true;
  _clockRunning.store(false, std::memory_order_relaxed);
}

double EngineSequencer::getTempo() {
  return _tempo.load(std::memory_order_relaxed);
}

double EngineSequencer::getBarPhase() {
  return _phase.load().phase;
}

double EngineSequencer::incomingClockTempo() {
  auto guard = locked(_sender);
  return _inClockTempo;
}

void EngineSequencer::setClockOutput(MidiBeatClockSender* output) {
  auto guard = locked(_sender);
  _sender.setOutput(output);
  _outputSet.store(output != nullptr, std::memory_order_relaxed);
}

// ---- the phase (any thread) --------------------------------------------------------------------------------

void EngineSequencer::setPhase(double phase, double time) {
  const Velk::PhaseStamp::Change change = _phase.set(wrapBarPhase(phase), time == -1.0 ? _clock.now() : time);
  VELK_RT_ASSERT(change != Velk::PhaseStamp::Change::SetWithEarlierTime);
}

// ---- per block (audio thread) ------------------------------------------------------------------------------

bool EngineSequencer::_isDeckPlaying(int deck) const {
  EngineWrapper* wrapper = _wrapper.get();
  return wrapper && wrapper->isDeckPlaying(deck);
}

void EngineSequencer::_push(const ClockReport& report) {
  const bool queued = _reports.push(report);
  VELK_RT_ASSERT(queued);
}

void EngineSequencer::advanceFreeRunning() {
  const double now = _clock.now();
  const double playedMs = _playedMs;
  _playedMs = 0.0;
  const int followed = _followedDeck.load(std::memory_order_relaxed);
  const int request = _startRequest.load(std::memory_order_relaxed);
  if (request == 0 && _hasOutput() && _clockRunning.load(std::memory_order_relaxed) && followed != -1 &&
      _isDeckPlaying(followed))
    return;  // the deck leads
  const Velk::PhaseStamp::Value before = _phase.load();
  // From the phase the last advance left, the clock moves on by the audio played since: the samplers
  // and decks that follow it move by their frames, and a callback that runs a few milliseconds late
  // (or early) must not move the phase they are re-aligned to by as much. It goes on from the phase
  // as computed, not as stored: the stored one is rounded, and the rounding of each block's step
  // would add up to a drift. A phase another thread set (or none set yet) moves on by the time since
  // it was set.
  const bool own = playedMs > 0.0 && before.phase == _advancedStamp.phase && before.time == _advancedStamp.time;
  const double dt = own ? playedMs : now - before.time;
  if (dt <= 0.0)
    return;
  const double advanced =
      (own ? _advancedPhase : before.phase) + _tempo.load(std::memory_order_relaxed) * dt / kSequencerMsPerBarAtOneBpm;
  // The phase is stamped with the time its audio was due, the last advance's time plus the audio
  // played, not with when this callback ran: the clock sender goes on from the stamp by the clock,
  // and a callback a millisecond late would move its ticks a millisecond back, the next one on time
  // forward again. Never after now, and never more than kStampLagMs before it: audio that was lost
  // (a stall the blocks did not catch up) leaves the ticks at most that far ahead of it.
  const double stampTime = own ? std::clamp(_advancedTime + playedMs, now - kStampLagMs, now) : now;
  setPhase(advanced, stampTime);
  _advancedStamp = _phase.load();
  _advancedPhase = wrapBarPhase(advanced);
  _advancedTime = stampTime;
  if (followed == -1 && request == 1) {
    ClockReport report;
    report.kind = ClockReport::Kind::Advance;
    report.time = now;
    report.oldPhase = before.phase;
    report.newPhase = advanced;
    _push(report);
  }
}

void EngineSequencer::processBlock(int masterDeck, double tempo, double phase, double blockSeconds, double nextBeatBpm,
                                   double msToNextBeat, bool scratching) {
  const double now = _clock.now();
  _playedMs += blockSeconds * 1000.0;
  if ((!_hasOutput() || !_clockRunning.load(std::memory_order_relaxed)) && masterDeck != -1 && tempo > 0.0)
    setPhase(phase, now);  // the sequencer simply takes the master's phase
  _lastMasterDeck.store(masterDeck, std::memory_order_relaxed);
  ClockReport report;
  report.kind = ClockReport::Kind::Block;
  report.time = now;
  report.masterDeck = masterDeck;
  report.tempo = tempo;
  report.phase = phase;
  report.blockSeconds = blockSeconds;
  report.nextBeatBpm = nextBeatBpm;
  report.msToNextBeat = msToNextBeat;
  report.scratching = scratching;
  _push(report);
}

// ---- the reports (sender thread, lock held) ----------------------------------------------------------------

void EngineSequencer::applyPendingReports() {
  if (_stopPending) {
    _stopPending = false;
    if (MidiBeatClockSender* output = _sender.output())
      output->sendStop();
  }
  ClockReport report;
  while (_reports.pop(report)) {
    if (report.kind == ClockReport::Kind::Advance)
      _applyAdvance(report);
    else
      _applyBlock(report);
  }
}

void EngineSequencer::afterCycle() {
  const int started = _startNotifications.exchange(0, std::memory_order_relaxed);
  EngineListener* listener = started > 0 ? _listener.get() : nullptr;
  for (int i = 0; listener && i < started; ++i)
    listener->midiClockStartPendingChanged(0);
}

bool EngineSequencer::reportsIdle() const {
  // A block report without an output and without a followed deck, and an advance without a start
  // asked for, change nothing. A running clock is left out: an output that comes would take its
  // reports from before.
  return !_hasOutput() && _followedDeck.load(std::memory_order_relaxed) == -1 &&
         _startRequest.load(std::memory_order_relaxed) == 0 && !_clockRunning.load(std::memory_order_relaxed);
}

void EngineSequencer::_applyAdvance(const ClockReport& report) {
  if (_followedDeck.load(std::memory_order_relaxed) != -1 || _startRequest.load(std::memory_order_relaxed) != 1)
    return;
  const double offset = _outputPhaseOffset.load(std::memory_order_relaxed);
  const int q = quarterCrossed(report.newPhase + offset, report.oldPhase + offset);
  if (q != -1)
    _lastQuarter = q;
  _onQuarter(q, report.time);
}

void EngineSequencer::_applyBlock(const ClockReport& report) {
  const int m = report.masterDeck;
  const double t = report.tempo;
  const double offset = _outputPhaseOffset.load(std::memory_order_relaxed);
  const double x = _lastOutputPhase;
  if (t == -1.0) {
    _follow(-1);
    return;
  }
  const bool outputRuns = _hasOutput() && _clockRunning.load(std::memory_order_relaxed);
  if (outputRuns && m != -1) {
    const bool following = _followedDeck.load(std::memory_order_relaxed) != -1;
    const bool startPending = _startRequest.load(std::memory_order_relaxed) == 1;
    if ((t == -2.0 || !following) && !startPending) {
      const double y = wrapBarPhase(report.phase + offset);
      if (t == -2.0 && (y < kBarLineCatch || y > 1.0 - kBarLineCatch)) {
        // The jump landed on a bar line: restart at once.
        _follow(m);
        _lastOutputPhase = y;
        _startRequest.store(1, std::memory_order_relaxed);
        _lastQuarter = 3;
        _onQuarter(0, report.time);
      } else {
        _requestStart(1);  // restart at the next bar line
        _follow(m);
      }
      return;
    }
    if (startPending) {
      _lastOutputPhase = wrapBarPhase(report.phase + offset);
      _follow(m);
      const int q = quarterCrossed(_lastOutputPhase, x);
      _onQuarter(q, report.time);
      if (q != -1)
        _lastQuarter = q;
      return;
    }
  }

  // Following.
  if (t == -2.0 && _followedDeck.load(std::memory_order_relaxed) != -1)
    _follow(-1);
  const int followed = _followedDeck.load(std::memory_order_relaxed);
  if (followed == -1)
    return;
  if (!outputRuns || !_isDeckPlaying(followed)) {
    if (_startRequest.load(std::memory_order_relaxed) == 0 && t > 0.0)
      _tempo.store(t, std::memory_order_relaxed);
    return;
  }
  const double outputPhase = wrapBarPhase(report.phase + offset);
  double msToNextBeat = report.msToNextBeat;
  if (msToNextBeat != -1.0)
    msToNextBeat += offset * 60000.0 / (t * 0.25);
  msToNextBeat = std::max(msToNextBeat, 0.0);
  if (outputPhase == _lastOutputPhase)
    return;
  if (!report.scratching) {
    const double step =
        outputPhase > _lastOutputPhase ? outputPhase - _lastOutputPhase : outputPhase + 1.0 - _lastOutputPhase;
    if (step > kJumpStep) {
      if (_startRequest.load(std::memory_order_relaxed) == 0) {
        _requestStart(1);
        _lastOutputPhase = outputPhase;
      }
      return;
    }
  }
  _lastOutputPhase = outputPhase;
  const double c = _phase.load().phase;
  const double delta = outputPhase >= c ? outputPhase - c : outputPhase + 1.0 - c;
  _tempo.store(t, std::memory_order_relaxed);
  _sender.update(delta, outputPhase, report.blockSeconds, report.nextBeatBpm, msToNextBeat, report.scratching,
                 report.time);
}

void EngineSequencer::_onQuarter(int q, double now) {
  if (_startRequest.load(std::memory_order_relaxed) != 1 || q != 0 || _lastQuarter == -1)
    return;
  _requestStart(0);
  if (MidiBeatClockSender* output = _sender.output())
    output->sendStart();
  _clockRunning.store(true, std::memory_order_relaxed);
  const bool following = _followedDeck.load(std::memory_order_relaxed) != -1;
  _sender.resetPhase(following ? _lastOutputPhase
                               : _phase.load().phase + _outputPhaseOffset.load(std::memory_order_relaxed));
  VELK_DEBUG_LINE(QStringLiteral("offset on start %1").arg(_lastOutputPhase));
  if (following)
    setPhase(_lastOutputPhase, now);
  _startNotifications.fetch_add(1, std::memory_order_relaxed);
}

void EngineSequencer::_requestStart(int request) {
  VELK_DEBUG_LINE(QStringLiteral("sendMidiBeatClock"));
  _lastQuarter = -1;
  _startRequest.store(request, std::memory_order_relaxed);
  if (request != 0)
    _sender.wake();  // a resting sender would apply the free-running advances late
}

void EngineSequencer::_follow(int deck) {
  if (deck == _followedDeck.load(std::memory_order_relaxed))
    return;
  _followedDeck.store(deck, std::memory_order_relaxed);
  _sender.setFollowedDeck(deck);
  if (deck != -1)
    _sender.wake();  // a resting sender would take the deck's tempo late
}

// ---- incoming clock (MIDI input thread) --------------------------------------------------------------------

void EngineSequencer::_setTempoAndPhase(double bpm, double phase) {
  if (phase != -1.0)
    setPhase(phase, -1.0);
  if (bpm > 0.0 && bpm < kHighestTempo)
    _tempo.store(bpm, std::memory_order_relaxed);
}

void EngineSequencer::onMidiClockEvent(int kind) {
  bool stopped = false;
  {
    auto guard = locked(_sender);
    switch (kind) {
      case kStart:
        _inClockTicks = -1;
        _inClockSavedTicks = -1;
        _inClockLastQuarterTime = 0.0;
        _inClockRunning = true;
        _inClockPhaseBase = 0.0;
        break;
      case kStop:
        _inClockSavedTicks = _inClockTicks;
        _inClockRunning = false;
        stopped = !_freewheelOnStop.load(std::memory_order_relaxed);
        break;
      case kContinue:
        if (!_inClockRunning) {
          _inClockTicks = _inClockSavedTicks;
          _inClockLastQuarterTime = 0.0;
          _inClockRunning = true;
          _inClockPhaseBase = 0.0;
        }
        break;
      case kReset:
        _inClockTicks = -1;
        _inClockLastQuarterTime = 0.0;
        _inClockRunning = false;
        _inClockTempo = 0.0;
        _inClockPhaseBase = 0.0;
        break;
      default:
        break;
    }
  }
  // Outside the lock: an observer may call back into the sequencer.
  if (stopped)
    if (EngineListener* listener = _listener.get())
      listener->externalMasterStopped();
}

void EngineSequencer::onMidiClockTick(double timeSeconds, double) {
  auto guard = locked(_sender);
  const double inputOffset = _inputPhaseOffset.load(std::memory_order_relaxed);
  if (_inClockTicks == -1 && _inClockRunning)
    _setTempoAndPhase(_inClockTempo, inputOffset);  // the first tick after a start is the bar line
  ++_inClockTicks;
  if (_inClockTicks % kTicksPerQuarter != 0)
    return;
  if (_inClockTicks == kTicksPerBar)
    _inClockTicks = 0;
  // The first quarter after a start or a continue has no earlier one to measure from (0: none);
  // time stamps close to their clock's zero would otherwise pass for a tempo.
  if (_inClockLastQuarterTime > 0.0 && timeSeconds > _inClockLastQuarterTime) {
    const double bpm = 60.0 / (timeSeconds - _inClockLastQuarterTime);
    if (bpm >= kLowestIncomingTempo && bpm < kHighestTempo) {
      // Small changes glide in by a quarter of the difference per quarter note; large ones jump.
      _inClockTempo = std::fabs(bpm - _inClockTempo) >= 2.0 ? bpm : _inClockTempo + 0.25 * (bpm - _inClockTempo);
      _setTempoAndPhase(_inClockTempo, double(_inClockTicks) / kTicksPerBar + _inClockPhaseBase + inputOffset);
    }
  }
  _inClockLastQuarterTime = timeSeconds;
}
