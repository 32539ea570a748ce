/*
 * Turns a deck's control state (play speed, held wheel, external control, loop, freeze, override)
 * into one track position per output frame. The setters and wheel calls only change fields;
 * advance then picks a single mode for the block, and that mode's loop steps the position, so a
 * change made between blocks takes effect in the next one. Positions are frames of the source,
 * speeds are ratios, and the rate ratio converts a speed into source frames per output frame. A
 * running override also carries a background position forward, from which playback resumes. Tuning
 * values are atomics that stateChanged refreshes from observed properties.
 */
#include "engine/sources/deck/DeckEngine.h"

#include <algorithm>
#include <cmath>

#include "common/state/StateMap.h"
#include "common/state/files/ConstantsReader.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/audio/Device.h"
#include "engine/core/DenormalCheck.h"
#include "engine/core/EngineListener.h"

namespace {

const char* const kSegmentsPath = "/Constants/CdjScrubSegmentDuration";
const char* const kSensitivityPath = "/Constants/CdjMouseSensitivity";
const char* const kCorrectionPath = "/Constants/ActiveTimeCodeWheelCorrection";
const char* const kDistancePath = "/Constants/MaxDistanceAllowed";
const char* const kSmoothingHighPath = "/Constants/WheelSpeedSmoothingHighValue";
const char* const kSmoothingLowPath = "/Constants/WheelSpeedSmoothingLowValue";
const char* const kSpeedDistancePath = "/Constants/WheelAndEngineSpeedDistPercentage";
const char* const kInstantTolerancePath = "/Constants/ExternalControlPosTolerance";
const char* const kSmoothedTolerancePath = "/Constants/ExternalControlPosToleranceSmoothed";
const char* const kTightenPath = "/Constants/EnableRelativeTightenMode";
const char* const kMaxDriftPath = "/Constants/ExternalControlMaxDrift";
const char* const kDriftLimiterPath = "/Constants/ControlDriftCorrectionLimiter";
const char* const kDriftRatePath = "/Constants/ExternalControlDriftCorrectionRate";
const char* const kRelativeTrackingPath = "/Engine/Preferences/RelativeModeBehviour";

}  // namespace

DeckEngine::DeckEngine(int32_t deck, EngineListener* listener, Device* device)
    : _deck(deck), _listener(listener), _device(device) {
  // Without a listener or a state map nothing is observed, and the tuning fields keep the values
  // they were constructed with.
  StateMap* map = listener ? listener->stateMap() : nullptr;
  if (!map)
    return;
  _segmentsProperty = map->getProperty(kSegmentsPath);
  _sensitivityProperty = map->getProperty(kSensitivityPath);
  _correctionProperty = map->getProperty(kCorrectionPath);
  _distanceProperty = map->getProperty(kDistancePath);
  _smoothingHighProperty = map->getProperty(kSmoothingHighPath);
  _smoothingLowProperty = map->getProperty(kSmoothingLowPath);
  _speedDistanceProperty = map->getProperty(kSpeedDistancePath);
  _instantToleranceProperty = map->getProperty(kInstantTolerancePath);
  _smoothedToleranceProperty = map->getProperty(kSmoothedTolerancePath);
  _tightenProperty = map->getProperty(kTightenPath);
  _maxDriftProperty = map->getProperty(kMaxDriftPath);
  _driftLimiterProperty = map->getProperty(kDriftLimiterPath);
  _driftRateProperty = map->getProperty(kDriftRatePath);
  _relativeTrackingProperty = map->getProperty(kRelativeTrackingPath);
  for (Property* property : {_segmentsProperty.get(), _sensitivityProperty.get(), _correctionProperty.get(),
                             _distanceProperty.get(), _smoothingHighProperty.get(), _smoothingLowProperty.get(),
                             _speedDistanceProperty.get(), _instantToleranceProperty.get(),
                             _smoothedToleranceProperty.get(), _tightenProperty.get(), _maxDriftProperty.get(),
                             _driftLimiterProperty.get(), _driftRateProperty.get(), _relativeTrackingProperty.get()}) {
    if (!property)
      continue;
    // The first value goes through the same path as later changes, before the observer is added. A
    // property the map did not give is skipped above, so its setting stays at its initial value.
    stateChanged(property);
    property->addObserver(this);
  }
}

// The observer base stops observing the properties.
DeckEngine::~DeckEngine() = default;

