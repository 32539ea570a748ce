/*
 * Turns movements of a controller wheel, the mouse and an external platter into scratch, nudge and
 * beat-grid calls on the deck facade. stateChanged keeps settings in mirrors and hands each
 * movement to the handler of its source. The sources share the deck's touch and motion mode, so
 * the mouse and platter control end a wheel scratch before they take over. The handlers start
 * timers that updateTime runs out, which finishes gestures whose source simply falls silent. Track
 * reports wait in _notices and are applied first in each tick.
 */
#include "engine/controls/ScratchWheelControl.h"

#include <algorithm>
#include <cmath>

#include "common/state/StateMap.h"
#include "common/state/files/ConstantsReader.h"
#include "common/state/translators/DeltaActionTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controls/ControlStates.h"
#include "engine/core/EngineListener.h"
#include "engine/facade/EngineWrapper.h"
#include "engine/nodes/ControlValues.h"
#include "engine/nodes/InitialStates.h"

namespace {

// A wheel movement's scale: nudging, and scratching in Vinyl, per step of sensitivity.
constexpr double kNudgeScale = 0.0007086614173228347;
constexpr double kScratchScale = 0.04980821917808219;
constexpr double kMovementSteps = 64.0;
// A phase move's fraction of the waveform's width, per step of sensitivity.
constexpr double kPhaseScale = 0.015748031;
// Mouse scratching and nudging per unit of movement.
constexpr double kMouseScratch = 60.0;
constexpr double kMouseNudge = 0.2;
constexpr double kMousePhaseFrames = 1500.0;
// Platter samples at the ends of the range are invalid.
constexpr double kPlatterLowest = 0.001;
constexpr double kPlatterHighest = 0.999;
// Platter samples are ignored this long after platter control or the track changes.
constexpr double kSettleSeconds = 0.5;
// The next platter sample is expected within this.
constexpr double kPlatterSampleSeconds = 0.1;
// A platter scratch ends after this long near the deck's speed.
constexpr double kPlatterReleaseSeconds = 0.3;
// The "PlatterSpeedTolerance" bands; any other entry gives the widest.
constexpr float kToleranceBands[] = {0.01f, 0.02f, 0.04f};
constexpr float kWidestTolerance = 0.08f;
// The largest move one wheel or mouse step may make; beyond it a value is damage, not a hand.
constexpr double kMaxMove = 1000.0;
// The most one move shifts the beat grid, in frames (about six minutes at 44.1 kHz): far inside the
// int range, so that no conversion overflows.
constexpr double kMaxGridShiftFrames = 16777216.0;

/// A wheel or mouse move as the deck takes it: none for what is not a finite number, else limited
/// to +-kMaxMove.
bool acceptMove(double* x) {
  // This has to come before the clamp: std::clamp passes NaN through, and it would then reach
  // _lastMove and the deck.
  if (!std::isfinite(*x))
    return false;
  *x = std::clamp(*x, -kMaxMove, kMaxMove);
  return true;
}

/// A beat-grid shift in whole frames, limited to +-kMaxGridShiftFrames.
int gridShiftFrames(double frames) {
  // The cast drops the fraction: 277.8 frames become 277, and a shift of less than one frame
  // becomes 0.
  return std::isfinite(frames) ? static_cast<int>(std::clamp(frames, -kMaxGridShiftFrames, kMaxGridShiftFrames)) : 0;
}

// Starts at 0.5, the middle of the range, which _platterSpeedChanged reads as standstill and the
// phase move as no shift.
State platterValue() {
  return NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0.0f, 1.0f, 0.0f, "%.2f %%");
}

}  // namespace

