// The timecode follower: inside the block of a deck under external control it runs the decoder over
// the control input in short chunks and turns each chunk's speed and record position into the deck
// source's playback target. On the way it folds the position into the record's range, calibrates the
// relative speed, lets the deck free-wheel past the record's end and calls the skip protection.
// Audio thread only; nothing here allocates, locks or logs.
#include <algorithm>
#include <cmath>

#include "common/assert/RealTimeAssert.h"
#include "engine/core/DenormalCheck.h"
#include "engine/core/EngineListener.h"
#include "engine/signalpath/SignalPath.h"
#include "engine/signalpath/timecode/TimecodeDecoderInterface.h"
#include "engine/sources/TimeStretchableAudioSource.h"

namespace {

// One timecode frame is 512 samples at 44100 Hz (half that in generation 5).
constexpr double kTimecodeFrameSeconds = 512.0 / 44100.0;
// Where the record's code ends, in record seconds: past it the deck free-wheels. The free-wheel ends
// once the record runs again inside the first kFreeWheelReturn of that.
constexpr double kLeadOutSeconds = 730.0;
constexpr double kFreeWheelReturn = 0.75;
// The calibration window and its averaging tail, and how much implausible timecode it tolerates.
constexpr double kCalibrationSeconds = 4.0;
constexpr double kCalibrationTailSeconds = 2.0;
constexpr double kImplausibleLimitSeconds = 2.0;
// One lead-in step in timecode frames.
constexpr int kLeadInStep = 155;

}  // namespace

void SignalPath::_followTimecode(TimeStretchableAudioSource& source, int blockStart, double* left, double* right,
                                 const float* controlLeft, const float* controlRight, int frames) {
  if (_releaseHold.exchange(false, std::memory_order_relaxed))
    source.setDeckEngineHold(false);
  VELK_RT_ASSERT(_vinylController != nullptr);
  int offset = 0;
  while (offset < frames) {
    const int len = std::min(frames - offset, kTimecodeChunk);
    if (_vinylController)
      _followChunk(source, blockStart, controlLeft + offset, controlRight + offset, len);
    VELK_DENORMAL_CHECK();
    source.readBlock(left + offset, right + offset, len);
    offset += len;
  }
}

