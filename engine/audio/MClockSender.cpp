#include "engine/audio/MClockSender.h"

#include <juce_core/juce_core.h>
#include <pthread.h>

#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cmath>

#include "engine/audio/BarPhase.h"
#include "engine/controllers/MidiBeatClockSender.h"

namespace {

constexpr double kMsPerBarAtOneBpm = 240000.0;
constexpr int kTicksPerBeat = 24;
constexpr int kTickLinesPerBar = 4 * kTicksPerBeat;
// The longest wait between two cycles of a thread that sends: the audio thread's reports are
// applied at most this late.
constexpr double kCycleMs = 1.0;
// A wake for a tick comes this much after its line, so that the position computed then has crossed
// it whatever the rounding.
constexpr double kPastTheLineMs = 1e-6;

struct BeatPosition {
  double fraction;  // position inside the beat, 0..1
  int tick;         // 0..23
};

/// Where bar phase p lies in its beat.
BeatPosition beatPositionOf(double p) {
  double v = p;
  while (v >= 0.25)
    v -= 0.25;
  const double e = 4.0 * v;
  return {e, static_cast<int>(kTicksPerBeat * e)};
}

}  // namespace

class MClockSender::Thread : public juce::Thread {
public:
  explicit Thread(MClockSender& sender) : juce::Thread("MClockSender"), _sender(sender) {}
  void run() override {
    pthread_setname_np(pthread_self(), "MClockSender");
    while (!threadShouldExit()) {
      // Ticks leave only through an output. With one, the thread wakes when the next tick is due,
      // and no later than a millisecond after its last cycle, for the sequencer's reports. Without
      // one it only serves the reports, which need no millisecond: it wakes ten times less often (a
      // thousand wake-ups a second are a real share of the engine's idle load), and at once when an
      // output comes. While the reports change nothing it rests longer still; the ring holds the
      // reports of far more than a rest at any block size, and what ends the rest wakes it.
      if (_sender._outputAttached.load(std::memory_order_relaxed))
        _sender._clock.waitUntil(_sender._nextCycle);
      else
        wait(_sender._source.reportsIdle() ? kRestingWaitMs : kIdleWaitMs);
      _sender.runOnce();
    }
  }

private:
  static constexpr int kIdleWaitMs = 10;
  static constexpr int kRestingWaitMs = 50;
  MClockSender& _sender;
};

MClockSender::MClockSender(Source& source, Velk::MillisecondClock clock)
    : _source(source), _clock(std::move(clock)), _thread(std::make_unique<Thread>(*this)) {}

MClockSender::~MClockSender() {
  stopThread();
}

void MClockSender::startThread(int priority) {
  if (_thread->isThreadRunning())
    return;
  // The ticks are only as even as the thread's wake-ups: a real-time thread, at the priority of the
  // thread library's 0 to 10 scale, where the system allows one; an ordinary thread otherwise.
  juce::Thread::RealtimeOptions options;
  options.priority = priority;
  if (_thread->startRealtimeThread(options))
    return;
  qWarning("MClockSender: no real-time scheduling allowed; the clock runs as an ordinary thread");
  _thread->startThread(juce::Thread::Priority::highest);
}

void MClockSender::setOutput(MidiBeatClockSender* output) {
  _output = output;
  _outputAttached.store(output != nullptr, std::memory_order_relaxed);
  if (output)
    _thread->notify();
}

void MClockSender::stopThread() {
  _thread->signalThreadShouldExit();
  _thread->notify();
  _thread->waitForThreadToExit(-1);
}

void MClockSender::wake() {
  _thread->notify();
}

bool MClockSender::isThreadRunning() const {
  return _thread->isThreadRunning();
}

void MClockSender::runOnce() {
  {
    std::lock_guard<std::mutex> guard(_lock);
    _source.applyPendingReports();
    _cycle();
  }
  _source.afterCycle();
}

void MClockSender::setFollowedDeck(int deck) {
  _followedDeck = deck;
  _holding = false;
}

void MClockSender::resetPhase(double phase) {
  // Wrapped rather than truncated, so that a negative output offset still gives a tick of the beat.
  const double f = Velk::wrapBarPhase(phase);
  const BeatPosition position = beatPositionOf(f);
  _sentPhase = f;
  _behind = 0.0;
  _beatFraction = position.fraction;
  _tickIndex = position.tick;
  _clockTarget = _clockBase = _audioPosition = f;
  _holdLastTime = 0.0;
  _holding = false;
  _scratching = false;
  _nextBeatBpm = _msToNextBeat = _lastUpdateTime = -1.0;
  _wallClockElapsed = _audioClockElapsed = 0.0;
}

