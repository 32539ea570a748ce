// The signal path's external (timecode) control switch, its play state, relative mode and the
// per-input timecode settings the Device hands on.
#include <cmath>

#include "common/assert/RealTimeAssert.h"
#include "engine/audio/Device.h"
#include "engine/core/EngineListener.h"
#include "engine/signalpath/SignalPath.h"
#include "engine/signalpath/timecode/TimecodeDecoderInterface.h"
#include "engine/sources/TimeStretchableAudioSource.h"

// Under external control the timecode speed or free wheel decides, and the source only has to
// exist and sit before its end; otherwise the source's own play state answers. The result
// therefore depends on _externalControl at the moment of the call, which setExternalControl relies
// on when switching off.
bool SignalPath::isPlaying() {
  _SourceUse source(*this);
  if (_externalControl.load(std::memory_order_relaxed)) {
    // A record turning backwards, or a deck at its track's end, does not play.
    const bool moving =
        _timecodeSpeed.load(std::memory_order_relaxed) > 0.2 || _freeWheel.load(std::memory_order_relaxed);
    return moving && source && source->getPosition() < source->getTotalLength();
  }
  return _checked(source) && source->isPlaying();
}

// Without a source nothing changes, not even the relative speed mode. With force the switch runs
// again for a state already set, so forcing it on takes the reference speed anew.
void SignalPath::setExternalControl(bool enabled, bool force, bool relativeSpeedMode) {
  _SourceUse source(*this);
  if (!_checked(source))
    return;
  if (force || enabled != _externalControl.load(std::memory_order_relaxed)) {
    if (enabled) {
      _externalReferenceSpeed.store(source->getReferenceSpeed(), std::memory_order_relaxed);
      _externalControl.store(true, std::memory_order_relaxed);
      source->beginExternalControl();
    } else {
      double speed = getSpeed();
      const double reference = _externalReferenceSpeed.load(std::memory_order_relaxed);
      // A speed within 0.01 of the one saved at switch-on snaps back to it: with 1.03 saved, 1.034
      // becomes 1.03 while 1.05 stays.
      if (isPlaying() && std::fabs(reference - speed) < 0.01)
        speed = reference;
      _externalControl.store(false, std::memory_order_relaxed);
      source->endExternalControl();
      // With the flag now cleared, isPlaying() asks the source instead of the timecode, so the
      // speed carries over only if the source itself is playing.
      if (isPlaying() && speed > 0.2) {
        source->setReferenceSpeed(speed);
        applySpeed(_referenceRatio.load(std::memory_order_relaxed) * speed, 0, true);
      }
      _endFreeWheel();
    }
  }
  // Compares against the old mode, so it must come before the store below; only leaving relative
  // speed mode resets the factors to 1.0.
  if (_relativeSpeedMode.load(std::memory_order_relaxed) && !relativeSpeedMode) {
    _speedFactor.store(1.0, std::memory_order_relaxed);
    _calibrationSpeed.store(1.0, std::memory_order_relaxed);
    _lastSpeedFactor.store(1.0, std::memory_order_relaxed);
    _releaseHold.store(true, std::memory_order_relaxed);
  }
  _relativeSpeedMode.store(relativeSpeedMode, std::memory_order_relaxed);
  _applyMotionMode(_motionMode.load(std::memory_order_relaxed));
}

void SignalPath::setExternalControlRequested(bool on) {
  _externalControlRequested.store(on, std::memory_order_relaxed);
}

void SignalPath::resetSpeedState() {
  _SourceUse source(*this);
  if (_checked(source))
    source->resetSpeedState();
}

// The argument is inverted: true leaves relative mode, false enters it.
void SignalPath::setRelativeMode(bool absolute) {
  applyRelativeMode(!absolute);
}

// Leaving relative mode needs a source and otherwise keeps the mode; entering it does not. The
// listener hears of actual changes only.
void SignalPath::applyRelativeMode(bool relative) {
  if (relative == _relativeMode.load(std::memory_order_relaxed))
    return;
  if (!relative) {
    _SourceUse source(*this);
    if (!_checked(source))
      return;
    Device* device = _lockDevice();
    if (device && device->isAnchorEditMode()) {
      // Read before the ratio returns to 1.0, since both divisions need the old value: speed 1.05
      // at ratio 1.05 gives the source 1.0.
      const double ratio = _referenceRatio.load(std::memory_order_relaxed);
      source->setSpeed(getSpeed() / ratio, 0, false, 0);
      setReferenceRatio(1.0, getSpeed() / ratio);
      _referenceRatio.store(1.0, std::memory_order_relaxed);
    }
  }
  _relativeMode.store(relative, std::memory_order_relaxed);
  if (EngineListener* listener = _lockListener())
    listener->relativeModeChanged(_deckIndex, relative);
}

void SignalPath::setTimecodeGeneration(int generation) {
  VELK_RT_ASSERT(_vinylController != nullptr);
  VELK_RT_ASSERT(generation >= 1 && generation <= 5);
  _generation5.store(generation == 5, std::memory_order_relaxed);
  if (_vinylController)
    _vinylController->setGeneration(generation);
}

void SignalPath::setTimecodeThreshold(int dB) {
  VELK_RT_ASSERT(_vinylController != nullptr);
  VELK_RT_ASSERT(dB >= -40 && dB <= 0);
  if (_vinylController)
    _vinylController->setThreshold(dB);
}

void SignalPath::setLeadIn(int leadIn) {
  _leadIn.store(leadIn, std::memory_order_relaxed);
}

void SignalPath::setControlInput(int input) {
  _controlInput.store(input, std::memory_order_relaxed);
}

// _skipRecovering is left alone, so readings() can still report reacquiring afterwards.
void SignalPath::setSkipProtection(double amount) {
  _skipProtection.store(amount, std::memory_order_relaxed);
  _skipPending.store(false, std::memory_order_relaxed);
  _skipConfirmed.store(false, std::memory_order_relaxed);
}