ScratchWheelControl::ScratchWheelControl(Node* parent, EngineListener* listener, StateMap* stateMap, int deck,
                                         VelkTimer* timer)
    : VelkNode(parent, "", stateMap, listener), _deckIndex(deck), _timer(timer) {
  if (listener)
    listener->addObserver(this);
  if (_timer)
    _timer->addTimeReceiver(this);
  if (stateMap) {
    // name, initial state, force, listed (every state is observed but "Reverse")
    const State delta = DeltaActionTranslator::createInitialState();
    _externalScratchWheelMove = _create("ExternalScratchWheelMove", delta, true, false);
    _externalScratchWheelPhaseMove = _create("ExternalScratchWheelPhaseMove", delta, true, false);
    _externalScratchWheelTouch =
        _create("ExternalScratchWheelTouch", Velk::initialSwitch(false, "Wheel Released", "Wheel Held"), true, false);
    _mouseScratchOrNudgeState = _create("MouseScratchOrNudge", delta, true, false);
    _mousePhaseMoveState = _create("MousePhaseMove", delta, true, false);
    _mouseScratchTouch =
        _create("MouseScratchTouch", Velk::initialSwitch(false, "Mouse Released", "Mouse Held"), true, false);
    _externalPlatterSpeed = _create("ExternalPlatterSpeed", platterValue(), true, true);
    _platterSpeedTolerance = _observe("/Engine/Preferences/PlatterSpeedTolerance");
    _externalPlatterPhaseMove = _create("ExternalPlatterPhaseMove", platterValue(), true, true);
    _reverse = createProperty("Reverse", Velk::initialSwitch(), false, true, true);
    _externalPlatterControlled = _create("ExternalPlatterControlled", Velk::initialSwitch(), true, true);
    _externalPlatterRunning = _create("ExternalPlatterRunning", Velk::initialSwitch(), true, false);
    _touchEnable = _create("TouchEnable", Velk::initialSwitch(true, "Touch Enabled", "Touch Disabled"), true, false);
    // The user's mode survives a restart: a stored mode wins over the initial one.
    _controlMode = _create("ControlMode",
                           StringListTranslator::createInitialStateFromString(
                               Vinyl, Vinyl, QString("%1,%2,%3").arg("Vinyl", "CDJ", "Hybrid").toUtf8()),
                           false, true);
    if (_controlMode)
      _controlMode->addFilter(_controlModeFilter.get());

    const std::string own = getPath() + "/";
    _speed = _observe(own + "Speed");
    _externalControlState = _observe(own + "ExternalControl");
    _keyTempoLock = _observe(own + "KeyTempoLock");
    _scratchSensivity = _observe("/Engine/Preferences/ScratchSensivity");
    _nudgeSensivity = _observe("/Engine/Preferences/NudgeSensivity");
    _waveformZoom = _observe("/Engine/Master/WaveformZoom");

    // The constants are in milliseconds while the tick counts in seconds: the defaults 60 and 50
    // become 0.06 and 0.05.
    ConstantsReader constants(stateMap, "/Constants/");
    _rampUpTime = constants.readFloat("WheelRampUpTime", 60.0f) * 0.001f;
    _stoppedMovingTime = constants.readFloat("WheelStoppedMovingTime", 50.0f) * 0.001f;
  }
}

ScratchWheelControl::~ScratchWheelControl() {
  // "ExternalControl" is assigned on the audio thread: no call may reach the mirrors while they go.
  detachFromObserved();
  if (_timer)
    _timer->removeTimeReceiver(this);
  if (_controlMode)
    _controlMode->removeFilter(_controlModeFilter.get());
}

Property* ScratchWheelControl::_create(const char* name, const State& initial, bool force, bool listed) {
  return createProperty(name, initial, true, force, listed);
}

Property* ScratchWheelControl::_observe(const std::string& path) {
  return Velk::observeState(stateMap(), path, this);
}

// Null while there is no engine or it has no device; callers must check before using it.
DeckWrapper* ScratchWheelControl::_deck() const {
  EngineWrapper* engine = lockEngineWrapper();
  return engine && engine->hasDevice() ? engine->deck(_deckIndex) : nullptr;
}

double ScratchWheelControl::_now() const {
  return _timer ? _timer->time() : 0.0;
}

// ---- the state handler -----------------------------------------------------------------------------

void ScratchWheelControl::translatorChanged(Property* property, Translator*) {
  // The speed's real value is in percent: 8 gives a ratio of 1.08, -50 gives 0.5. stateChanged
  // uses the same formula for a change of the value, so the two must stay alike.
  if (property && property == _speed.get())
    _speedRatio = Velk::unnormalizedValue(property) * 0.01f + 1.0f;
}

