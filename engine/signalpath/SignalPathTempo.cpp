// The signal path's tempo side: speed, BPM, bar phase and next beat as the Device and the block read
// them, the sync and flatten steps, the sync-master role, clock mode with its own free clock, the
// tempo multiplier and reset, and the notifications of the idle step.
#include <cmath>

#include "common/assert/RealTimeAssert.h"
#include "engine/audio/Device.h"
#include "engine/core/BarAlignment.h"
#include "engine/core/DebugLine.h"
#include "engine/core/EngineListener.h"
#include "engine/signalpath/SignalPath.h"
#include "engine/sources/TimeStretchableAudioSource.h"

namespace {
// Stands in until a clock tempo is set, and is what resetTempo returns to. At 120 BPM a four-beat
// bar lasts 2000 ms.
constexpr double kDefaultClockBpm = 120.0;
}  // namespace

// ---- getters ---------------------------------------------------------------------------------------

double SignalPath::getSpeed() {
  // Under external control the source is not asked: the speed is the record's, or the one frozen
  // in _freeWheelSpeed when the deck began to free-wheel.
  if (_externalControl.load(std::memory_order_relaxed))
    return _freeWheel.load(std::memory_order_relaxed) ? _freeWheelSpeed.load(std::memory_order_relaxed)
                                                      : _timecodeSpeed.load(std::memory_order_relaxed);
  _SourceUse source(*this);
  return _checked(source) ? source->getSpeed() : 1.0;
}

// The result is a BPM, not a ratio. For a track of 120 BPM that has 125 at the play position,
// synced to 130, the speed is 1.04 and the reference ratio 0.96: 1.04 / 0.96 * 120 gives 130.
double SignalPath::getRelativeSpeed() {
  if (_clockMode.load(std::memory_order_relaxed))
    return _clockBpm.load(std::memory_order_relaxed);
  _SourceUse source(*this);
  if (!_checked(source))
    return -1.0;
  return source->getSpeed() / _referenceRatio.load(std::memory_order_relaxed) * source->getBpm();
}

double SignalPath::getTrackBpm() {
  _SourceUse source(*this);
  return _checked(source) ? source->getDetectedBpm() : -1.0;
}

// The BPM at the play position, scaled by the playing speed: 125 at speed 1.04 reads 130. In clock
// mode the clock's tempo stands alone, and -1.0 means that there is no usable source.
double SignalPath::getCurrentBpm() {
  if (_clockMode.load(std::memory_order_relaxed))
    return _clockBpm.load(std::memory_order_relaxed);
  _SourceUse source(*this);
  if (!_checked(source))
    return -1.0;
  return source->getCurrentBpm() * getSpeed();
}

// Differs from getCurrentBpm only under external control, where the smoothed timecode speed
// replaces the latest chunk's speed, so that the reading does not follow each small wobble of the
// record.
double SignalPath::getEffectiveBpm() {
  if (_clockMode.load(std::memory_order_relaxed))
    return _clockBpm.load(std::memory_order_relaxed);
  if (!_externalControl.load(std::memory_order_relaxed))
    return getCurrentBpm();
  _SourceUse source(*this);
  if (!_checked(source))
    return -1.0;
  return source->getCurrentBpm() * _smoothedTimecodeSpeed.load(std::memory_order_relaxed);
}

// Both results stay -1.0 in clock mode or without a usable source. Either pointer may be null if
// the caller does not need that value.
void SignalPath::getNextBeatInfo(double* bpm, double* framesToNextBeat) {
  double outBpm = -1.0, outFrames = -1.0;
  if (!_clockMode.load(std::memory_order_relaxed)) {
    _SourceUse source(*this);
    if (_checked(source)) {
      const int position = source->getPosition();
      const int beat = static_cast<int>(source->getCurrentBeatLength(nullptr));
      const int next = source->nextGridPosition(position, source->getBarStartPosition(), beat);
      outFrames = next - position;
      // The BPM is looked up at the next beat, not at the play position, so a tempo that changes
      // there is already the one reported.
      outBpm = source->getBpmAt(position + static_cast<int>(outFrames)) * getSpeed();
    }
  }
  if (bpm)
    *bpm = outBpm;
  if (framesToNextBeat)
    *framesToNextBeat = outFrames;
}