// Finds the setting by comparing the property's pointer with the held ones, then stores it with
// relaxed ordering: each setting stands alone, so no reader depends on the order in which two of
// them change.
void DeckEngine::stateChanged(Property* property) {
  if (!property || !property->stateMap())
    return;
  ConstantsReader reader(property->stateMap(), "");
  const char* path = property->path().c_str();
  // Scale converts the property's unit to the stored one, and its inverse is applied to the
  // current value handed to the reader. With scale 0.01 a property of 90 is stored as 0.9.
  auto readFloat = [&](std::atomic<double>& target, double scale) {
    const double current = target.load(std::memory_order_relaxed);
    target.store(double(reader.readFloat(path, float(current / scale))) * scale, std::memory_order_relaxed);
  };
  if (property == _segmentsProperty.get()) {
    readFloat(_segmentsPerBar, 1.0);
  } else if (property == _sensitivityProperty.get()) {
    readFloat(_jogSensitivity, 1.0);
  } else if (property == _correctionProperty.get()) {
    _platterCorrection.store(reader.readInt(path, _platterCorrection.load() ? 1 : 0) != 0, std::memory_order_relaxed);
  } else if (property == _distanceProperty.get()) {
    _platterDistanceLimit.store(reader.readInt(path, int(_platterDistanceLimit.load())), std::memory_order_relaxed);
  } else if (property == _smoothingHighProperty.get()) {
    readFloat(_smoothingHigh, 0.01);
  } else if (property == _smoothingLowProperty.get()) {
    readFloat(_smoothingLow, 0.01);
  } else if (property == _speedDistanceProperty.get()) {
    readFloat(_speedDistance, 0.01);
  } else if (property == _instantToleranceProperty.get()) {
    _instantTolerance.store(reader.readFloat(path, _instantTolerance.load()), std::memory_order_relaxed);
  } else if (property == _smoothedToleranceProperty.get()) {
    _smoothedTolerance.store(reader.readFloat(path, _smoothedTolerance.load()), std::memory_order_relaxed);
  } else if (property == _tightenProperty.get()) {
    _tightenRelative.store(reader.readBool(path, _tightenRelative.load()), std::memory_order_relaxed);
  } else if (property == _maxDriftProperty.get()) {
    readFloat(_maxDrift, 1.0);
  } else if (property == _driftLimiterProperty.get()) {
    _driftLimiter.store(reader.readBool(path, _driftLimiter.load()), std::memory_order_relaxed);
  } else if (property == _driftRateProperty.get()) {
    readFloat(_driftCorrectionTime, 1.0);
  } else if (property == _relativeTrackingProperty.get()) {
    if (ilx::RefPtr<TwoStateTranslator> on = property->translatorAs<TwoStateTranslator>())
      _relativeTracking.store(on->state(), std::memory_order_relaxed);
  }
}

// ---- settings ---------------------------------------------------------------------------------------

void DeckEngine::setSourceSampleRate(double rate) {
  // The ratio is source frames per output frame at speed 1.0: a 48000 Hz track on a 44100 Hz
  // output steps about 1.088 frames. Both rate setters must recompute it, as either rate may
  // change alone. The two delays are 2500 and 900 source frames expressed in seconds.
  _sourceRate = rate;
  _rateRatio = rate / _outputRate;
  _smoothedDelay = 2500.0 / rate;
  _jumpDelay = 900.0 / rate;
}

void DeckEngine::setOutputSampleRate(double rate) {
  _outputRate = rate;
  _rateRatio = _sourceRate / rate;
}

void DeckEngine::setLoopPoints(int32_t in, int32_t out) {
  _loopIn = in;
  _loopOut = out;
}

void DeckEngine::setKeylock(bool on) {
  _keylock = on;
  // While frozen, keylock also decides whether the freeze stands still or keeps sweeping its
  // window.
  if (_frozen)
    _holdStill = on;
  if (on) {
    // The bend mode takes the deck position from the scratch position, so a stale one would make
    // the deck jump when keylock comes on with the wheel held. Clearing the velocities keeps an
    // old wheel movement from running on.
    _wheelTarget = _scratchPosition = _position;
    _targetVelocity = _acceleration = _scratchVelocity = 0.0;
  }
}

void DeckEngine::setJogMode(bool on) {
  if (on == _jogMode)
    return;
  _jogMode = on;
  release();
}

// A standing deck in this mode keeps its place in the cue position, so switching hands the place
// over in the matching direction. While playing or under external control only the flag changes;
// play and stop do the handover later.
void DeckEngine::setCdjMode(bool on) {
  if (on == _cdjMode)
    return;
  _cdjMode = on;
  if (_playing || _externalActive)
    return;
  if (on)
    _cuePosition = _position;
  else
    _position = _cuePosition;
}

void DeckEngine::setPlatterSpeed(bool active, double speed) {
  _platterSpeedActive = active;
  _platterSpeed = active ? speed : 1.0;
}

// ---- transport --------------------------------------------------------------------------------------

void DeckEngine::play() {
  if (_cdjMode && !_playing && !_externalActive)
    _position = _cuePosition;
  _playing = true;
}

void DeckEngine::stop() {
  // The counterpart of the copy in play: wheel moves on the standing deck change the cue position
  // only, so both copies are needed to keep one continuous place.
  if (_cdjMode && !_externalActive)
    _cuePosition = _position;
  _playing = false;
  if (_motorRampRunning)
    _endMotorRamp();
}

// A ramp started without a touched platter took external control for itself and must give it back
// here. Control that belongs to a touched platter or to beginExternalControl stays.
void DeckEngine::_endMotorRamp() {
  _motorRampRunning = false;
  if (!_touchedWithPlatter && !_externalPermanent)
    _externalActive = false;
}

void DeckEngine::_requestResync() {
  if (_relativeTracking.load(std::memory_order_relaxed))
    _resyncPending = true;
}

// ---- wheel ------------------------------------------------------------------------------------------