void ScratchWheelControl::stateChanged(Property* property) {
  DeckWrapper* deck = _deck();
  if (!deck || !property)
    return;
  if (Velk::changeKindOf(property) >= ChangeKind::EditableChanged)
    return;  // an attribute changed, not the value

  if (property == _externalScratchWheelTouch.get()) {
    // From 0.5 up the wheel counts as held. A release acts only after a touch seen here, so a
    // stray or repeated release does nothing.
    if (Velk::controllerValue(property) >= 0.5f) {
      _wheelTouched = true;
      _beginScratch(*deck);
    } else if (_wheelTouched) {
      _wheelTouched = false;
      _wheelReleased(*deck);
    }
  } else if (property == _controlMode.get()) {
    _controlModeChanged(*deck, Velk::selectedEntry(property));
  } else if (property == _touchEnable.get()) {
    _touchEnableChanged(Velk::switchState(property));
  } else if (property == _externalScratchWheelMove.get()) {
    _wheelMove(*deck, Velk::controllerValue(property));
  } else if (property == _externalScratchWheelPhaseMove.get()) {
    _wheelPhaseMove(*deck, Velk::controllerValue(property));
  } else if (property == _mouseScratchOrNudgeState.get()) {
    _mouseScratchOrNudge(*deck, Velk::controllerValue(property));
  } else if (property == _mousePhaseMoveState.get()) {
    _mousePhaseMove(*deck, Velk::controllerValue(property));
  } else if (property == _mouseScratchTouch.get()) {
    _mouseTouch(*deck, Velk::controllerValue(property) != 0.0f);
  } else if (property == _externalPlatterSpeed.get()) {
    _platterSpeedChanged(*deck, Velk::controllerValue(property));
  } else if (property == _platterSpeedTolerance.get()) {
    _setTolerance(Velk::selectedEntry(property));
  } else if (property == _externalPlatterPhaseMove.get()) {
    const double value = Velk::controllerValue(property);
    // Under platter control this state carries speed samples just like "ExternalPlatterSpeed".
    // Otherwise its distance from 0.5 moves the beat grid, one way above the middle and the other
    // way below it.
    if (_platterControlled)
      _platterSpeedChanged(*deck, value);
    else
      _shiftPhase(*deck, (value - 0.5) * 0.3 * _nudgeSensitivity * kPhaseScale);
  } else if (property == _speed.get()) {
    _speedRatio = Velk::unnormalizedValue(property) * 0.01f + 1.0f;
  } else if (property == _externalPlatterControlled.get()) {
    _platterControlChanged(*deck, Velk::switchState(property));
  } else if (property == _scratchSensivity.get()) {
    _scratchSensitivity = static_cast<float>(Velk::selectedEntry(property) + 1);
  } else if (property == _nudgeSensivity.get()) {
    _nudgeSensitivity = static_cast<float>(Velk::selectedEntry(property) + 1);
  } else if (property == _externalControlState.get()) {
    _externalControl = Velk::switchState(property);
  } else if (property == _waveformZoom.get()) {
    _updateZoomFrames();
  } else if (_platterControlled) {
    // "KeyTempoLock" or "ExternalPlatterRunning": the deck may have dropped the platter's speed.
    _lastPlatterSpeedSent = -1.0;
  }
}

void ScratchWheelControl::_setTolerance(int index) {
  // Entry 1 gives the band 0.98 to 1.02; a negative index or one past the table gives 0.92 to
  // 1.08.
  const float band = index >= 0 && index < 3 ? kToleranceBands[index] : kWidestTolerance;
  _toleranceLow = 1.0f - band;
  _toleranceHigh = 1.0f + band;
}

void ScratchWheelControl::_updateZoomFrames() {
  // The zoom's value times the sample rate gives frames: a value of 4 at 44100 Hz makes 176400. It
  // depends on both, so it is computed again when either changes.
  _zoomFrames = static_cast<int>(Velk::unnormalizedValue(_waveformZoom.get()) * _sampleRate);
}

// ---- modes -----------------------------------------------------------------------------------------