// The phase since _clockStartMs, above 0.0 and up to 1.0 once the clock runs. At 120 BPM, 5000 ms
// are two bars of 2000 and 1000 left over, so 0.5; 4000 ms leave nothing and read 1.0.
double SignalPath::_clockBarPhase() const {
  const double bpm = _clockBpm.load(std::memory_order_relaxed);
  const double barMs = 60000.0 / bpm * 4.0;
  const double elapsed = _clockMs() - _clockStartMs.load(std::memory_order_relaxed);
  // The negated comparison also catches a bar length that is not a number. A negative BPM fails it
  // too, and a BPM of zero gives an infinite bar, which isfinite rejects.
  if (!(barMs > 0.0) || !std::isfinite(barMs) || elapsed <= 0.0)
    return 0.0;
  // Whole bars come off by a division, not fmod, whose cost grows with the bars since the start.
  double e = elapsed - std::floor(elapsed / barMs) * barMs;
  if (e > barMs)
    e -= barMs;
  // A whole number of bars (also where the product rounded past it) reads 1.0, as a bar that has
  // just ended.
  if (e <= 0.0)
    e = barMs;
  return e / barMs;
}

// Clock mode returns without writing to wrapped, so the caller must initialise it.
double SignalPath::getBarPhase(bool loopAware, bool* wrapped) {
  if (_clockMode.load(std::memory_order_relaxed))
    return _clockBarPhase();
  _SourceUse source(*this);
  return _checked(source) ? source->getBarPhase(loopAware, wrapped) : 0.0;
}

// Answers the loop's length only while the position lies inside an active loop shorter than the
// limit, -1 for other cases and 0 without a usable source. With a beat of 22050 frames, mode 0 has
// a limit of 88200: a two-beat loop returns 44100, a four-beat loop -1. Other modes have a limit
// of one beat, and shortened takes 10 frames off either limit.
int SignalPath::getActiveLoopLength(int mode, bool shortened) {
  _SourceUse source(*this);
  if (!_checked(source))
    return 0;
  const int position = source->getPosition();
  const int loopIn = source->getLoopIn();
  const int loopOut = source->getLoopOut();
  if (source->isLoopActive() && loopIn <= position && position <= loopOut) {
    const double beat = source->getCurrentBeatLength(nullptr);
    const int limit = static_cast<int>((mode == 0 ? 4.0 * beat : beat) - (shortened ? 10.0 : 0.0));
    if (loopOut - loopIn < limit)
      return loopOut - loopIn;
  }
  return -1;
}

bool SignalPath::isTrackReady() {
  _SourceUse source(*this);
  return _checked(source) && source->isFullyDecoded();
}

QString SignalPath::getTrackFile() {
  _SourceUse source(*this);
  return _checked(source) ? source->getFileName() : QString();
}

void SignalPath::setMasterTiming(double barPhase, double bpm, bool playing) {
  _SourceUse source(*this);
  if (_checked(source))
    source->setMasterTiming(barPhase, bpm, playing ? 1 : 0);
}

// ---- speed and reference ratio ---------------------------------------------------------------------

void SignalPath::applySpeed(double speed, int reason, bool force) {
  _SourceUse source(*this);
  if (!_checked(source))
    return;
  source->setSpeed(speed, reason, force, 0);
  // For the sync master the speed just applied is also the reference, so the two are kept equal
  // here.
  if (_syncMaster.load(std::memory_order_relaxed))
    source->setReferenceSpeed(speed);
}

// The ratio is stored even without a source; the reference speed needs one. As syncToMaster passes
// them, their product is the playing speed: 0.96 * (130 / 120) = 1.04.
void SignalPath::setReferenceRatio(double ratio, double sourceReferenceSpeed) {
  _referenceRatio.store(ratio, std::memory_order_relaxed);
  _SourceUse source(*this);
  if (_checked(source))
    source->setReferenceSpeed(sourceReferenceSpeed);
}

// ---- sync ------------------------------------------------------------------------------------------