void DeckEngine::touch(bool withPlatter) {
  _touchedWithPlatter = withPlatter;
  if (_motorRampRunning) {
    _motorRampRunning = false;
    if (!withPlatter && !_externalPermanent)
      _externalActive = false;
  }
  // The standing deck in this mode takes no hold, because wheelMove shifts its cue position
  // directly.
  if (_cdjMode && !_playing && !_externalActive) {
    _correctionsDirty = true;
    return;
  }
  // Target, scratch and deck position start equal and at rest, so the touch itself moves nothing;
  // only a later wheelMove opens a distance to travel.
  _wheelTarget = _scratchPosition = _position;
  _held = true;
  _autoReleaseCountdown = -1;
  _targetVelocity = _acceleration = _scratchVelocity = 0.0;
  if (!_jogMode && withPlatter) {
    if (Device* device = _device.get())
      device->setDeckTouched(true, _deck);
    // The platter and external positions start together, so the distance correction in wheelMove
    // begins at zero. The external speed of 0 makes the deck stand until the platter moves.
    _platterPosition = _externalPosition = _position;
    _externalActive = true;
    _externalSpeed = 0.0;
    _requestResync();
    _trackingOn = false;
    // Counted down once per applyExternalControl call. With relative tracking, 99 calls only pass
    // the speed on, and the hundredth finds 0 and begins to track.
    _startCountdown = 100;
    _platterMode = true;
  }
  _correctionsDirty = true;
}

void DeckEngine::touchBriefly() {
  if (!_jogMode && _touchedWithPlatter)
    return;
  // 0.15 seconds in output frames, 7200 at 48 kHz. A wheel already held with a countdown of -1 has
  // no time limit, and a brief touch must not give it one, so only a running countdown is renewed.
  const int32_t countdown = int32_t(0.15 * _outputRate);
  if (_held) {
    if (_autoReleaseCountdown >= 0)
      _autoReleaseCountdown = countdown;
    return;
  }
  touch(_touchedWithPlatter);
  // Must follow touch, which clears the target velocity and sets the countdown to -1.
  _targetVelocity = _speed;
  _autoReleaseCountdown = countdown;
}

void DeckEngine::wheelMove(double delta) {
  if (_cdjMode && !_playing && !_externalActive) {
    // Delta counts seconds of the track here: 0.5 on a 44100 Hz track moves the cue by 22050
    // frames.
    _cuePosition += _sourceRate * delta;
    return;
  }
  if (_overrideActive)
    return;
  double d = _jogMode && _playing ? _jogSensitivity.load(std::memory_order_relaxed) * delta : delta;
  if (!_jogMode && _touchedWithPlatter) {
    if (_motorRampRunning)
      return;
    const bool correction = _platterCorrection.load(std::memory_order_relaxed);
    // Positive when the platter is ahead of the deck's external position, negative when the deck
    // is ahead.
    const double dist = _platterPosition - _externalPosition;
    if (d == 0.0) {
      if (correction && _externalSpeed == 0.0)
        _externalPosition = _platterPosition;
      if (_targetVelocity == 0.0)
        return;
      // The platter has stopped: brake to zero within 25 ms. At 48 kHz a speed of 1.0 loses 1/1200
      // per frame. The return above keeps a repeated zero from recomputing the brake from the
      // already lower speed, which would stretch it out.
      _targetVelocity = 0.0;
      _acceleration = -_externalSpeed / (_outputRate * 0.025);
      return;
    }
    double v = d;
    if (correction) {
      // The deck leads when it is level with the platter or past it in the direction of motion;
      // then the distance pulls the speed back. At 48 kHz a lead of 480 frames turns a speed of
      // 1.0 into 0.99. Beyond the limit the pull is doubled and acts on a lagging deck too.
      const bool leads = d > 0 ? _externalPosition >= _platterPosition : _externalPosition <= _platterPosition;
      if (std::fabs(dist) > _platterDistanceLimit.load(std::memory_order_relaxed))
        v += 2.0 * dist / _outputRate;
      else if (leads)
        v += dist / _outputRate;
      // k is the weight of the old speed: with 0.9, a step from 0 to 1.0 gives 0.1 at first. A
      // speed far from the current one uses the other factor, so that large changes and small
      // jitter can be smoothed differently.
      const double k = std::fabs(v - _externalSpeed) > _speedDistance.load(std::memory_order_relaxed)
                           ? _smoothingLow.load(std::memory_order_relaxed)
                           : _smoothingHigh.load(std::memory_order_relaxed);
      _externalSpeed = k * _externalSpeed + (1.0 - k) * v;
    }
    // One call counts as 10 ms of platter motion: at speed 1.0 a 44100 Hz track advances 441
    // frames.
    _platterPosition += _rateRatio * _outputRate * d * 0.01;
    _targetVelocity = v;
    // Spreads the remaining difference over 40 ms above normal speed and 80 ms otherwise, 1920 or
    // 3840 frames at 48 kHz. The external mode applies it frame by frame and stops exactly at the
    // target.
    _acceleration = (v - _externalSpeed) / (_outputRate * (std::fabs(v) > 1.0 ? 0.04 : 0.08));
    return;
  }
  const int32_t countdown = int32_t(0.15 * _outputRate);
  if (!_held) {
    touch(_touchedWithPlatter);
    _autoReleaseCountdown = countdown;
  } else if (_autoReleaseCountdown >= 0) {
    _autoReleaseCountdown = countdown;
  }
  const double target = std::fmin(std::fmax(_wheelTarget + d * _sourceRate, _minPosition), _maxPosition);
  _wheelTarget = target;
  // The velocity that covers the distance to the target in 30 ms: 144 frames at a 48 kHz output
  // give 0.1 source frames per output frame.
  _targetVelocity = (_wheelTarget - _scratchPosition) / (_outputRate * 0.03);
  const double ratio = _scratchVelocity != 0.0 ? _targetVelocity / _scratchVelocity : 0.0;
  // A wheel that already moves and asks for 70 to 130 percent of its present velocity is turning
  // evenly. The change is then spread over 100 ms instead of 30, which smooths the unevenness of
  // the incoming moves.
  const bool steady = std::fabs(_scratchVelocity) > 0.2 && ratio >= 0.7 && ratio < 1.3;
  _acceleration = (_targetVelocity - _scratchVelocity) / (_outputRate * (steady ? 0.1 : 0.03));
}