void ScratchWheelControl::_controlModeChanged(DeckWrapper& deck, int index) {
  // _touchEnableOn is set before the switch is written, so that the reaction in
  // _touchEnableChanged finds nothing new and does not choose a mode in turn.
  if (index < Cdj) {
    _touchEnableOn = true;
    Velk::setSwitch(_touchEnable.get(), true);
  } else {
    _touchEnableOn = false;
    Velk::setSwitch(_touchEnable.get(), false);
    if (_scratching)
      _endScratch(deck);
  }
  // The touch switch above is brought in line even when the entry is the same; the deck's motion
  // mode is set only on a real change.
  if (index == _controlModeIndex)
    return;
  _controlModeIndex = index;
  deck.setMotionMode(index);
  // Platter control works in Vinyl only: leaving Vinyl turns it off here, and
  // _platterControlChanged selects Vinyl when it is turned on.
  if (_platterControlled && index != Vinyl)
    Velk::setSwitch(_externalPlatterControlled.get(), false);
}

void ScratchWheelControl::_touchEnableChanged(bool on) {
  // Stops the echo when _controlModeChanged has written the switch itself.
  if (on == _touchEnableOn)
    return;
  _touchEnableOn = on;
  if (_released || _scratching)
    if (DeckWrapper* deck = _deck())
      _endScratch(*deck);
  // Touch and mode follow each other. With CDJ selected, turning touch on remembers CDJ and
  // selects Vinyl; turning it off again brings CDJ back.
  if (on) {
    if (_controlModeIndex != Vinyl)
      _rememberedMode = _controlModeIndex;
    Velk::setSelectedEntry(_controlMode.get(), Vinyl);
  } else if (_controlModeIndex == Vinyl) {
    Velk::setSelectedEntry(_controlMode.get(), _rememberedMode);
  }
}

void ScratchWheelControl::_platterControlChanged(DeckWrapper& deck, bool on) {
  Velk::setSwitch(_externalPlatterRunning.get(), on && _playing);
  _platterControlled = on;
  if (!on) {
    _nextPlatterTime = -1.0;
    // Until the tick clears _settleTime, _platterSpeedChanged drops samples, so leftovers from
    // before the switch cannot move the deck.
    _settleTime = _now() + kSettleSeconds;
    if (_platterScratch)
      _endPlatterScratch(deck);
    deck.setMotionMode(_controlModeIndex);
    deck.setWheelSpeed(0, 1.0);
    return;
  }
  // From now on _wheelMove and _wheelReleased return early, so a wheel scratch in progress has to
  // be ended here.
  if (_scratching)
    _endScratch(deck);
  if (_timer)
    _settleTime = _now() + kSettleSeconds;
  if (_controlModeIndex != Vinyl)
    Velk::setSelectedEntry(_controlMode.get(), Vinyl);
}

// ---- the wheel -------------------------------------------------------------------------------------

void ScratchWheelControl::_beginScratch(DeckWrapper& deck) {
  if (_externalControl || _platterControlled)
    return;
  // A new touch during the latched phase after a release starts afresh. The latch must be cleared
  // before the call to _wheelMove, which otherwise returns before it sends the zero movement to
  // the deck.
  if (_stopLatched) {
    _stopLatched = _scratching = _released = false;
    _wheelMove(deck, 0.0);
    _idleTimer = -1.0;
  }
  if (_controlModeIndex != Vinyl)
    return;
  deck.setMotionMode(0);
  deck.setScratchEnabled(true);
  deck.beginTouch();
  _idleTimer = 0.0;
  _scratching = true;
  _released = false;
}

void ScratchWheelControl::_endScratch(DeckWrapper& deck) {
  // Under external control nothing is changed, not even the flags, so _scratching can still be
  // true after this call.
  if (_externalControl)
    return;
  deck.releaseWheel();
  deck.endTouch();
  deck.setWheelMotion(false, 0.0, 0.0);
  // The motion mode goes back to the user's mode, since a scratch or a nudge may have set another
  // one.
  deck.setMotionMode(_controlModeIndex);
  _releaseTimer = -1.0f;
  _scratching = _released = _stopLatched = false;
  _idleTimer = -1.0;
}