void SignalPath::syncToMaster(double masterBpm, double masterBarPhase, int mode, bool keepPhase, bool force,
                              bool periodic) {
  // setReferenceRatio, getSpeed and getActiveLoopLength each open a source use of their own inside
  // this one, so nested uses on one thread must keep working.
  _SourceUse source(*this);
  if (!_checked(source))
    return;
  double beat = source->getCurrentBeatLength(nullptr);
  // A beat shorter than a frame (or none at all) gives no grid to align to, and the bar arithmetic
  // below would run away on it.
  if (!std::isfinite(beat) || beat < 1.0)
    return;
  // force lifts this condition alone; the beat check above holds for forced calls as well.
  if (!force && !source->isFullyDecoded())
    return;
  double target = 1.0;
  const double bpmAtPosition = source->getCurrentBpm();
  if (bpmAtPosition > 0.0) {
    // Tempo is matched at the play position, not over the whole track: a master of 130 against 125
    // here gives 1.04. The ratio keeps the difference between the track's BPM and the local one.
    target = masterBpm / bpmAtPosition;
    const double trackBpm = source->getBpm();
    setReferenceRatio(trackBpm / bpmAtPosition, masterBpm / trackBpm);
  } else {
    // With no BPM at this position the target stays 1.0, and the ratio is written back unchanged.
    setReferenceRatio(_referenceRatio.load(std::memory_order_relaxed), 0.0);
  }
  if (getSpeed() != target)
    source->setSpeed(target, 0, true, getActiveLoopLength(mode, false) != -1 ? 1 : 0);
  // From here on the position may move. Mode 2, keepPhase and a master phase that is negative or
  // not a number end with the tempo matched alone.
  if (mode == 2 || keepPhase || !(masterBarPhase >= 0.0))
    return;

  const int position = source->getPosition();
  // The beat is read again so that the alignment uses values taken after the speed change.
  beat = source->getCurrentBeatLength(nullptr);
  const int barStart = source->getBarStartPosition();
  VELK_RT_ASSERT(barStart <= position);
  int32_t aligned = position;
  if (!BarAlignment::target(position, beat, barStart, masterBarPhase, mode, source->getTotalLength(), &aligned) ||
      aligned == position)
    return;
  // Periodic calls leave small deviations alone, since correcting them would make the deck jump
  // again and again. A one-off sync takes any difference.
  if (periodic && !BarAlignment::beyondDeadBand(position, aligned, beat, masterBpm))
    return;
  source->alignPosition(aligned);
}

// Matches tempo without touching the position, unlike syncToMaster.
void SignalPath::followMasterTempo(double tempo) {
  _SourceUse source(*this);
  if (!_checked(source))
    return;
  if (!source->isFullyDecoded() || source->isWheelHeld() || _freeWheel.load(std::memory_order_relaxed))
    return;
  // Over a needle skip the timecode drives the deck from a guessed speed: flattening it to the master
  // would move the reference the deck returns to.
  if (_skipPending.load(std::memory_order_relaxed) || _skipConfirmed.load(std::memory_order_relaxed) ||
      _skipRecovering.load(std::memory_order_relaxed))
    return;
  const double bpmAtPosition = source->getCurrentBpm();
  // The BPM test is negated so that a value that is not a number also stops here, before the
  // divisions.
  if (source->getCurrentBeatLength(nullptr) == 0.0 || tempo == 0.0 || !(bpmAtPosition > 0.0))
    return;
  const double target = tempo / bpmAtPosition;
  const double trackBpm = source->getBpm();
  // The magnitude is compared, so a deck running backwards at the target speed counts as matched.
  // The reference speed must agree too before the step is skipped.
  if (std::fabs(getSpeed()) == target && tempo / trackBpm == source->getReferenceSpeed())
    return;
  // Under external control the record sets the speed, so just the reference changes here;
  // _followChunk hands the new ratio to the source while it tracks the record.
  setReferenceRatio(trackBpm / bpmAtPosition, tempo / trackBpm);
  if (!_externalControl.load(std::memory_order_relaxed))
    source->setSpeed(target, 1, true, 1);
}

void SignalPath::setSyncMaster(bool on) {
  _SourceUse source(*this);
  if (!_checked(source))
    return;
  if (on) {
    if (!_externalControl.load(std::memory_order_relaxed)) {
      const double ratio = _referenceRatio.load(std::memory_order_relaxed);
      source->setSpeed(getSpeed() / ratio, 0, false, 0);
      setReferenceRatio(1.0, getSpeed() / ratio);
    }
    // A deck that becomes the master stops being synced itself.
    _synced.store(false, std::memory_order_relaxed);
    updateTempoFollow();
  }
  // The role is stored before this last updateTempoFollow, which therefore sees the new value.
  _syncMaster.store(on, std::memory_order_relaxed);
  updateTempoFollow();
}

void SignalPath::onAnchorEditModeChanged(bool on) {
  if (!on)
    return;
  if (!_externalControl.load(std::memory_order_relaxed)) {
    _SourceUse source(*this);
    if (_checked(source)) {
      const double ratio = _referenceRatio.load(std::memory_order_relaxed);
      source->setSpeed(getSpeed() / ratio, 0, false, 0);
      setReferenceRatio(1.0, getSpeed() / ratio);
    }
  }
  // Reached under external control and without a usable source as well, so the ratio is 1.0 after
  // each switch-on.
  _referenceRatio.store(1.0, std::memory_order_relaxed);
}

// ---- clock mode ------------------------------------------------------------------------------------

