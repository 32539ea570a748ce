// The signal path's deck operations: transport and wheel, cues and quick cues shared with the decks
// that play the same file, loops, the beat grid and its anchors, doubling and the deck's speed. The
// source carries most of them out; the signal path tells the Device about jumps and position changes
// and the listeners about beat-grid edits.
#include <cmath>

#include "common/assert/RealTimeAssert.h"
#include "engine/audio/Device.h"
#include "engine/core/EngineListener.h"
#include "engine/signalpath/SignalPath.h"
#include "engine/sources/TimeStretchableAudioSource.h"

namespace {
// Slots count from 0, so kNumQuickCues itself is already out of range.
bool validQuickCue(int index) {
  return index >= 0 && index < SignalPath::kNumQuickCues;
}
}  // namespace

// Sends the Device a position change with both extra arguments at 0, where setSpeed fills them in.
// With mark the deck is also flagged for a resync, after the change is reported. Without a Device
// nothing happens.
void SignalPath::_reportPositionChange(bool mark) {
  if (Device* device = _lockDevice()) {
    device->onDeckPositionChanged(_deckIndex, 0, 0);
    if (mark)
      device->markDeckForResync(_deckIndex);
  }
}

// ---- queries ---------------------------------------------------------------------------------------

bool SignalPath::isScratchActive() {
  // The pattern of most methods below: the source use lives until its scope ends, and the check
  // comes first, so that a source that fails it is not called. A query then answers false.
  _SourceUse source(*this);
  return _checked(source) && source->isScratchActive();
}
bool SignalPath::isWheelHeld() {
  _SourceUse source(*this);
  return _checked(source) && source->isWheelHeld();
}
bool SignalPath::isFreeRunning() {
  _SourceUse source(*this);
  return _checked(source) && source->isFreeRunning();
}
bool SignalPath::isReportingTimecodeJump() {
  _SourceUse source(*this);
  return _checked(source) && source->isReportingTimecodeJump();
}
bool SignalPath::isSeeking() {
  _SourceUse source(*this);
  return _checked(source) && source->isSeeking();
}
int SignalPath::nowLinePosition() {
  _SourceUse source(*this);
  return _checked(source) ? source->getNearestBeatPosition() : 0;
}

// ---- transport and wheel ---------------------------------------------------------------------------

void SignalPath::play() {
  _moveDeck(true, [](TimeStretchableAudioSource* source) { source->play(); });
}
void SignalPath::pause() {
  _moveDeck(false, [](TimeStretchableAudioSource* source) { source->stop(); });
}
void SignalPath::setPitch(double ratio) {
  _SourceUse source(*this);
  if (_checked(source))
    source->setPitch(ratio);
}
void SignalPath::setKeyLock(bool on) {
  _SourceUse source(*this);
  if (_checked(source))
    source->setKeyLock(on);
}
void SignalPath::scratchMove(double delta) {
  _SourceUse source(*this);
  if (_checked(source))
    source->scratchMove(delta);
}
void SignalPath::setWheelSpeed(int wheel, double speed) {
  _SourceUse source(*this);
  if (_checked(source))
    source->setWheelSpeed(wheel, speed);
}
void SignalPath::setPlatterRunning(bool running) {
  _SourceUse source(*this);
  if (_checked(source))
    source->setPlatterRunning(running);
}
void SignalPath::setScratchEnabled(bool enabled) {
  _SourceUse source(*this);
  if (_checked(source))
    source->setScratchEnabled(enabled);
}
void SignalPath::releaseWheel() {
  _moveDeck(true, [](TimeStretchableAudioSource* source) { source->releaseWheel(); });
}
void SignalPath::setWheelMotion(bool active, double a, double b) {
  _SourceUse source(*this);
  if (_checked(source))
    source->setWheelMotion(active ? 1 : 0, a, b);
}
void SignalPath::nudge(bool forward, bool phaseOnly) {
  _SourceUse source(*this);
  if (_checked(source))
    source->nudge(forward, phaseOnly);
}
void SignalPath::resyncPosition() {
  _SourceUse source(*this);
  if (_checked(source))
    source->resyncPosition();
}
void SignalPath::seekForward(bool pressed) {
  // The lambda captures pressed by reference, so it may only run before _moveDeck returns. Press
  // and release are two separate calls, and nothing in this method ends the seek by itself.
  _moveDeck(true, [&](TimeStretchableAudioSource* source) {
    if (pressed)
      source->startSeekForward();
    else
      source->stopSeekForward();
  });
}
void SignalPath::seekBackward(bool pressed) {
  _moveDeck(true, [&](TimeStretchableAudioSource* source) {
    if (pressed)
      source->startSeekBackward();
    else
      source->stopSeekBackward();
  });
}
void SignalPath::setPosition(int frame) {
  _moveDeck(true, [&](TimeStretchableAudioSource* source) { source->setPosition(frame, 0); });
}
void SignalPath::setMotionMode(int mode) {
  // A repeated mode stops here, so the free wheel and the source are left alone; _applyMotionMode
  // has no such test and applies what it is given.
  if (mode != _motionMode.load(std::memory_order_relaxed))
    _applyMotionMode(mode);
}
void SignalPath::_applyMotionMode(int mode) {
  _motionMode.store(mode, std::memory_order_relaxed);
  if (_externalControl.load(std::memory_order_relaxed))
    _endFreeWheel();
  _SourceUse source(*this);
  if (_checked(source))
    source->setMotionMode(mode);
}
void SignalPath::setSourceOption(int absoluteRotationAngle) {
  _SourceUse source(*this);
  // The source only decides whether the flag is taken. The value itself stays in the signal path,
  // and a nonzero angle counts as true.
  if (_checked(source))
    _absoluteRotationAngle.store(absoluteRotationAngle != 0, std::memory_order_relaxed);
}