void DeckEngine::release() {
  _held = false;
  if (Device* device = _device.get())
    device->setDeckTouched(false, _deck);
  _autoReleaseCountdown = -1;
  _correctionsDirty = true;
  // Only the external control that a platter touch took is given up; permanent control from
  // beginExternalControl outlives the hold.
  if (!_jogMode && !_externalPermanent && _platterMode) {
    _externalActive = false;
    _platterMode = false;
  }
}

void DeckEngine::setMotorRamp(bool active, double rampUp, double rampDown) {
  if (!active) {
    _endMotorRamp();
    return;
  }
  if (!_playing)
    return;
  if (!_touchedWithPlatter) {
    _externalPosition = _position;
    _externalActive = true;
    _requestResync();
    _trackingOn = false;
    _externalSpeed = _scratchVelocity;
    _startCountdown = 100;
  }
  _motorRampRunning = true;
  // The ramp runs towards 1.0 from a standstill or a forward speed, so a backward speed is cut to
  // 0. A speed below 1.0 then uses the ramp-up time, any other the ramp-down time.
  _externalSpeed = std::fmax(_externalSpeed, 0.0);
  const double time = _externalSpeed < 1.0 ? rampUp : rampDown;
  // A ramp of no length (or a negative one) reaches the target speed at once.
  _motorRampCoefficient = time > 0.0 ? std::fmin(0.1 / time, 1.0) : 1.0;
}

void DeckEngine::setMasterTiming(double barPhase, double bpm, bool valid) {
  if (!valid || !(bpm > 0.0)) {
    _segmentCountdown = -1;
    return;
  }
  const int64_t beat = int64_t(_outputRate / bpm * 60.0);
  const int64_t half = beat / 2;
  // A beat of under two frames has no half to line up with.
  if (half <= 0) {
    _segmentCountdown = -1;
    return;
  }
  // At 48 kHz and 120 BPM a beat is 24000 frames and a half beat 12000. Phase 0.0625 is 6000
  // frames into the bar, so the next half beat is 6000 frames away.
  const int64_t inBar = int64_t(4.0 * double(beat) * barPhase);
  const int64_t eighth = beat / 8;
  const int64_t toNext = half - inBar % half;
  // The countdown is realigned only while both it and the true distance exceed an eighth of a
  // beat, 3000 frames in that case. Closer in it is left to run out, so a small timing error
  // cannot skip or repeat a restart. An expired countdown of -1 starts again at nearly half a
  // beat, 11999.
  if (toNext > eighth && _segmentCountdown > eighth)
    _segmentCountdown = int32_t(toNext);
  else if (_segmentCountdown < 0)
    _segmentCountdown += int32_t(half);
}

void DeckEngine::setFrozen(bool on, bool holdStill) {
  // The origin is taken only on entering the freeze; a repeated call while frozen changes just the
  // hold-still flag.
  if (on && !_frozen) {
    _freezeOrigin = _position;
    _returning = false;
  }
  _frozen = on;
  _holdStill = holdStill;
}

void DeckEngine::startSpeedOverride(double speed, double offset) {
  if (_overrideActive)
    return;
  _overrideSpeed = speed;
  _overrideActive = true;
  if (_platterMode)
    release();
  // Saves the place playback would have had before the offset moves the deck, so that
  // endSpeedOverride can return to it. The platter is released first because its external control
  // would otherwise drive the overridden deck.
  _backgroundPosition = _position;
  if (!_frozen) {
    _position = _clamp(_position + offset);
    _externalPosition += offset;
  }
  if (Device* device = _device.get()) {
    _savedSyncMode = device->syncMode();
    device->setSyncMode(2);
  }
}

void DeckEngine::endSpeedOverride(double offset) {
  if (!_overrideActive)
    return;
  _position = _externalPosition = _clamp(_backgroundPosition + offset);
  if (Device* device = _device.get())
    device->setSyncMode(_savedSyncMode);
  _overrideActive = false;
}

// ---- positions --------------------------------------------------------------------------------------

double DeckEngine::_wrapIntoLoop(double p) const {
  // The floor handles positions on either side and needs a positive length. With a loop from 1000
  // to 1400, 2300 is 3.25 lengths in and becomes 1100, while 900 is -0.25 lengths in and becomes
  // 1300.
  const double length = _loopLength();
  const double span = p - _loopIn;
  return p - std::floor(span / length) * length;
}

void DeckEngine::setPosition(double position, bool wrapIntoLoop) {
  const double current = _overrideActive ? _backgroundPosition : _position;
  // Only a loop of positive length can hold a position; any other loop leaves the jump unwrapped.
  if (_loopActive && wrapIntoLoop && _loopLength() > 0.0 && current >= _loopIn && current <= _loopOut)
    position = _wrapIntoLoop(position);
  _correctionsDirty = true;
  _resyncPending = true;
  // Must run before the deck position is overwritten, since it moves the cue by the same distance
  // as the deck.
  _cuePosition += position - _position;
  _position = _backgroundPosition = _externalPosition = _freezeOrigin = _scratchPosition = _wheelTarget = position;
}