void ScratchWheelControl::_wheelMove(DeckWrapper& deck, double x) {
  // acceptMove limits x in place, so the scaling below works on at most 1000 either way.
  if (_externalControl || _platterControlled || !acceptMove(&x))
    return;
  // The mouse interrupted a wheel scratch while the hand may still be on the wheel: the first
  // movement after that takes the scratch up again without a new touch.
  if (_retouchPending) {
    _beginScratch(deck);
    _retouchPending = false;
  }
  if (!_scratching && _controlModeIndex != Cdj)
    deck.setMotionMode(2);
  // After the latch further movements of the wheel are ignored. This stands before the restart of
  // _idleTimer, so a wheel that is still turning cannot put off the end of the scratch in
  // updateTime.
  if (_stopLatched)
    return;
  const bool vinylScratch = _controlModeIndex == Vinyl && _scratching;
  const double k = vinylScratch ? _scratchSensitivity * kScratchScale : _nudgeSensitivity * kNudgeScale;
  // With sensitivity 1 and x = 1 a scratch gives about 3.19 and a nudge about 0.045. Results are
  // compared with 1.0, the play speed, further down.
  const double m = k * x * kMovementSteps;
  if (_scratching)
    _idleTimer = 0.0;
  if (vinylScratch && _released) {
    // Two cases after the hand let go. Not coasting, the wheel was turning backward, and the first
    // movement of zero or of the other sign counts as a reversal: -0.8 followed by 0.1 starts the
    // ramp. Coasting during play, it is followed until it crosses 1.0: 1.4 followed by 0.9
    // latches.
    if (!_coasting) {
      const bool reversal = (_lastMove > 0.0 && m <= 0.0) || (_lastMove < 0.0 && m >= 0.0);
      if (reversal) {
        // The hand let go while turning back: ramp to play speed instead of following.
        _rampTime = _rampUpTime / _scratchSensitivity * 5.0f;
        deck.setWheelMotion(true, _rampTime * 1000.0, _rampTime * 1000.0);
        _releaseTimer = 0.0f;
        _lastMove = m;
        return;
      }
    } else if (_playing && ((_lastMove < 1.0 && m >= 1.0) || (_lastMove > 1.0 && m <= 1.0))) {
      // The coasting wheel reached play speed: normal play takes over.
      _stopLatched = true;
      deck.releaseWheel();
      deck.endTouch();
      return;
    }
  }
  _lastMove = m;
  deck.scratchMove(m);
}

void ScratchWheelControl::_wheelReleased(DeckWrapper& deck) {
  if (_externalControl || _platterControlled)
    return;
  _retouchPending = false;
  // A stopped deck with a still wheel has nothing to run out, so the scratch ends at once.
  if (!_playing && _lastMove == 0.0)
    _endScratch(deck);
  if (_controlModeIndex != Vinyl)
    return;
  _released = true;
  _coasting = false;
  // The last movement decides what follows. Above 1.0, or from 0 to below 1.0 on a stopped deck,
  // the wheel coasts and the deck keeps following it. From 0 to below 1.0 during play the ramp
  // starts. A negative movement sets neither, and _wheelMove waits for the reversal.
  if (_lastMove > 1.0 || (!_playing && _lastMove >= 0.0 && _lastMove < 1.0)) {
    _coasting = true;
  } else if (_playing && _lastMove >= 0.0 && _lastMove < 1.0) {
    // The record was held back: ramp up to play speed.
    _rampTime = _rampUpTime / _scratchSensitivity * 5.0f;
    // _rampTime is in seconds and the deck is given milliseconds. With the default constant,
    // sensitivity 1 gives 0.3 s, so 300; sensitivity 5 gives 60. A higher sensitivity makes the
    // ramp shorter.
    deck.setWheelMotion(true, _rampTime * 1000.0, _rampTime * 1000.0);
    deck.scratchMove(0.0);
    _releaseTimer = 0.0f;
    _coasting = true;
    _stopLatched = true;
    _idleTimer = 0.0;
  }
}

void ScratchWheelControl::_wheelPhaseMove(DeckWrapper& deck, double x) {
  if (!acceptMove(&x))
    return;
  if (_scratching) {
    _endScratch(deck);
    // _scratching survives _endScratch only under external control; a wheel that was last moving
    // is then sent a zero movement.
    if (_scratching && _lastMove != 0.0)
      deck.scratchMove(0.0);
  }
  _shiftPhase(deck, _nudgeSensitivity * x * kPhaseScale);
}