void SignalPath::setSpeed(double speed, bool matchBpm, int extra) {
  if (_externalControl.load(std::memory_order_relaxed))
    return;  // the timecode sets the speed
  {
    // The inner scope ends this source use before the Device is told of the change below. If the
    // check fails, the method returns and the Device hears nothing.
    _SourceUse source(*this);
    if (!_checked(source))
      return;
    Device* device = _lockDevice();
    // The correction is skipped for the sync master and while anchors are edited; without a
    // Device, edit mode counts as off. The speed then passes through as given.
    if (matchBpm && !_syncMaster.load(std::memory_order_relaxed) && !(device && device->isAnchorEditMode())) {
      // Only between two known tempi: an unknown one (-1 or 0) would turn the speed negative.
      const double trackBpm = source->getBpm();
      const double bpmAtPosition = source->getCurrentBpm();
      // Makes the tempo at this position come out as the track's tempo times the requested speed:
      // speed 1.0 with 128 for the track and 125 here gives 1.024, and 125 × 1.024 is 128 again.
      if (trackBpm > 0.0 && bpmAtPosition > 0.0)
        speed = speed * trackBpm / bpmAtPosition;
    }
    source->setSpeed(speed, matchBpm ? 1 : 0, false, 0);
    if (_syncMaster.load(std::memory_order_relaxed))
      source->setReferenceSpeed(speed);
  }
  if (Device* device = _lockDevice())
    device->onDeckPositionChanged(_deckIndex, matchBpm ? 1 : 0, extra);
}

void SignalPath::setPlayFlag(bool play) {
  // Calibration starts only with play and both relative flags on. A stop or a missing flag takes
  // the other branch, which ends it and puts the factors back to 1.0. _speedFactor is not touched
  // in this branch, so it keeps its last value when a new calibration begins.
  if (play && _relativeSpeedMode.load(std::memory_order_relaxed) && _relativeMode.load(std::memory_order_relaxed)) {
    _SourceUse source(*this);
    _calibrationRemaining.store(4.0, std::memory_order_relaxed);
    _inverseSpeedCount.store(0, std::memory_order_relaxed);
    _inverseSpeedSum.store(0.0, std::memory_order_relaxed);
    _implausibleTime.store(0.0, std::memory_order_relaxed);
    _lastSpeedFactor.store(1.0, std::memory_order_relaxed);
    // Only this read needs the source, so it is tested directly, and a missing one falls back to
    // 1.0 instead of ending the method.
    _calibrationSpeed.store(source ? source->getSpeed() : 1.0, std::memory_order_relaxed);
  } else {
    _calibrationRemaining.store(0.0, std::memory_order_relaxed);
    _inverseSpeedCount.store(0, std::memory_order_relaxed);
    _speedFactor.store(1.0, std::memory_order_relaxed);
    _lastSpeedFactor.store(1.0, std::memory_order_relaxed);
    _calibrationSpeed.store(1.0, std::memory_order_relaxed);
    _implausibleTime.store(0.0, std::memory_order_relaxed);
  }
}