int32_t DeckEngine::shiftPosition(int32_t shift, bool keepInsideLoop, bool wrapIntoLoop) {
  // Without relative mode the external position takes the requested shift as it is; in relative
  // mode it takes the shift after the loop adjustment, further down.
  if (!_relative)
    _externalPosition += shift;
  const double b = _overrideActive ? _backgroundPosition : _position;
  const double length = _loopLength();
  // Whole loop lengths are stepped only for a loop of positive length; any other loop would never
  // bring the shift inside it.
  if (length > 0.0) {
    double s = shift;
    // With a loop from 1000 to 1400, a shift of 300 from 1300 would reach 1600 and becomes -100,
    // landing on 1200. The loop end counts as outside: a target of exactly 1400 lands on 1000.
    if (wrapIntoLoop) {
      if (b + s < _loopIn)
        s += std::ceil((_loopIn - (b + s)) / length) * length;
      if (b + s >= _loopOut)
        s -= std::floor((b + s - _loopOut) / length + 1.0) * length;
    }
    // Applies only to a shift that would leave an active loop from inside; a position already past
    // the end may move on freely.
    if (keepInsideLoop && _loopActive) {
      if (_loopIn <= b && b + s < _loopIn)
        s += std::ceil((_loopIn - (b + s)) / length) * length;
      if (b < _loopOut && _loopOut <= b + s)
        s -= std::floor((b + s - _loopOut) / length + 1.0) * length;
    }
    shift = int32_t(s);
  }
  if (_relative)
    _externalPosition += shift;
  // During an override the shift belongs to the place to resume from. The deck position follows
  // only under external control.
  if (_overrideActive) {
    _backgroundPosition += shift;
    if (_externalActive)
      _position += shift;
  } else {
    _position += shift;
  }
  _scratchPosition += shift;
  _wheelTarget += shift;
  _cuePosition += shift;
  if (_frozen)
    _freezeOrigin += shift;
  _wheelTarget = _clamp(_wheelTarget);
  _scratchPosition = _clamp(_scratchPosition);
  _externalPosition = _clamp(_externalPosition);
  _position = _clamp(_position);
  _cuePosition = _clamp(_cuePosition);
  _freezeOrigin = _clamp(_freezeOrigin);
  _backgroundPosition = _clamp(_backgroundPosition);
  _correctionsDirty = true;
  return shift;
}

bool DeckEngine::isInsideLoop() const {
  const double p = _overrideActive ? _backgroundPosition : _position;
  return _loopActive && _loopIn != _loopOut && _loopIn <= p && p <= _loopOut;
}

double DeckEngine::getReportedPosition() const {
  if (_overrideActive)
    return _backgroundPosition;
  if (_cdjMode && !_playing && !_externalActive)
    return _cuePosition;
  if (_frozen)
    return _freezeOrigin;
  return _position;
}

// ---- the step ---------------------------------------------------------------------------------------

// Every frame of every mode steps through these two: inline, so that the loops keep the position in
// a register.
inline bool DeckEngine::_wrapCrossing(double& p, double s) const {
  // A loop of no or negative length has nothing to wrap into.
  if (!_loopActive || !(_loopLength() > 0.0))
    return false;
  // Steps back by one loop length before the step is added: with a loop from 1000 to 1400,
  // position 1399.5 and step 1, p becomes 999.5 and the frame lands on 1000.5. A position already
  // beyond the end is not caught, so a deck placed behind the loop plays on.
  if (s >= 0.0 && p <= _loopOut && _loopOut <= p + s)
    p -= _loopLength();
  else if (s < 0.0 && _loopIn <= p && p + s < _loopIn)
    p += _loopLength();
  else
    return false;
  return true;
}

inline bool DeckEngine::_loopStep(double& p, double s) const {
  const bool crossed = _wrapCrossing(p, s);
  p = _clamp(p + s);
  return crossed;
}

DeckEngine::Mode DeckEngine::_mode() const {
  // The order of the tests is the priority. A platter that drives the deck still works during a
  // freeze, other external control does not, and the modes below external control are reached only
  // without it.
  if (_frozen)
    return _platterMode && _externalActive ? Mode::External : Mode::Freeze;
  if (_externalActive)
    return Mode::External;
  if (_cdjMode && _quantizeTo16th && !_playing)
    return Mode::CdjSegment;
  if (!_held && _playing)
    return Mode::Normal;
  if (_held && _jogMode && _playing)
    return _keylock ? Mode::Bend : Mode::NormalWithCountdown;
  if (_held)
    return Mode::Scratch;
  return Mode::Stopped;
}

void DeckEngine::process(double* positions, int32_t count) {
  VELK_DENORMAL_CHECK();
  advance(positions, count);
  VELK_DENORMAL_CHECK();
}