void SignalPath::setClockMode(bool on) {
  // -1.0 marks a value not yet set. The first call, on or off, fills in tempo and start time;
  // later calls keep them, so the bar phase runs on while clock mode is off.
  if (_clockBpm.load(std::memory_order_relaxed) == -1.0)
    _clockBpm.store(kDefaultClockBpm, std::memory_order_relaxed);
  if (_clockStartMs.load(std::memory_order_relaxed) == -1.0)
    _clockStartMs.store(_clockMs(), std::memory_order_relaxed);
  {
    _SourceUse source(*this);
    if (!_checked(source))
      return;
    EngineListener* listener = _lockListener();
    if (on) {
      // The track's BPM over the BPM at the play position, the same quotient syncToMaster stores
      // as the ratio. Dividing by it moves the local correction into the speed: 1.04 / 0.96 is
      // about 1.083.
      const double k = source->getBpm() / source->getCurrentBpm();
      if (_externalControl.load(std::memory_order_relaxed)) {
        const double speed = getSpeed() / k;
        setReferenceRatio(1.0, speed);
        applySpeed(speed, 1, false);
      } else {
        setReferenceRatio(1.0, 1.0);
        applySpeed(1.0, 1, false);
      }
      VELK_DEBUG_LINE(QStringLiteral("clock mode speed %1").arg(getSpeed()));
      // Must precede the notification: with the flag set, getCurrentBpm answers the clock's tempo
      // instead of the track's.
      _clockMode.store(true, std::memory_order_relaxed);
      _clockModeChanged.store(true, std::memory_order_relaxed);
      if (listener)
        listener->bpmChanged(_deckIndex, getCurrentBpm(), 1, getCurrentBpm());
    } else {
      _clockMode.store(false, std::memory_order_relaxed);
      // These are the source's own figures, not scaled by the playing speed.
      if (listener)
        listener->bpmChanged(_deckIndex, source->getCurrentBpm(), 1, source->getBpm());
    }
  }
  updateTempoFollow();
  if (EngineListener* listener = _lockListener())
    listener->clockModeChanged(_deckIndex, _clockMode.load(std::memory_order_relaxed));
}

// In clock mode value is the new tempo in BPM, not a factor, and a and b are not used. A rejected
// value leaves the old tempo, which is then reported.
void SignalPath::setTempoMultiplier(double value, int a, int b) {
  if (_clockMode.load(std::memory_order_relaxed)) {
    // A clock tempo must be a positive number: the bar phase divides by it.
    if (value > 0.0 && std::isfinite(value))
      _clockBpm.store(value, std::memory_order_relaxed);
    if (EngineListener* listener = _lockListener())
      listener->bpmChanged(_deckIndex, _clockBpm.load(std::memory_order_relaxed), 1,
                           _clockBpm.load(std::memory_order_relaxed));
    return;
  }
  {
    _SourceUse source(*this);
    VELK_RT_ASSERT(source.get() != nullptr);
    if (!source)
      return;
    source->setTempoMultiplier(value, a, b != 0);
  }
  // Runs after the block above has ended its source use.
  _notifyBeatGridChanged();
}

int SignalPath::resetTempo() {
  EngineListener* listener = _lockListener();
  if (_clockMode.load(std::memory_order_relaxed)) {
    _clockBpm.store(kDefaultClockBpm, std::memory_order_relaxed);
    if (listener)
      listener->bpmChanged(_deckIndex, kDefaultClockBpm, 1, kDefaultClockBpm);
    return 0;
  }
  {
    _SourceUse source(*this);
    VELK_RT_ASSERT(source.get() != nullptr);
    if (source)
      source->resetTempo();
  }
  // Both getters are called after the reset, so the listener hears the new tempo.
  if (listener)
    listener->bpmChanged(_deckIndex, getCurrentBpm(), 1, getRelativeSpeed());
  return 0;
}

// ---- the idle step's notifications -----------------------------------------------------------------

void SignalPath::notifyPositionAndTempo() {
  if (_deckIndex < 0)
    return;
  _SourceUse source(*this);
  if (!source)
    return;
  // In clock mode the source is given the clock's tempo for both arguments; otherwise -1.0 fills
  // the second.
  if (_clockMode.load(std::memory_order_relaxed))
    source->notifyPositionAndTempo(getRelativeSpeed(), getCurrentBpm());
  else
    source->notifyPositionAndTempo(source->getBpm(), -1.0);  // the user's correction included
}

void SignalPath::notifyPlayStateIfChanged() {
  if (_deckIndex < 0)
    return;
  const bool playing = isPlaying();
  if (playing == _lastPlayState)
    return;
  // Stored before the listener is looked up: a change that finds no listener counts as handled and
  // is not reported later.
  _lastPlayState = playing;
  if (EngineListener* listener = _lockListener())
    listener->playStateChanged(_deckIndex, playing);
}