// ---- cues ------------------------------------------------------------------------------------------

void SignalPath::setCuePoint(bool snap) {
  _SourceUse source(*this);
  if (!_checked(source))
    return;
  if (snap)
    source->setMainCueSnapped();
  else
    source->setMainCue();
}
void SignalPath::clearCuePoints(bool keepMainCue) {
  {
    // A failed check leaves the Device's shared cues alone too. keepMainCue concerns this source
    // only and is not passed on.
    _SourceUse source(*this);
    if (!_checked(source))
      return;
    source->clearCuePoints(keepMainCue);
  }
  if (Device* device = _lockDevice())
    device->clearSharedCuePoints(_deckIndex);
}
// Clears without telling the Device, so the shared cues are not cleared from here; the main cue is
// kept.
void SignalPath::clearCuePointsLocally() {
  _SourceUse source(*this);
  if (_checked(source))
    source->clearCuePoints(true);
}
void SignalPath::setQuickCue(int index, bool snap) {
  VELK_RT_ASSERT(index >= 0 && index < kNumQuickCues);
  if (!validQuickCue(index))
    return;
  int position = 0;
  {
    _SourceUse source(*this);
    if (!_checked(source))
      return;
    position = source->setQuickCue(index, snap);
  }
  if (Device* device = _lockDevice())
    device->shareQuickCue(_deckIndex, index, position);
}
// Takes a ready position and does not call shareQuickCue, so the cue is not passed on from here as
// it is by setQuickCue.
void SignalPath::setQuickCueAt(int index, int position) {
  _SourceUse source(*this);
  if (_checked(source))
    source->setQuickCueAt(index, position);
}
void SignalPath::jumpToQuickCue(int index) {
  VELK_RT_ASSERT(index >= 0 && index < kNumQuickCues);
  if (!validQuickCue(index))
    return;
  {
    _SourceUse source(*this);
    if (!_checked(source))
      return;
    source->jumpToQuickCue(index);
  }
  // Comes after the jump, so the synced decks are marked only once this source has been told to
  // jump; a bad index or a failed check marks none.
  if (Device* device = _lockDevice())
    device->markSyncedDecksForResync();
  // Set with or without a Device, but only after the jump has been handed to the source.
  _positionJumped.store(true, std::memory_order_relaxed);
}

// ---- loops -----------------------------------------------------------------------------------------

void SignalPath::setLoop(bool on) {
  _SourceUse source(*this);
  if (_checked(source))
    source->setLoop(on);
}
void SignalPath::loopIn(bool snap) {
  _SourceUse source(*this);
  if (!_checked(source))
    return;
  if (snap)
    source->setLoopInSnapped();
  else
    source->setLoopInAtPosition();
}
void SignalPath::loopOut(bool snap) {
  _SourceUse source(*this);
  if (!_checked(source))
    return;
  if (snap)
    source->setLoopOutSnapped();
  else
    source->setLoopOutAtPosition();
}
void SignalPath::setLoopFactor(double factor, bool a, bool b) {
  _SourceUse source(*this);
  if (_checked(source))
    source->scaleLoop(factor, a, b);
}
void SignalPath::setBeatLoop(double beats, bool a, int variant) {
  _SourceUse source(*this);
  if (!_checked(source))
    return;
  if (variant)
    source->setBeatLoopVariant(beats, a);
  else
    source->setBeatLoop(beats, a, false);
}

// ---- beat grid, analysis and doubling -------------------------------------------------------------