void ScratchWheelControl::_shiftPhase(DeckWrapper& deck, double fraction) {
  // The shift follows the visible width, so the same gesture looks alike at any zoom. With 176400
  // zoom frames, sensitivity 1 and x = 1, it is 176400 * 0.015748031 * 0.1, cut to 277 frames.
  deck.shiftBeatGrid(gridShiftFrames(_zoomFrames * fraction * 0.1));
}

// ---- the mouse -------------------------------------------------------------------------------------

void ScratchWheelControl::_mouseTouch(DeckWrapper& deck, bool on) {
  if (_externalControl || _platterControlled)
    return;
  if (on) {
    if (_controlModeIndex != Vinyl)
      return;
    // The mouse takes the touch from the wheel. _retouchPending must be set so that the next
    // _wheelMove can resume the scratch; _wheelReleased clears it if the hand leaves first.
    if (_scratching) {
      _retouchPending = true;
      _endScratch(deck);
    }
    deck.setScratchEnabled(true);
    deck.beginTouch();
    _mouseTouched = true;
    return;
  }
  if (_mouseTouched) {
    _mouseTouched = false;
    if (!_scratching) {
      deck.setMotionMode(_controlModeIndex);
      deck.releaseWheel();
      deck.endTouch();
    }
  }
  if (!_scratching)
    deck.endTouch();
}

void ScratchWheelControl::_mouseScratchOrNudge(DeckWrapper& deck, double x) {
  if (_externalControl || !acceptMove(&x))
    return;
  double movement;
  if (_controlModeIndex == Vinyl) {
    if (_scratching) {
      _retouchPending = true;
      _endScratch(deck);
    }
    // In Vinyl the mouse moves the deck only while its button is held; in the other modes a
    // movement nudges without a touch.
    if (!_mouseTouched)
      return;
    deck.setMotionMode(0);
    deck.setScratchEnabled(true);
    deck.beginTouch();
    movement = x * kMouseScratch;
    // Only a real movement starts the timer. The zero that updateTime sends at the end must not,
    // or it would be sent again and again.
    if (x != 0.0)
      _mouseTimer = 0.0;
  } else {
    movement = x * kMouseNudge;
  }
  deck.scratchMove(movement);
}

void ScratchWheelControl::_mousePhaseMove(DeckWrapper& deck, double x) {
  if (!acceptMove(&x))
    return;
  // Dragging the grid and scratching exclude each other: a held mouse scratch is given up and the
  // deck gets its mode back before the grid moves.
  if (_mouseTouched) {
    _mouseTouched = false;
    deck.setMotionMode(_controlModeIndex);
    deck.releaseWheel();
    deck.endTouch();
  }
  // Unlike _shiftPhase this does not depend on the zoom: x = 2 moves the grid by 3000 frames.
  deck.shiftBeatGrid(gridShiftFrames(x * kMousePhaseFrames));
}

// ---- the platter -----------------------------------------------------------------------------------

void ScratchWheelControl::_beginPlatterScratch(DeckWrapper& deck) {
  if (_externalControl)
    return;
  // Cleared so that a release time left from an earlier approach to normal speed cannot end the
  // new scratch.
  _platterNearNormal = false;
  deck.setWheelSpeed(0, 1.0);
  _platterScratch = true;
  deck.setPlatterRunning(true);
  deck.setMotionMode(0);
  deck.setScratchEnabled(true);
  deck.beginTouch();
}

void ScratchWheelControl::_endPlatterScratch(DeckWrapper& deck) {
  if (_externalControl)
    return;
  _platterScratch = false;
  // Forgets the speed last sent, so that the next sample is passed on even if it equals the one
  // from before the scratch.
  _lastPlatterSpeedSent = -1.0;
  deck.setPlatterRunning(false);
  deck.releaseWheel();
  deck.endTouch();
  deck.setMotionMode(2);
  // Hands over at normal speed; later samples change the speed through the same call from
  // _platterSpeedChanged.
  deck.setWheelSpeed(1, 1.0);
}