void SignalPath::_followChunk(TimeStretchableAudioSource& source, int blockStart, const float* controlLeft,
                              const float* controlRight, int frames) {
  const double previousPosition = _timecodePosition.load(std::memory_order_relaxed);
  const double previousSpeed = _timecodeSpeed.load(std::memory_order_relaxed);
  double speed = previousSpeed, quality = 0.0, position = previousPosition;
  int count = 1;
  VELK_DENORMAL_CHECK();
  _vinylController->process(controlLeft, controlRight, frames, &speed, &quality, &position, &count);
  VELK_DENORMAL_CHECK();
  _decodeError.store(_vinylController->getDecodeError(), std::memory_order_relaxed);
  VELK_DENORMAL_CHECK();
  // A speed that is not a number would reach the deck and every later chunk (through the stored
  // speed): the last finite one stands in for it.
  if (!std::isfinite(speed))
    speed = previousSpeed;
  // Without a result the decoder wrote nothing and the last values stand.
  if (count >= 1) {
    _timecodeSpeed.store(speed, std::memory_order_relaxed);
    _timecodePosition.store(position, std::memory_order_relaxed);
  }
  const double rawSpeed = speed;
  // The calibration clocks advance by the chunk's own length.
  const double chunkSeconds = frames / _sampleRate.load(std::memory_order_relaxed);
  const bool relativeSpeedMode = _relativeSpeedMode.load(std::memory_order_relaxed);

  if (count < 1 || !(position > 0.0) || !std::isfinite(position)) {
    // No position (silence, a lifted needle): the deck holds where the block began.
    if (relativeSpeedMode && _calibrationRemaining.load(std::memory_order_relaxed) > 0.0)
      _countImplausible(chunkSeconds);
    source.applyExternalControl(blockStart, 0.0, 1.0, 0.0, frames, false, false, false);
    return;
  }

  bool wrapped = false;
  position = _unwrapTimecodePosition(position, &wrapped);
  if (wrapped)
    speed = -1.0;
  _reverse = speed < 0.0;
  bool resync = false;

  if (relativeSpeedMode) {
    const bool plausible =
        _isSpeedPlausible(speed, kCalibrationSeconds - _calibrationRemaining.load(std::memory_order_relaxed));
    if (_calibrationRemaining.load(std::memory_order_relaxed) > 0.0 && !plausible)
      _countImplausible(chunkSeconds);
    double remaining = _calibrationRemaining.load(std::memory_order_relaxed);
    if (remaining <= 0.0) {
      const double factor = _speedFactor.load(std::memory_order_relaxed);
      speed *= factor;
      position *= factor;
    } else {
      remaining -= chunkSeconds;
      _calibrationRemaining.store(remaining, std::memory_order_relaxed);
      double inverse = 1.0;
      if (speed > 0.0 && remaining >= kCalibrationTailSeconds) {
        inverse = 1.0 / speed;
      } else if (speed > 0.0) {
        const double sum = _inverseSpeedSum.load(std::memory_order_relaxed) + 1.0 / speed;
        const int n = _inverseSpeedCount.load(std::memory_order_relaxed) + 1;
        _inverseSpeedSum.store(sum, std::memory_order_relaxed);
        _inverseSpeedCount.store(n, std::memory_order_relaxed);
        inverse = sum / n;
      }
      const double factor = _calibrationSpeed.load(std::memory_order_relaxed) * inverse;
      _speedFactor.store(factor, std::memory_order_relaxed);
      _lastSpeedFactor.store(factor, std::memory_order_relaxed);
      speed *= factor;
      position *= factor;
      resync = true;
    }
  }
  _timecodeSpeed.store(speed, std::memory_order_relaxed);
  _timecodePosition.store(position, std::memory_order_relaxed);

  const bool skipProtection = _skipProtection.load(std::memory_order_relaxed) > 0.5;
  if (skipProtection && source.isFullyDecoded())
    _detectNeedleSkip(source, previousSpeed, previousPosition, speed, position);
  _detectStop(speed);

  // Record time, and the track frame it stands for.
  double seconds = position * kTimecodeFrameSeconds;
  if (_generation5.load(std::memory_order_relaxed))
    seconds *= 0.5;
  const double trackFrames = std::trunc(seconds * source.getSampleRate());
  const bool relative = _relativeMode.load(std::memory_order_relaxed);
  const bool rotationAngle = _absoluteRotationAngle.load(std::memory_order_relaxed);
  double target = trackFrames;
  if (_followsTempo.load(std::memory_order_relaxed) && !(rotationAngle && relative))
    target = source.secondsToPosition(seconds);
  if (!rotationAngle && !relative)
    target = std::min(target, static_cast<double>(source.getTotalLength()));
  // The lead-out in record seconds, whatever the track's and the engine's rates.
  const double leadOut = kLeadOutSeconds * _speedFactor.load(std::memory_order_relaxed);
  VELK_DENORMAL_CHECK();

  if (!_freeWheel.load(std::memory_order_relaxed) && seconds > leadOut && position > previousPosition && !_reverse) {
    _freeWheelSpeed.store(speed, std::memory_order_relaxed);
    _freeWheel.store(true, std::memory_order_relaxed);
    _relativeMode.store(true, std::memory_order_relaxed);
    if (EngineListener* listener = _lockListener())
      listener->externalControlChanged(_deckIndex, true);
  }
  VELK_DENORMAL_CHECK();
  if (_freeWheel.load(std::memory_order_relaxed)) {
    // A record that stops drops a pending end; one running near its start again arms it.
    if (_freeWheelDeadline.load(std::memory_order_relaxed) > -1.0 && speed == 0.0)
      _cancelFreeWheelTimeout();
    if (_freeWheelDeadline.load(std::memory_order_relaxed) < 0.0 && speed != 0.0 && seconds > 0.0 &&
        seconds < kFreeWheelReturn * leadOut && _velkTimer)
      _freeWheelDeadline.store(_velkTimer->time() + _freeWheelTimeoutMs.load(std::memory_order_relaxed) * 0.001,
                               std::memory_order_relaxed);
  }
  VELK_DENORMAL_CHECK();

  if (skipProtection && _skipPending.load(std::memory_order_relaxed)) {
    // Over a skip the deck plays on in relative mode at its recent speed, or as a held wheel turns.
    _tracking = false;
    if (source.isWheelHeld()) {
      source.applyExternalControl(target, speed, 1.0, rawSpeed, frames, true, true, true);
    } else {
      const double skipSpeed = _skipSpeed.load(std::memory_order_relaxed);
      source.applyExternalControl(target, skipSpeed, 1.0, skipSpeed, frames, true, true, true);
    }
  } else if (_freeWheel.load(std::memory_order_relaxed)) {
    _tracking = false;
    const double freeWheelSpeed = _freeWheelSpeed.load(std::memory_order_relaxed);
    source.applyExternalControl(target, freeWheelSpeed, 1.0, freeWheelSpeed, frames, true, false, true);
  } else {
    if (!_tracking)
      resync = true;
    _tracking = true;
    const bool held = source.isWheelHeld();
    if (!relativeSpeedMode)
      _speedFactor.store(1.0, std::memory_order_relaxed);
    source.applyExternalControl(target, speed, _referenceRatio.load(std::memory_order_relaxed), rawSpeed, frames,
                                relative, false, resync);
    // A wheel that grabs or lets go changes the record's speed on purpose: the skip average restarts.
    if (skipProtection && source.isWheelHeld() != held)
      _speedAverage = -1.0;
  }
  VELK_DENORMAL_CHECK();
}