void MClockSender::update(double delta, double phase, double blockSeconds, double nextBeatBpm, double msToNextBeat,
                          bool scratching, double now) {
  _scratching = scratching;
  if (_followedDeck == -1 || (_nextBeatBpm < 0.0 && _nextBeatBpm != -1.0))
    return;
  _nextBeatBpm = nextBeatBpm;
  _msToNextBeat = msToNextBeat;
  _audioPosition += delta;

  // Drift: how far the audio's own time has fallen behind (or run ahead of) the wall clock.
  double drift = 0.0;
  if (_lastUpdateTime != -1.0) {
    _wallClockElapsed += now - _lastUpdateTime;
    _audioClockElapsed += 1000.0 * blockSeconds;
    _tempoUsed = _source.tempo();
    drift = _tempoUsed * (_wallClockElapsed - _audioClockElapsed) / kMsPerBarAtOneBpm;
    if (std::fabs(drift) > 1.0) {
      // A discontinuity, not drift: count afresh.
      _wallClockElapsed = _audioClockElapsed = 0.0;
      drift = 0.0;
    } else if (drift < 0.0 && -drift > delta) {
      drift = 0.0;
    }
  }
  _tempoCap = scratching ? delta * 240.0 / blockSeconds : _tempoUsed;
  _lastUpdateTime = now;
  _audioPosition += drift;

  const double corrected = Velk::wrapBarPhase(drift + phase);
  _source.setPhase(corrected, now);
  const double common = std::min(_wallClockElapsed, _audioClockElapsed);
  _wallClockElapsed -= common;
  _audioClockElapsed -= common;

  if (_audioPosition < _clockTarget) {
    // Ahead of the audio: wait until it has caught up at the current tempo.
    _holdRemaining = (_clockTarget - _audioPosition) * 60000.0 / (_tempoUsed * 0.25);
    _holdLastTime = _source.phaseStamp().time;
    _holding = true;
    _clockTarget = _clockBase = _clockTarget - _audioPosition;
    _audioPosition = 0.0;
  } else {
    _holding = false;
    _advanceTo(corrected);
    _audioPosition = _clockTarget = _clockBase = corrected;
  }
  // While scratching slower than the track, the hold runs on at the scratch's tempo too, or it would
  // keep running ahead of the audio and never leave the hold.
  _tempoUsed = _scratching ? std::min(_source.tempo(), _tempoCap) : _source.tempo();
}

void MClockSender::_cycle() {
  const Velk::PhaseStamp::Value stamp = _source.phaseStamp();
  const double a = stamp.phase;
  const double b = stamp.time;
  const double now = _clock.now();
  _nextCycle = now + kCycleMs;
  double tempo = _source.tempo();
  if (_scratching)
    tempo = std::min(tempo, _tempoCap);

  const bool beatTempoDue =
      _followedDeck != -1 && _nextBeatBpm != -1.0 && _nextBeatBpm != tempo && now - b > _msToNextBeat;
  if (_holding) {
    const double dt = now - _holdLastTime;
    _holdLastTime = now;
    _holdRemaining -= dt;
    if (_holdRemaining <= 0.0) {
      // Run on freely from the last sent phase until the next block ends the hold.
      const double h = beatTempoDue ? _nextBeatBpm : _tempoUsed;
      const double g = dt * h / kMsPerBarAtOneBpm;
      _clockTarget += g;
      _advanceTo(Velk::wrapBarPhase(_sentPhase + g));
    }
    return;
  }

  const bool ramp = beatTempoDue && !_scratching;
  _tempoUsed = tempo;
  const double dt = now - b;
  const double x = ramp ? _nextBeatBpm * (dt - _msToNextBeat) + tempo * _msToNextBeat : tempo * dt;
  _clockTarget = _clockBase + tempo * dt / kMsPerBarAtOneBpm;
  double position = a + x / kMsPerBarAtOneBpm;
  if (_source.lastMasterDeck() == -1)
    position += _outputPhaseOffset;
  if (!(a == _lastSeenPhase && b != _lastSeenPhaseTime))
    _advanceTo(Velk::wrapBarPhase(position));
  _lastSeenPhase = a;
  _lastSeenPhaseTime = b;

  // The next tick is due when the position reaches the tick line after the furthest one it has
  // reached: the thread wakes then, so that the tick leaves on time rather than up to a cycle late.
  // (A tempo that changes meanwhile moves it; the cycle after it recomputes.)
  const double barsPerMs = (ramp ? _nextBeatBpm : tempo) / kMsPerBarAtOneBpm;
  if (barsPerMs > 0.0) {
    const double furthest = _sentPhase + _behind;
    const double toTickLine = (std::floor(furthest * kTickLinesPerBar) + 1.0) / kTickLinesPerBar - furthest;
    _nextCycle = std::min(_nextCycle, now + (_behind + toTickLine) / barsPerMs + kPastTheLineMs);
  }
}

void MClockSender::_advanceTo(double phase) {
  // Which way the position moved, taken the short way round the bar. A step back (a drift
  // correction, a backward scratch, or the block after an audio stall: the sender went on by the
  // clock meanwhile, the audio did not) leaves the position behind the ticks already sent, possibly
  // in the beat before theirs; nothing is sent until it has passed them again. By its tick inside
  // the beat alone it would look like the rest of that earlier beat, a beat's ticks at once.
  double step = phase - _sentPhase;
  step -= std::floor(step + 0.5);
  _sentPhase = phase;
  _behind = std::max(0.0, _behind - step);
  if (_behind > 0.0)
    return;
  const BeatPosition position = beatPositionOf(phase);
  if (position.tick == _tickIndex)
    return;
  const double previous = _beatFraction;
  _beatFraction = position.fraction;
  if (_tickIndex == -1) {
    _tickIndex = position.tick;
  } else if (position.fraction < 0.4 && previous > 0.8) {
    _completeBeatTicks();
    _sendTicksUpTo(position.tick);
  } else if (_tickIndex < position.tick) {
    _sendTicksUpTo(position.tick);
  }
  // Otherwise the position is behind the ticks already sent in this beat: the clock never runs
  // backwards, it waits until the position has passed them.
}

void MClockSender::_completeBeatTicks() {
  _sendTicksUpTo(kTicksPerBeat);
  _tickIndex = 0;
}

void MClockSender::_sendTicksUpTo(int index) {
  for (; _tickIndex < index; ++_tickIndex)
    if (_output)
      _output->sendClock();
}