void ScratchWheelControl::_platterSpeedChanged(DeckWrapper& deck, double v) {
  if (_externalControl || _settleTime > -1.0 || !std::isfinite(v))
    return;
  // Without platter control the sample is a plain wheel movement, with 0.5 as rest: 0.75 at
  // sensitivity 1 passes 0.015 to _wheelMove.
  if (!_platterControlled) {
    deck.setWheelSpeed(0, 1.0);
    _wheelMove(deck, (v - 0.5) * _nudgeSensitivity * 0.06);
    return;
  }
  // The limits also keep the divisors below away from zero: 0.999 already gives a speed of 499,
  // and 1.0 would divide by zero.
  if (v < kPlatterLowest || v > kPlatterHighest || !_timer)
    return;
  const double now = _now();
  // The first sample only leaves its time behind; speeds are taken from later ones.
  if (_lastPlatterTime < 1.0) {
    _lastPlatterTime = now;
    return;
  }
  // 0.5 is standstill, 0.75 normal speed forward, 0.25 normal speed backward.
  double s = v > 0.5 ? 0.5 / (1.0 - v) - 1.0 : 1.0 - 0.5 / v;
  // The platter's speed is divided by the deck's ratio, so 1.0 means "exactly as the speed control
  // asks". At a ratio of 1.08 a platter running at 1.08 gives s = 1.0. The lower limit of 0.01
  // keeps the divisor positive.
  const double d = std::max(static_cast<double>(_speedRatio), 0.01);
  s /= d;
  // Small wobble around the deck's speed is flattened to exactly 1.0, so a steady platter leads to
  // one call and not to one per sample.
  if (_toleranceLow < s && s < _toleranceHigh)
    s = 1.0;
  if (!_platterScratch) {
    // A platter below a fifth of the deck's speed, or turning backward, is being held or dragged;
    // on a stopped deck every movement is a scratch. The flag set here already sends this same
    // sample to scratchMove below.
    if (s < 0.2 || !_playing)
      _beginPlatterScratch(deck);
  } else if (s > 0.95 && s < 1.05) {
    // The release time is set only on entering the band. Samples that stay in it leave the time
    // alone, and one outside cancels the release; otherwise the scratch would never end.
    if (!_platterNearNormal)
      _platterReleaseTime = now + kPlatterReleaseSeconds;
    _platterNearNormal = true;
  } else {
    _platterNearNormal = false;
  }
  // Multiplying by d brings back the platter's own speed, which scratchMove needs. Changes of up
  // to 0.01 are ignored.
  if (std::fabs(s * d - _platterSpeed) > 0.01)
    _platterSpeed = static_cast<float>(s * d);
  if (_platterScratch) {
    deck.scratchMove(_platterSpeed);
  } else if (s != _lastPlatterSpeedSent) {
    // The reset value -1.0 never equals s here, because anything below 0.2 has started a scratch;
    // a reset therefore always makes the next speed go out.
    _lastPlatterSpeedSent = s;
    deck.setWheelSpeed(1, s);
  }
  _lastPlatterTime = now;
  // Every accepted sample moves the deadline on; when it passes, updateTime treats the platter as
  // held.
  _nextPlatterTime = now + kPlatterSampleSeconds;
}

// ---- engine notifications and the tick -------------------------------------------------------------

void ScratchWheelControl::trackLengthChanged(int deck, int, double sampleRate) {
  if (deck != _deckIndex)
    return;
  Notice notice;
  notice.kind = Notice::TrackLength;
  notice.sampleRate = sampleRate;
  // A full queue means the engine thread has not ticked for many loads; the newest report wins soon.
  _notices.push(notice);
}

void ScratchWheelControl::trackInfoChanged(int deck, const char*, bool, bool) {
  if (deck != _deckIndex)
    return;
  Notice notice;
  notice.kind = Notice::TrackInfo;
  _notices.push(notice);
}

void ScratchWheelControl::playStateChanged(int deck, bool playing) {
  if (deck != _deckIndex)
    return;
  _playing = playing;
  // The state shows a running platter only while platter control is on and the deck plays.
  Velk::setSwitch(_externalPlatterRunning.get(), _platterControlled && playing);
}

