// Skip protection of a deck that follows a record: a needle that jumps, or a record whose speed falls
// at one stroke, lets the deck play on in relative mode for a moment; the timers then decide whether
// the jump stands (reported) or the needle came back (the old mode returns), and whether a stop lasts.
//
// Threads: the detections and the resume run on the audio thread inside the follower; the time-outs
// on the engine thread through the skip timers. The flags they share are atomics, each on its own.
#include <cmath>

#include "engine/core/EngineListener.h"
#include "engine/signalpath/SignalPath.h"
#include "engine/signalpath/SkipProtectionTimer.h"
#include "engine/sources/TimeStretchableAudioSource.h"

namespace {

// A position jump beyond this many timecode frames (about 1.8 s of record) is a needle skip.
constexpr double kSkipJumpFrames = 155.03;

}  // namespace

void SignalPath::_detectNeedleSkip(TimeStretchableAudioSource& source, double previousSpeed, double previousPosition,
                                   double speed, double position) {
  if (_speedAverage == -1.0)
    _speedAverage = previousSpeed;
  if (_nominalSpeedAverage == -1.0)
    _nominalSpeedAverage = previousSpeed;
  _speedAverage = 0.999 * _speedAverage + 0.001 * previousSpeed;
  if (previousSpeed > 0.75 && previousSpeed < 1.25)
    _nominalSpeedAverage = 0.999 * _nominalSpeedAverage + 0.001 * previousSpeed;

  if (!_skipRecovering.load(std::memory_order_relaxed)) {
    bool skip = std::trunc(std::fabs(position - previousPosition)) > kSkipJumpFrames;
    if (!skip && std::fabs(previousSpeed - speed) > 0.75) {
      const bool held = source.isWheelHeld();
      skip = speed == 0.0 || (_speedAverage > 0.8 && speed < 0.2) || (previousSpeed < -0.1 && speed > 0.1 && !held) ||
             (previousSpeed > 0.1 && speed < -0.1 && !held);
    }
    if (skip) {
      _skipTimer->disarm();
      _skipTimer->start();
      _skipSpeed.store(_nominalSpeedAverage, std::memory_order_relaxed);
      _skipPending.store(true, std::memory_order_relaxed);
      _relativeModeBeforeSkip.store(_relativeMode.load(std::memory_order_relaxed), std::memory_order_relaxed);
      _relativeMode.store(true, std::memory_order_relaxed);
      _skipFromPosition.store(previousPosition, std::memory_order_relaxed);
      return;
    }
  }
  if (_skipRecovering.load(std::memory_order_relaxed) && speed != 0.0) {
    // The needle is back where it was and the record moves: the old mode returns.
    _skipTimer->disarm();
    _speedAverage = previousSpeed;
    _skipRecovering.store(false, std::memory_order_relaxed);
    _skipPending.store(false, std::memory_order_relaxed);
    applyRelativeMode(_relativeModeBeforeSkip.load(std::memory_order_relaxed));
  }
  if (_skipConfirmed.exchange(false, std::memory_order_relaxed)) {
    // The needle stayed away: the deck plays on from where it is, in relative mode.
    _skipPending.store(false, std::memory_order_relaxed);
    _relativeMode.store(true, std::memory_order_relaxed);
    if (EngineListener* listener = _lockListener())
      listener->externalPlayStarted(_deckIndex);
  }
}

void SignalPath::_onNeedleSkipTimeout() {
  if (_skipRecovering.exchange(false, std::memory_order_relaxed)) {
    applyRelativeMode(_relativeModeBeforeSkip.load(std::memory_order_relaxed));
    return;
  }
  _skipPending.store(false, std::memory_order_relaxed);
  if (_timecodeSpeed.load(std::memory_order_relaxed) != 0.0) {
    const double away = std::trunc(std::fabs(_skipFromPosition.load(std::memory_order_relaxed) -
                                             _timecodePosition.load(std::memory_order_relaxed)));
    const bool stayedAway = away > kSkipJumpFrames;
    _skipRecovering.store(!stayedAway, std::memory_order_relaxed);
    _skipConfirmed.store(stayedAway, std::memory_order_relaxed);
  } else {
    // The record stands: the deck stays in relative mode.
    _skipConfirmed.store(false, std::memory_order_relaxed);
  }
}

void SignalPath::_detectStop(double speed) {
  // A gradual slowdown collects points on its way down; a fall to 0 in a chunk or two does not.
  if (speed >= 0.75)
    _slowdownCount = 0;
  else if (speed > 0.5)
    _slowdownCount += 1;
  else if (speed > 0.25)
    _slowdownCount += 2;
  else if (speed > 0.05)
    _slowdownCount += 4;
  if (!_stopped.load(std::memory_order_relaxed) && speed == 0.0 && _slowdownCount < 10) {
    _stopTimer->disarm();
    _stopTimer->start();
    _stopped.store(true, std::memory_order_relaxed);
  } else if (speed != 0.0 && _stopped.load(std::memory_order_relaxed)) {
    _onMotionResumed();
  }
}

void SignalPath::_onStopTimeout() {
  // The tick cleared the timer's armed state itself before calling; disarming again here could
  // erase a start the audio thread made since.
  if (_stopped.load(std::memory_order_relaxed))
    if (EngineListener* listener = _lockListener())
      listener->skipProtectionEnded(_deckIndex, false);
}

void SignalPath::_onMotionResumed() {
  if (_stopped.exchange(false, std::memory_order_relaxed)) {
    _stopTimer->disarm();
    if (EngineListener* listener = _lockListener())
      listener->skipProtectionEnded(_deckIndex, true);
  }
}