double SignalPath::_unwrapTimecodePosition(double position, bool* wrapped) {
  const bool generation5 = _generation5.load(std::memory_order_relaxed);
  const double end = generation5 ? 131071.0 : 65535.0;
  const double low = generation5 ? 128000.0 : 62500.0;
  const int leadIn = _leadIn.load(std::memory_order_relaxed);
  const double offset = (leadIn + (generation5 ? 2 : 1)) * kLeadInStep;
  if (position > end)
    _positionWrapped = true;
  else if (position < low)
    _positionWrapped = false;
  // Whole ranges come off in one step, so a corrupt huge position cannot stall the block.
  double p = position;
  if (p > end)
    p -= std::ceil(p / end - 1.0) * end;
  while (p > end)
    p -= end;
  *wrapped = _positionWrapped && position < end;
  if (*wrapped)
    p = 0.0;
  return p - offset;
}

bool SignalPath::_isSpeedPlausible(double speed, double elapsedSeconds) const {
  if (speed <= 0.0)
    return false;
  // The record speed that the previous chunk's factor mapped to the calibration speed.
  const double d = _calibrationSpeed.load(std::memory_order_relaxed) / _lastSpeedFactor.load(std::memory_order_relaxed);
  if (elapsedSeconds < 0.5)
    return speed >= 0.94 * d;
  if (elapsedSeconds < 2.0)
    return speed >= 0.95 * d && speed <= 1.1 * d;
  return speed >= 0.95 * d && speed <= 1.05 * d;
}

void SignalPath::_countImplausible(double seconds) {
  const double implausible = _implausibleTime.load(std::memory_order_relaxed) + seconds;
  _implausibleTime.store(implausible, std::memory_order_relaxed);
  if (implausible > kImplausibleLimitSeconds)
    _leaveRelativeSpeedMode();
}

void SignalPath::_leaveRelativeSpeedMode() {
  _calibrationRemaining.store(0.0, std::memory_order_relaxed);
  if (EngineListener* listener = _lockListener())
    listener->relativeSpeedModeOff(_deckIndex);
  _relativeSpeedMode.store(false, std::memory_order_relaxed);
  _speedFactor.store(1.0, std::memory_order_relaxed);
  _calibrationSpeed.store(1.0, std::memory_order_relaxed);
}