void ScratchWheelControl::_applyNotice(const Notice& notice) {
  // A new sample rate changes how many frames the waveform's width covers.
  if (notice.kind == Notice::TrackLength) {
    _sampleRate = notice.sampleRate;
    _updateZoomFrames();
    return;
  }
  if (!_platterControlled)
    return;
  DeckWrapper* deck = _deck();
  if (!deck)
    return;
  // A new track under the platter: start from the platter's following state.
  _endPlatterScratch(*deck);
  // This order matters: _endPlatterScratch leaves motion mode 2 and a followed speed behind, and
  // these lines replace both.
  deck->setMotionMode(_controlModeIndex);
  deck->setWheelSpeed(0, 1.0);
  // Takes the deadline away, so that the pause in samples during the settle time is not read as a
  // held platter.
  _nextPlatterTime = -1.0;
  _endScratch(*deck);
  if (_timer)
    _settleTime = _now() + kSettleSeconds;
  if (_controlModeIndex != Vinyl)
    Velk::setSelectedEntry(_controlMode.get(), Vinyl);
}

void ScratchWheelControl::updateTime(double now, double delta, VelkTimer*) {
  Notice notice;
  // The reports come first, so that the timers below already work with the new track's state.
  while (_notices.pop(notice))
    _applyNotice(notice);
  DeckWrapper* deck = _deck();
  if (!deck)
    return;

  // The ramp back to play speed is over.
  if (!_externalControl && _releaseTimer >= 0.0f) {
    _releaseTimer += static_cast<float>(delta);
    // If the wheel is touched again during the ramp, _beginScratch has cleared _released, and the
    // deck is not taken from the hand.
    if (_releaseTimer > _rampTime && _released) {
      deck->releaseWheel();
      deck->endTouch();
      deck->setWheelMotion(false, 0.0, 0.0);
      deck->setMotionMode(_controlModeIndex);
      // With the latch set the flags stay as they are; _endScratch or the next touch clears them.
      if (!_stopLatched) {
        _scratching = false;
        _idleTimer = -1.0;
        _released = false;
      }
      _releaseTimer = -1.0f;
    }
  }
  // The wheel stopped moving under the hand, or after the release.
  if (_idleTimer >= 0.0) {
    _idleTimer += delta;
    if (_idleTimer > _stoppedMovingTime) {
      if (_stopLatched || _released) {
        _endScratch(*deck);
      } else {
        // While _scratching is set, _wheelMove restarts _idleTimer, so the timer must be switched
        // off after the call and not before. The zero makes the deck stand still under a resting
        // hand.
        _wheelMove(*deck, 0.0);
        _idleTimer = -1.0;
      }
    }
  }
  // The mouse stopped moving.
  if (_mouseTimer >= 0.0) {
    _mouseTimer += delta;
    if (_mouseTimer > _mouseReleaseTime) {
      // A mouse held without moving sends nothing, so the last speed would go on; the zero
      // movement stops it. If the button is already up, only the timer ends.
      if (_mouseTouched)
        _mouseScratchOrNudge(*deck, 0.0);
      _mouseTimer = -1.0;
    }
  }
  // The platter ran near the deck's speed long enough.
  if (_platterNearNormal && _platterReleaseTime <= now) {
    _platterNearNormal = false;
    _endPlatterScratch(*deck);
  }
  // The platter fell silent: as if it were held.
  if (_nextPlatterTime > -1.0 && _nextPlatterTime < now) {
    if (_platterControlled) {
      // A silent platter is taken as standing still, which starts a scratch at speed 0. The
      // deadline is then switched off until the next accepted sample, so this happens once for
      // each silence.
      if (std::fabs(_platterSpeed) > 0.001f)
        _platterSpeed = 0.0f;
      if (!_platterScratch)
        _beginPlatterScratch(*deck);
      deck->scratchMove(_platterSpeed);
      _nextPlatterTime = -1.0;
    } else {
      deck->setWheelSpeed(0, 1.0);
      _wheelMove(*deck, 0.0);
    }
  }
  // -1.0 marks the settle time as over, and _platterSpeedChanged accepts samples again.
  if (_settleTime > -1.0 && _settleTime <= now)
    _settleTime = -1.0;
}