void DeckEngine::advance(double* positions, int32_t count) {
  // Runs once per block, so the ramp advances by blocks, closing the coefficient's share of the
  // gap to 1.0: with 0.05 a start from 0 gives 0.05, then 0.0975.
  if (_motorRampRunning)
    _externalSpeed = _motorRampCoefficient + (1.0 - _motorRampCoefficient) * _externalSpeed;
  switch (_mode()) {
    case Mode::External:
      _external(positions, count);
      break;
    case Mode::CdjSegment:
      _cdjSegment(positions, count);
      break;
    case Mode::Normal:
      _normal(positions, count, false);
      break;
    case Mode::NormalWithCountdown:
      _normal(positions, count, true);
      break;
    case Mode::Bend:
      _bend(positions, count);
      break;
    case Mode::Scratch:
      _scratch(positions, count);
      break;
    case Mode::Stopped:
      for (int32_t i = 0; i < count; ++i)
        positions[i] = _position;
      _movingBackwards = false;
      _effectiveSpeed = 0.0;
      break;
    case Mode::Freeze:
      _freeze(positions, count);
      break;
  }
  if (_overrideActive && !_frozen && (_playing || _externalActive))
    _background(positions, count);
}

// Answers whether count frames of plain playback surely stay below limit, without stepping them.
// Position 10000 with step 1 and 512 frames needs a limit above 10513, one frame being kept as
// margin.
bool DeckEngine::advancesAlike(int32_t count, double limit) const {
  if (_mode() != Mode::Normal || _overrideActive || _motorRampRunning)
    return false;
  // No step raises a position by more than the step's size, a backward wrap lands below the loop's
  // end and the clamp below the larger of its input and the minimum: a bound for every frame.
  const double step = std::fabs(_rateRatio * _speed * (_platterSpeedActive ? _platterSpeed : 1.0));
  double highest = std::max(_position, _minPosition);
  if (_loopActive)
    highest = std::max(highest, double(_loopOut));
  return highest + count * step + 1.0 < limit;
}

bool DeckEngine::isStill() const {
  return _mode() == Mode::Stopped && !_motorRampRunning;
}

void DeckEngine::_autoRelease() {
  // A countdown of -1 means no timed release. Otherwise the call that brings it to 0 releases, and
  // release sets it back to -1.
  if (_autoReleaseCountdown >= 0 && --_autoReleaseCountdown < 1)
    release();
}

void DeckEngine::_normal(double* positions, int32_t count, bool withCountdown) {
  double s = _rateRatio * _speed;
  _effectiveSpeed = _speed;
  if (_overrideActive) {
    const double overrideSpeed = withCountdown ? _targetVelocity : _overrideSpeed;
    s = -_rateRatio * overrideSpeed;
    _effectiveSpeed = -overrideSpeed;
  }
  if (_platterSpeedActive && !withCountdown) {
    s *= _platterSpeed;
    _effectiveSpeed *= _platterSpeed;
  }
  _movingBackwards = s < 0.0;
  double p = _position;
  for (int32_t i = 0; i < count; ++i) {
    if (_loopStep(p, s))
      _countPass(s);
    positions[i] = p;
  }
  _position = p;
  if (withCountdown)
    _autoRelease();
}

void DeckEngine::_bend(double* positions, int32_t count) {
  const double f = (_overrideActive ? -1.0 : 1.0) * _rateRatio * _speed;
  for (int32_t i = 0; i < count; ++i) {
    // The velocity stops changing once the rest is no larger than one acceleration step, so it
    // does not swing around its target.
    if (std::fabs(_acceleration) < std::fabs(_targetVelocity - _scratchVelocity))
      _scratchVelocity += _acceleration;
    if (std::fabs(_scratchVelocity) < std::fabs(_scratchPosition - _wheelTarget)) {
      _scratchPosition += _scratchVelocity;
      _effectiveSpeed = (f + _scratchVelocity) / _rateRatio;
    } else {
      _effectiveSpeed = f / _rateRatio;
    }
    const double before = _scratchPosition + f;
    double moved = _scratchPosition;
    // The target travels with normal playback, so the distance between it and the scratch position
    // holds only what the wheel added.
    _wheelTarget += f;
    _movingBackwards = _scratchVelocity + f < 0.0;
    if (_loopStep(moved, f)) {
      // Moves the target by the same loop length as the position. Wrapping from 1400.5 to 1000.5
      // shifts it by -400; without this the wheel would seem to be 400 frames ahead and drag the
      // deck out of the loop.
      _wheelTarget += moved - before;
      _countPass(f);
    }
    _scratchPosition = moved;
    _position = _scratchPosition;
    positions[i] = _position;
    _wheelTarget = _clamp(_wheelTarget);
    _scratchPosition = _clamp(_scratchPosition);
    _autoRelease();
  }
}

void DeckEngine::_scratch(double* positions, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (std::fabs(_acceleration) < std::fabs(_targetVelocity - _scratchVelocity))
      _scratchVelocity += _acceleration;
    // Within one step of the target the wheel's request is met: a last step is taken and the
    // velocity brakes over 100 ms, so 0.48 loses 0.0001 per frame at 48 kHz. Clearing the target
    // velocity makes this happen once per wheel move.
    if (std::fabs(_scratchPosition - _wheelTarget) <= std::fabs(_scratchVelocity)) {
      if (_targetVelocity != 0.0) {
        _scratchPosition += _scratchVelocity;
        _targetVelocity = 0.0;
        _acceleration = -_scratchVelocity / (_outputRate * 0.1);
      }
    } else {
      _scratchPosition += _scratchVelocity;
    }
    _movingBackwards = _scratchVelocity < 0.0;
    _position = _scratchPosition;
    positions[i] = _position;
    _autoRelease();
  }
  _effectiveSpeed = _scratchVelocity / _rateRatio;
}