void SignalPath::_offsetPhase(int direction, bool shiftGrid) {
  {
    _SourceUse source(*this);
    if (!_checked(source))
      return;
    // The cast drops the fraction: a beat length of 20671.9 moves by 20671 forward and by −20671
    // backward.
    const int beat = static_cast<int>(source->getCurrentBeatLength(nullptr));
    const int offset = direction * beat;
    if (shiftGrid) {
      // In sync mode 1 a synced deck's position moves with its grid.
      Device* device = _lockDevice();
      // Position and grid move by the same offset here, so the deck keeps its place relative to
      // the grid. Otherwise the grid moves under a position that this method leaves alone.
      if (device && device->syncMode() == 1 && _synced.load(std::memory_order_relaxed))
        source->setPosition(source->getPosition() + offset, 1);
      source->shiftBeatGrid(offset);
    } else {
      source->setPosition(source->getPosition() + offset, 1);
    }
  }
  // Runs after the source use has ended, and only if the check passed. The listener call below
  // follows both kinds of move, also when only the position changed.
  _reportPositionChange(true);
  _positionJumped.store(true, std::memory_order_relaxed);
  _notifyBeatGridChanged();
}
void SignalPath::offsetPhaseForward(bool shiftGrid) {
  _offsetPhase(1, shiftGrid);
}
void SignalPath::offsetPhaseBackward(bool shiftGrid) {
  _offsetPhase(-1, shiftGrid);
}

void SignalPath::_notifyBeatGridChanged() {
  if (EngineListener* listener = _lockListener())
    listener->beatGridChanged(_deckIndex);
}
void SignalPath::shiftBeatGrid(int offset) {
  _editBeatGrid([&](TimeStretchableAudioSource* source) { source->shiftBeatGrid(offset); });
}
void SignalPath::clearTempoOverride() {
  _editBeatGrid([](TimeStretchableAudioSource* source) { source->clearTempoOverride(); });
}
void SignalPath::moveBeatAnchor(int anchor, int position) {
  _editBeatGrid([&](TimeStretchableAudioSource* source) { source->moveBeatAnchor(anchor, position); });
}
void SignalPath::addAnchorAtNowLine(int position, int target) {
  _editBeatGrid([&](TimeStretchableAudioSource* source) {
    // The anchor has to be set before it can be moved, because moveBeatAnchor is given its old
    // position to name it. With position 1000 and target 1200 an anchor is set at 1000 and that
    // one then goes to 1200. One _editBeatGrid call holds both steps.
    source->setBeatAnchor(position, true);
    source->moveBeatAnchor(position, target);
  });
}
void SignalPath::setBeatAnchor(int position, bool set) {
  _editBeatGrid([&](TimeStretchableAudioSource* source) { source->setBeatAnchor(position, set); });
}
void SignalPath::sendBeatMap(int a, int count) {
  _SourceUse source(*this);
  if (_checked(source))
    source->serializeBeatMap(a, count);
}
void SignalPath::setQuantizeTo16th(bool on) {
  _SourceUse source(*this);
  if (_checked(source))
    source->setQuantizeTo16th(on);
}
void SignalPath::jumpBackFourBeats(bool pressed) {
  // In clock mode the source is left out: a press restarts the clock and a release does nothing.
  // Otherwise the source gets both press and release.
  if (_clockMode.load(std::memory_order_relaxed)) {
    if (pressed)
      _clockStartMs.store(_clockMs(), std::memory_order_relaxed);  // the clock's bar restarts
    return;
  }
  _SourceUse source(*this);
  if (_checked(source))
    source->jumpBackFourBeats(pressed, 0.0);
}
void SignalPath::prepareDoubling() {
  _SourceUse source(*this);
  if (_checked(source))
    source->savePeakFile();
}
void SignalPath::instantDouble(int sourceDeck) {
  if (Device* device = _lockDevice())
    device->instantDouble(sourceDeck, _deckIndex);
}

// ---- sync flags ------------------------------------------------------------------------------------

void SignalPath::setSynced(bool on) {
  // The flag must be stored first, as updateTempoFollow reads it back to work out its result.
  _synced.store(on, std::memory_order_relaxed);
  updateTempoFollow();
}

// Works out a stored answer from the clock, sync, master and anchor-edit states. This method does
// not watch them, so it has to run again after one of them changes, as setSynced does. A synced
// deck gives false, whatever the others say.
bool SignalPath::updateTempoFollow() {
  Device* device = _lockDevice();
  const bool follows = !_clockMode.load(std::memory_order_relaxed) && !_synced.load(std::memory_order_relaxed) &&
                       !_syncMaster.load(std::memory_order_relaxed) && !(device && device->isAnchorEditMode());
  _followsTempo.store(follows, std::memory_order_relaxed);
  return follows;
}