void DeckEngine::_cdjSegment(double* positions, int32_t count) {
  const double s = _rateRatio * _speed;
  _movingBackwards = s < 0.0;
  // The segment is a four-beat bar divided by the segments per bar: at 44100 Hz, 120 BPM, tempo
  // factor 1 and 8 segments it is 11025 frames long.
  const double end =
      _cuePosition + 240.0 * _sourceRate / (_tempoFactor * _trackBpm * _segmentsPerBar.load(std::memory_order_relaxed));
  for (int32_t i = 0; i < count; ++i) {
    if (_segmentCountdown < 0) {
      if (_position > end) {
        _position = _cuePosition;
      } else if (_position < _cuePosition) {
        _position = end;
      } else {
        _position = _clamp(_position + s);
        positions[i] = _position;
      }
    } else if (_segmentCountdown == 0) {
      _segmentCountdown = -1;
      _position = _cuePosition;
    } else {
      _position = _clamp(_position + s);
      positions[i] = _position;
      --_segmentCountdown;
    }
  }
  _effectiveSpeed = _speed;
}

void DeckEngine::_freeze(double* positions, int32_t count) {
  const double s = _rateRatio * _speed;
  _movingBackwards = s < 0.0;
  // The freeze sweeps from its origin over 1024 frames, or over the loop when that is shorter, and
  // runs back at twice the speed: at one frame per step about 1024 steps out and 512 back.
  double window = 1024.0;
  if (_loopActive && _loopLength() > 0.0 && _loopLength() < window)
    window = _loopLength();
  for (int32_t i = 0; i < count; ++i) {
    if (!_holdStill) {
      if (_position > _freezeOrigin + window)
        _returning = true;
      else if (_position < _freezeOrigin)
        _returning = false;
      _loopStep(_position, _returning ? -2.0 * s : s);
    }
    positions[i] = _position;
    if (_overrideActive)
      _backgroundPosition = _position;
  }
  _effectiveSpeed = _speed;
}

void DeckEngine::_external(double* positions, int32_t count) {
  const double direction = _overrideActive ? -1.0 : 1.0;
  if (_platterRunning)
    _externalSpeed = _targetVelocity;
  const bool correction = _platterCorrection.load(std::memory_order_relaxed);
  for (int32_t i = 0; i < count; ++i) {
    if (_platterMode && !_motorRampRunning && !_platterRunning) {
      const double next = _externalSpeed + _acceleration;
      // Detects a step that would overshoot, whichever way the speed is changing, so the ramp ends
      // exactly on the target.
      const bool passes = _acceleration > 0.0 ? next > _targetVelocity : _acceleration < 0.0 && next < _targetVelocity;
      _externalSpeed = passes ? _targetVelocity : next;
      if (correction && _externalSpeed == 0.0)
        _externalPosition = _platterPosition;
    }
    const double step = direction * _externalSpeed * _rateRatio;
    double p = _externalPosition;
    if (_loopStep(p, step)) {
      _countPass(step);
      // A loop wrap separates the deck from the record's place. In relative mode a new offset
      // absorbs this; in absolute mode the next correction would pull the deck out of the loop
      // again, so the deck is switched to relative.
      if (_relative) {
        _requestResync();
      } else if (!_platterMode) {
        if (Device* device = _device.get())
          device->setRelativeMode(_deck, true);
        _relative = true;
      }
    }
    _externalPosition = p;
    _position = _externalPosition;
    positions[i] = _position;
  }
  _effectiveSpeed = direction * _externalSpeed;
  _movingBackwards = _effectiveSpeed < 0.0;
  // Lets the freeze carry on from where the platter left the deck.
  if (_frozen)
    _freezeOrigin = _position;
}

void DeckEngine::_background(double* positions, int32_t count) {
  // Neither speed is negated here, so this position runs on while the mode's own loop plays
  // backwards.
  const double v = _externalActive ? _externalSpeed : _speed;
  for (int32_t i = 0; i < count; ++i) {
    double p = _backgroundPosition;
    if (_wrapCrossing(p, _speed * _rateRatio))
      _loopPasses += _speed >= 0.0 ? 1 : -1;
    _backgroundPosition = _clamp(p + v * _rateRatio);
    positions[i] = _backgroundPosition;
  }
}

// ---- timecode following -----------------------------------------------------------------------------

void DeckEngine::beginExternalControl() {
  _externalActive = _externalPermanent = true;
  _externalPosition = _position;
  _externalSpeed = 1.0;
  _trackingOn = false;
  _startCountdown = 100;
  _requestResync();
}

void DeckEngine::endExternalControl() {
  _externalActive = _externalPermanent = false;
}

void DeckEngine::requestRelativeResync(bool suppress) {
  // Suppressing also drops the offset, so the record's own place within its turn counts again.
  if (suppress || !_relativeTracking.load(std::memory_order_relaxed)) {
    _resyncPending = false;
    _relativeOffset = 0.0;
  } else {
    _resyncPending = true;
  }
}

// Compares the deck with the place the record asks for. A difference that is too large or lasts
// too long moves the deck at once; otherwise the speed is eased towards the record's, with a small
// drift correction. It sets only the external position and speed; the external mode makes the
// frames.
void DeckEngine::applyExternalControl(double p, double v, bool relative, double wrap, double stretch, double elapsed,
                                      bool jumped, bool holdTracking, bool forceResync) {
  if (_startCountdown > 0)
    --_startCountdown;
  if (_overrideActive)
    return;
  const double delay = jumped ? _jumpDelay : _smoothedDelay;
  const double target = _speed * v;
  const bool relativeTracking = _relativeTracking.load(std::memory_order_relaxed);
  if (relative && relativeTracking) {
    if (_startCountdown > 0) {
      _externalSpeed = target;
      return;
    }
    if (!_trackingOn)
      _requestResync();
  }
  if (forceResync)
    _requestResync();
  _trackingOn = relative && relativeTracking;
  // Tracking needs a turn of positive length to place the record in.
  const bool tracked = _trackingOn && !holdTracking && wrap > 0.0;

  const double x = _externalPosition;
  double position = p;
  if (tracked) {
    if (_resyncPending) {
      _resyncPending = false;
      // The offset makes the record's place in its turn match the deck's. With turn 1000, stretch
      // 1, deck 5300 and record 700 it is 600, so the place in the turn is 300 and the target
      // 5300, where the deck already stands.
      _relativeOffset = std::fmod(wrap + std::fmod(x, wrap) - std::fmod(p, wrap), wrap) * stretch;
    }
    const double inTurn = std::fmod(p + _relativeOffset / stretch, wrap);
    position = x - std::fmod(x, wrap) + inTurn;
    // Chooses the nearest turn: for a deck at 5950 and a place of 20 in the turn, 5020 is over
    // half a turn behind and becomes 6020.
    if (position > x + wrap / 2.0)
      position -= wrap;
    else if (position < x - wrap / 2.0)
      position += wrap;
  }

  const double instant = double(_instantTolerance.load(std::memory_order_relaxed)) * _sourceRate;
  const double smoothed = double(_smoothedTolerance.load(std::memory_order_relaxed)) * _sourceRate;
  if (relative && _tightenRelative.load(std::memory_order_relaxed) && !tracked) {
    // Relative mode never jumps: a large difference only re-anchors and takes the new speed.
    position = p - _lastExternalAnchor + _lastEngineAnchor;
    // The expected place is the last engine anchor plus the record's movement since then. Touches,
    // releases and shifts move the deck by other means and set the dirty flag, which makes the
    // anchors be taken anew.
    if (std::fabs(x - position) > instant || _correctionsDirty) {
      _lastExternalAnchor = p;
      _correctionsDirty = false;
      _lastEngineAnchor = x;
      _externalSpeed = target;
      return;
    }
  }
  _relative = relative;

  if (!relative || tracked) {
    const double distance = std::fabs(x - position);
    bool correct = false;
    if (distance > instant || position < 0.0) {
      correct = true;
    } else if (distance > smoothed) {
      // A difference between the two tolerances must persist before it is corrected. The source
      // rate cancels against the delay, so the sum of elapsed must pass 2500 / stretch, or 900 /
      // stretch when jumped is set; one call within the smaller tolerance starts the sum again.
      if (_smoothedAccumulator > _sourceRate / stretch * delay)
        correct = true;
      else
        _smoothedAccumulator += elapsed;
    } else {
      _smoothedAccumulator = 0.0;
    }
    if (correct) {
      const bool wasInside = tracked && _loopActive && _loopIn != _loopOut && x >= _loopIn && x <= _loopOut;
      double corrected = position;
      if (wasInside && _loopLength() > 0.0) {
        const double wrapped = _wrapIntoLoop(corrected);
        // A target folded back into the loop no longer agrees with the stored offset, and without
        // a new one the next call would correct again.
        if (wrapped != corrected)
          _requestResync();
        corrected = wrapped;
      }
      _externalPosition = corrected;
      _externalSpeed = target;
      _smoothedAccumulator = 0.0;
      return;
    }
  }

  const double step = target - _externalSpeed;
  // A difference above 0.05 is halved per call, from 0 towards 1.0 as 0.5, then 0.75; a smaller
  // one closes by a tenth, which filters jitter in the measured speed.
  if (step > 0.05 || step < -0.05)
    _externalSpeed = (_externalSpeed + target) / 2.0;
  else
    _externalSpeed = 0.9 * _externalSpeed + 0.1 * target;

  if (!jumped && (!relative || _lastExternalAnchor != -1.0)) {
    const double drift = position - x;
    const double maxDrift = _maxDrift.load(std::memory_order_relaxed);
    if (std::fabs(drift) > maxDrift) {
      const double r = _driftCorrectionTime.load(std::memory_order_relaxed) * _sourceRate;
      const double limit = maxDrift / r;
      // With a positive correction time, drift beyond the maximum always reaches the clamp, so the
      // correction is a fixed small speed change. A maximum of 441 frames over one second at 44100
      // Hz gives plus or minus 0.01.
      const double c = std::clamp(drift / r, -limit, limit);
      // The difference first: a correction of exactly the limit must pass.
      if (!_driftLimiter.load(std::memory_order_relaxed) || std::fabs(_externalSpeed - target + c) <= limit)
        _externalSpeed += c;
    }
  }
  // Easing alone only approaches zero, so a stopped record would leave the deck creeping without
  // this cut.
  if (std::fabs(_externalSpeed) < 0.001)
    _externalSpeed = 0.0;
}
