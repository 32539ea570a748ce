/*
 * Turns the play, cue, sync and timecode states of one deck into calls on its DeckWrapper, and the
 * deck's reports back into lamps, position, beat and time states. Most commands go through a state
 * first: a method writes Play or RelativeMode, and stateChanged then updates the atomic copy and
 * calls the deck. _playing filters out changes the deck already knows about, and _forcePlay lets
 * one through regardless. What the cue button does depends on marks left by earlier presses, which
 * positionChanged and cuePointChanged clear once the deck has reported, so the order of setting
 * and clearing them matters.
 */
#include "engine/controls/PlayCueControl.h"

#include <cmath>

#include "common/state/RealTimeThreadStateMap.h"
#include "common/state/StateMap.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/TimeTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controls/ControlStates.h"
#include "engine/core/EngineListener.h"
#include "engine/facade/EngineWrapper.h"
#include "engine/nodes/ControlValues.h"
#include "engine/nodes/InitialStates.h"

namespace {

// The master deck list's entry for no deck (the tempo follows the MIDI clock input).
constexpr int kNoMasterDeck = 4;
// Within this many frames the deck stands at its cue point; beyond the smaller one it stands away.
constexpr double kAtCueFrames = 2.0;
// Positions arrive as whole frames, so the two limits leave no gap: 0 or 1 frame apart is at the
// cue point, 2 or more is away from it.
constexpr double kAwayFromCueFrames = 1.0;
// Faster than this the record keeps the deck playing when timecode control ends.
constexpr double kPlayingSpeed = 0.2;
// The last seconds of a long track flash.
constexpr double kEndWarningSeconds = 30.0;
constexpr double kLongTrackSeconds = 120.0;
// lastBeatFraction's mark for "stopped".
constexpr float kStoppedFraction = 0.5f;

State fraction(float maximum) {
  return NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, maximum, -1.0f, "%.2f %%");
}

/// Sets the time fields of a time state from seconds and makes it valid.
void setTime(Property* property, double seconds) {
  ilx::RefPtr<TimeTranslator> time = property ? property->translatorAs<TimeTranslator>() : nullptr;
  if (!time)
    return;
  // Negative times show as zero. 3725.5 seconds splits into 1 hour, 2 minutes, 5 seconds and 50
  // hundredths.
  const double total = std::max(0.0, seconds);
  const int hours = static_cast<int>(total / 3600.0);
  const int minutes = static_cast<int>((total - hours * 3600.0) / 60.0);
  const int wholeSeconds = static_cast<int>(total - hours * 3600.0 - minutes * 60.0);
  const int hundredths = static_cast<int>((total - std::floor(total)) * 100.0);
  time->setTime(static_cast<uint8_t>(hours), static_cast<uint8_t>(minutes), static_cast<uint8_t>(wholeSeconds),
                static_cast<uint8_t>(hundredths));
  // The digits are written before the state is marked valid, so a display that wakes up on the
  // mark finds the new time.
  if (!time->valid())
    time->setValid(true);
}

// A missing state counts as invalid, which lets the callers skip the clearing as well.
bool isValidTime(const Property* property) {
  ilx::RefPtr<TimeTranslator> time = property ? property->translatorAs<TimeTranslator>() : nullptr;
  return time && time->valid();
}

void setTimeValid(Property* property, bool valid) {
  ilx::RefPtr<TimeTranslator> time = property ? property->translatorAs<TimeTranslator>() : nullptr;
  if (time && time->valid() != valid)
    time->setValid(valid);
}

}  // namespace

PlayCueControl::PlayCueControl(Node* parent, EngineListener* listener, StateMap* stateMap, int deck)
    : VelkNode(parent, "", stateMap, listener), _deckIndex(deck) {
  if (listener)
    listener->addObserver(this);
  if (!stateMap)
    return;
  // Null for any other kind of state map; the two states below are then created as usual but not
  // registered for real-time use.
  auto* realTime = dynamic_cast<RealTimeThreadStateMap*>(stateMap);
  // name, initial state, observe, force, listed
  _play = _create("Play", Velk::initialSwitch(false, "Pause", "Play"), true, true, true);
  _cueAction =
      _create("CueAction", ActionHoldTranslator::createInitialState(false, false, "Button Released", "Button Pressed"),
              true, true, false);
  _setCuePoint = _create("SetCuePoint", Velk::initialTrigger("Button Released", "Button Pressed"), true, true, false);
  _cueLedStateProperty = _create("CueLEDState", Velk::initialSwitch(), true, true, false);
  _relativeMode = _create("RelativeMode", Velk::initialSwitch(), true, false, true);
  _sync = _create("Sync", Velk::initialSwitch(), true, true, true);
  _syncLedState = _create("SyncLEDState", Velk::initialSwitch(), false, true, false);
  _deckIsMaster = _create("DeckIsMaster", Velk::initialSwitch(), false, true, true);
  _quantizeTo16th = _observe("/Engine/Preferences/QuantizeTo16th");
  _songPosition = _create("SongPosition", fraction(1.0f), false, true, false);
  _setSongPosition = _create("SetSongPosition", fraction(1.0f), true, true, false);
  if (realTime && _setSongPosition)
    realTime->addRealTimeProperty(_setSongPosition.get());
  _phase = _create("Phase", fraction(4.0f), true, true, true);
  _onBeat = _create("OnBeat", Velk::initialTrigger("Off Beat", "On Beat"), true, true, true);
  _stealExternalControl = _create("StealExternalControl", Velk::initialTrigger("Off", "On"), true, true, false);
  _relativeSpeedMode = _create("RelativeSpeedMode", Velk::initialSwitch(), true, true, true);
  // Locked from the start. _timecodeSwitch unlocks it when timecode takes over a playing deck and
  // AutoRelativeSpeed is on.
  Velk::setEditable(_relativeSpeedMode.get(), false);
  if (realTime && _relativeSpeedMode)
    realTime->addRealTimeProperty(_relativeSpeedMode.get());
  _autoRelativeSpeedSetting = _observe("/Engine/Preferences/AutoRelativeSpeed");
  _setDeckToSyncMaster =
      _create("SetDeckToSyncMaster", Velk::initialTrigger("No Action", "Trigger Action"), true, true, true);
  _elapsedTime = _create("ElapsedTime", TimeTranslator::createInitialState(), false, true, false);
  _remainingTime = _create("RemainingTime", TimeTranslator::createInitialState(), false, true, false);

  const std::string own = getPath() + "/";
  _controlMode = _observe(own + "ControlMode");
  _masterDeckProperty = _observe("/Engine/Master/MasterDeck");
  _masterDeckSet = _observe("/Engine/Master/MasterDeckSet");
  _unload = _observe(own + "Unload");
  _trackHasAnchorsProperty = _observe(own + "TrackHasAnchors");
  _speedState = _observe(own + "SpeedState");
  _autoMasterDeckProperty = _observe("/Engine/Master/AutoMasterDeck");
  _deckExternalControl = _observe(own + "ExternalControl");
  _sendMidiBeatFlash = _observe("/Engine/Preferences/SendMIDIBeatFlash");
  // Fetched without observing: this node only writes Speed, when timecode control ends, and does
  // not react to it.
  _speed = stateMap->getProperty(own + "Speed");

  // The starting pair for a deck without timecode: Play is free and RelativeMode locked.
  // _updateEditability swaps the two.
  Velk::setEditable(_play.get(), true);
  Velk::setEditable(_relativeMode.get(), false);
}

PlayCueControl::~PlayCueControl() {
  // The real-time states are assigned on the audio thread: no call may reach the mirrors while
  // they go.
  detachFromObserved();
}

Property* PlayCueControl::_create(const char* name, const State& initial, bool observe, bool force, bool listed) {
  return createProperty(name, initial, observe, force, listed);
}

Property* PlayCueControl::_observe(const std::string& path) {
  return Velk::observeState(stateMap(), path, this);
}

// Null while there is no engine or the engine has no device. The deck is looked up anew for each
// use, and callers must test the result.
DeckWrapper* PlayCueControl::_deck() const {
  EngineWrapper* engine = lockEngineWrapper();
  return engine && engine->hasDevice() ? engine->deck(_deckIndex) : nullptr;
}

// Writes the state only. The deck call and the _relativeOn copy follow in the RelativeMode branch
// of stateChanged.
void PlayCueControl::_setRelativeMode(bool on) {
  Velk::setControllerValue(_relativeMode.get(), on ? 1.0f : 0.0f);
}

// ---- the state handler -----------------------------------------------------------------------------

void PlayCueControl::stateChanged(Property* property) {
  DeckWrapper* deck = _deck();
  if (!deck || !property)
    return;
  // This node changes editability and flashing itself, also on states it observes. Such a change
  // carries no new value and must not reach the deck as a command.
  if (Velk::changeKindOf(property) >= ChangeKind::EditableChanged)
    return;
  const bool on = Velk::switchState(property);

  if (property == _play.get()) {
    // A value equal to _playing is the echo of a deck report, because playStateChanged stores
    // _playing before it writes Play. _forcePlay opens the gate for writes that must reach the
    // deck anyway.
    if (on != _playing.load(std::memory_order_relaxed) || _forcePlay.load(std::memory_order_relaxed)) {
      // Stored before _applyPlay, which may write Play again from inside; that nested change
      // passes the gate only if _playing already holds the new value.
      _playing.store(on, std::memory_order_relaxed);
      _applyPlay(*deck, on);
      _forcePlay.store(false, std::memory_order_relaxed);
      _updateCueLed();
    }
  } else if (property == _cueAction.get()) {
    // Only a real press or release goes on; a repeat of the same value would otherwise run the cue
    // logic twice.
    if (on != _cueHeld) {
      _cueHeld = on;
      _cueButton(on);
    }
  } else if (property == _setCuePoint.get()) {
    if (on)
      deck->setCuePoint(_cueSnap);
  } else if (property == _setSongPosition.get()) {
    // The state is a fraction of the track: 0.25 of 1,000,000 frames goes to frame 250,000.
    // Without a track the length is 0 and so is the target.
    const int length = _trackLength.load(std::memory_order_relaxed);
    deck->setPosition(static_cast<int>(Velk::controllerValue(property) * length));
    if (_external() && !_relativeOn.load(std::memory_order_relaxed) && length > 0)
      _setRelativeMode(true);
  } else if (property == _sync.get()) {
    if (on != _synced.load(std::memory_order_relaxed)) {
      _synced.store(on, std::memory_order_relaxed);
      if (EngineWrapper* engine = lockEngineWrapper())
        if (MasterSectionWrapper* master = engine->getMasterSection())
          master->setSyncedDeck(_deckIndex, on);
      _updateMasterLeds();
    }
  } else if (property == _setDeckToSyncMaster.get()) {
    // Works as a toggle: a deck that is already master selects the entry for no deck, any other
    // selects itself. This is only a request; _masterDeck changes when MasterDeck reports the
    // outcome.
    if (on)
      Velk::setSelectedEntry(_masterDeckSet.get(),
                             _masterDeck.load(std::memory_order_relaxed) == _deckIndex ? kNoMasterDeck : _deckIndex);
  } else if (property == _autoMasterDeckProperty.get()) {
    _autoMasterDeck = on;
  } else if (property == _quantizeTo16th.get()) {
    _cueSnap = on;
  } else if (property == _relativeMode.get()) {
    const bool relative = Velk::controllerValue(property) > 0.5f;
    _relativeOn.store(relative, std::memory_order_relaxed);
    deck->setRelativeMode(!relative);
    // However relative mode was switched off, the mark goes too, so nothing later tries to undo a
    // forced mode that no longer exists.
    if (!relative)
      _relativeForced.store(false, std::memory_order_relaxed);
  } else if (property == _masterDeckProperty.get()) {
    // Stored first, since both calls below compare it with this deck's number.
    _masterDeck.store(Velk::selectedEntry(property), std::memory_order_relaxed);
    _forceRelativeForMaster();
    _updateMasterLeds();
  } else if (property == _trackHasAnchorsProperty.get()) {
    _trackHasAnchors = on;
    _forceRelativeForMaster();
  } else if (property == _speedState.get()) {
    // The state holds a deviation in percent: +8 becomes 1.08, -4 becomes 0.96.
    _speedRatio.store(1.0f + 0.01f * Velk::unnormalizedValue(property), std::memory_order_relaxed);
  } else if (property == _deckExternalControl.get()) {
    _timecodeSwitch(on);
  } else if (property == _stealExternalControl.get()) {
    // Takes the deck back by switching its ExternalControl state off; that change returns to this
    // handler and runs _timecodeSwitch.
    if (on && _external())
      Velk::setSwitch(_deckExternalControl.get(), false);
  } else if (property == _relativeSpeedMode.get()) {
    _relativeSpeedOn.store(on, std::memory_order_relaxed);
    deck->stealExternalControl(on);
    if (!on && Velk::isEditable(property))
      Velk::setEditable(property, false);
  } else if (property == _autoRelativeSpeedSetting.get()) {
    _autoRelativeSpeed = on;
  } else if (property == _unload.get()) {
    if (!on)
      return;
    // With length and ready mark cleared, positionChanged treats the deck as empty and keeps the
    // times invalid.
    _trackLength.store(0, std::memory_order_relaxed);
    _trackReady.store(false, std::memory_order_relaxed);
    _invalidateTimes();
  } else if (property == _sendMidiBeatFlash.get()) {
    _beatFlash = on;
  }
}

// ---- playing and stopping --------------------------------------------------------------------------

void PlayCueControl::_applyPlay(DeckWrapper& deck, bool on) {
  // Under timecode the record moves the deck. _playing has still been updated by the caller, but
  // no transport call is made.
  if (_external())
    return;
  if (on) {
    deck.play();
    if (!_cueHeld)
      _previewing = false;
    return;
  }
  deck.pause();
  if (_cueHeld && _previewing) {
    // Play pressed during the cue preview: the preview becomes normal play.
    _previewing = false;
    // The cue button is still down, and this mark makes its release leave the deck running. The
    // write of Play below re-enters stateChanged and passes because _playing is already false.
    _keepPlayingOnRelease = true;
    Velk::setControllerValue(_play.get(), 1.0f);
  }
}

void PlayCueControl::_stopPlay(bool force) {
  if (_external())
    return;
  // Lets the write below pass the comparison in stateChanged even when _playing is already false;
  // the Play branch there clears the mark.
  if (force)
    _forcePlay.store(true, std::memory_order_relaxed);
  Velk::setControllerValue(_play.get(), 0.0f);
  _keepPlayingOnRelease = false;
}

// Starts the deck directly instead of writing Play. Play and _playing follow when the deck reports
// through playStateChanged.
void PlayCueControl::_startCuePreview() {
  _previewing = true;
  if (!_external())
    if (DeckWrapper* deck = _deck())
      deck->play();
}

// Ends a cue preview. stateChanged has already stored _cueHeld as false when the release gets
// here, so _applyPlay sees a plain stop and not Play pressed during the preview. _previewing stays
// set until a position at the cue point is reported.
void PlayCueControl::_returnToCueAndStop() {
  _cueJumped = true;
  if (DeckWrapper* deck = _deck())
    deck->setPosition(static_cast<int>(_cuePoint.load(std::memory_order_relaxed)));
  if (!_external()) {
    _forcePlay.store(true, std::memory_order_relaxed);
    Velk::setControllerValue(_play.get(), 0.0f);
    _keepPlayingOnRelease = false;
  }
}

void PlayCueControl::_cueButton(bool pressed) {
  DeckWrapper* deck = _deck();
  if (!deck)
    return;
  const double cuePoint = _cuePoint.load(std::memory_order_relaxed);
  const double position = _position.load(std::memory_order_relaxed);
  const bool stopped = !_playing.load(std::memory_order_relaxed);
  const bool atCue = std::fabs(position - cuePoint) < kAtCueFrames;
  // Read and cleared at once, so the mark covers one release, and a press drops any mark left
  // over.
  const bool release = _keepPlayingOnRelease;
  _keepPlayingOnRelease = false;
  // Under timecode the press marks its own release, which then neither stops nor jumps unless a
  // preview is running.
  if (pressed && _external())
    _keepPlayingOnRelease = true;

  if (pressed) {
    // Stores the point here without waiting for the deck, so a quick second press already sees it.
    // The deck may settle on another frame; cuePointChanged then replaces this one and clears
    // _cueSetHere.
    auto setCueHere = [&] {
      _cuePoint.store(position, std::memory_order_relaxed);
      _cueSetHere = true;
      deck->setCuePoint(_cueSnap);
    };
    // _updateCueLed sets _cueAway only for a standing deck, so this case is a press that comes
    // after play began but before the next update of the lamp.
    if (_cueAway && !stopped) {
      setCueHere();
    } else if (stopped) {
      // _position lags behind the commands. After a jump from frame 80,000 to a cue point at
      // 50,000 it still says 80,000 until the next report, so the two marks stand in for the
      // distance test.
      if (atCue || _cueSetHere || _cueJumped) {
        _startCuePreview();
      } else if (_cueAway) {
        setCueHere();
      } else {
        // Reached when the deck stands elsewhere but _cueAway is not set, as under timecode, where
        // _updateCueLed never sets it.
        _cueJumped = true;
        if (_external() && !_relativeOn.load(std::memory_order_relaxed))
          _setRelativeMode(true);
        deck->setPosition(static_cast<int>(cuePoint));
        _startCuePreview();
      }
    } else if (!_previewing) {
      // Cue during normal play goes back to the cue point and stops. The stop comes before the
      // jump so that the deck is not still playing when it lands there. A press during a running
      // preview does nothing.
      _cueJumped = true;
      _stopPlay(true);
      if (_external() && !_relativeOn.load(std::memory_order_relaxed))
        _setRelativeMode(true);
      deck->setPosition(static_cast<int>(cuePoint));
    }
    return;
  }
  if (_previewing) {
    _returnToCueAndStop();
  } else if (!release) {
    // Follows a press that set the cue point or stopped the deck. Repeating stop and jump on
    // release puts the deck on the cue point as last reported, also if that differs from the frame
    // where the button was pressed.
    _cueJumped = true;
    _stopPlay(true);
    deck->setPosition(static_cast<int>(cuePoint));
    _updateCueLed();
  }
}

void PlayCueControl::_updateCueLed() {
  // Worked out afresh on each call; only the first branch sets it again.
  _cueAway = false;
  const double distance =
      std::fabs(_position.load(std::memory_order_relaxed) - _cuePoint.load(std::memory_order_relaxed));
  // A preview does not count as standing, even before the deck has reported that it plays.
  const bool standing =
      _trackReady.load(std::memory_order_relaxed) && !_playing.load(std::memory_order_relaxed) && !_previewing;
  DeckWrapper* deck = _deck();
  if (standing && distance > kAwayFromCueFrames && !_external()) {
    _cueAway = true;
    // positionChanged calls this for each report, so lamp and deck are touched only on a change of
    // state: 0 is dark, 1 steady, 2 flashing. The deck's setQuantizeTo16th is on only while the
    // lamp flashes, which is when a press would set a new cue point.
    if (_cueLedState != 2) {
      _cueLedState = 2;
      Velk::setFlashing(_cueLedStateProperty.get(), true);
      if (deck)
        deck->setQuantizeTo16th(true);
      Velk::setSwitch(_cueLedStateProperty.get(), true);
    }
  } else if (standing && distance < kAtCueFrames) {
    if (_cueLedState != 1) {
      _cueLedState = 1;
      Velk::setFlashing(_cueLedStateProperty.get(), false);
      Velk::setSwitch(_cueLedStateProperty.get(), true);
      if (deck)
        deck->setQuantizeTo16th(false);
    }
  } else if (_cueLedState != 0) {
    _cueLedState = 0;
    Velk::setFlashing(_cueLedStateProperty.get(), false);
    Velk::setSwitch(_cueLedStateProperty.get(), false);
    if (deck)
      deck->setQuantizeTo16th(false);
  }
}

// The sync lamp flashes for the master deck, is steady for a synced deck and dark for any other.
void PlayCueControl::_updateMasterLeds() {
  const bool master = _masterDeck.load(std::memory_order_relaxed) == _deckIndex;
  Velk::setSwitch(_deckIsMaster.get(), master);
  Velk::setFlashing(_syncLedState.get(), master);
  Velk::setSwitch(_syncLedState.get(), _synced.load(std::memory_order_relaxed) || master);
}

// Needs all three conditions, so it is called wherever one of them changes: the master deck, the
// track's anchors and the timecode switch.
void PlayCueControl::_forceRelativeForMaster() {
  if (_external() && _masterDeck.load(std::memory_order_relaxed) == _deckIndex && _trackHasAnchors)
    _setRelativeMode(true);
}

void PlayCueControl::_updateEditability() {
  Velk::setEditable(_play.get(), !_external());
  Velk::setEditable(_relativeMode.get(), _external());
}

void PlayCueControl::_timecodeSwitch(bool on) {
  if (on == _external())
    return;
  DeckWrapper* deck = _deck();
  if (!deck)
    return;
  const bool playing = _playing.load(std::memory_order_relaxed);
  // Read before anything is switched. If the record last reported speed 1.0, the deck plays on
  // after timecode ends; at 0.05, or running backwards, it is stopped.
  const bool keep = playing && _reportedSpeed.load(std::memory_order_relaxed) > kPlayingSpeed;
  if (!on) {
    deck->setExternalControl(false, false);
    const float ratio = _speedRatio.load(std::memory_order_relaxed);
    // Carries the present tempo over, so a deck at 1.04 goes on at 1.04. Ratios of 0.3 or less are
    // not taken over, and Speed is written so that it agrees with the deck.
    if (playing && ratio > 0.3f) {
      deck->setSpeed(ratio, true, 1);
      Velk::setControllerValue(_speed.get(), Velk::controllerValue(_speedState.get()));
    }
  }
  if (on && playing) {
    if (!_relativeOn.load(std::memory_order_relaxed)) {
      // The mark records that relative mode was switched on here and not by the user. If it was on
      // already, no mark is set and it stays on afterwards.
      _relativeForced.store(true, std::memory_order_relaxed);
      _setRelativeMode(true);
    }
    if (_autoRelativeSpeed) {
      Velk::setSwitch(_relativeSpeedMode.get(), true);
      Velk::setEditable(_relativeSpeedMode.get(), true);
      deck->setPlayFlag(true);
    }
  } else if (_relativeForced.exchange(false, std::memory_order_relaxed)) {
    // The exchange takes the mark and clears it in one step, so relative mode is undone once, and
    // only if it was forced.
    _setRelativeMode(false);
  }
  // Steps above still see the old source of control, steps below the new one. The editability
  // update depends on this, and so does the final write of Play, which _applyPlay would ignore if
  // timecode still counted as active.
  _externalControl.store(on, std::memory_order_relaxed);
  if (!on) {
    Velk::setSwitch(_relativeSpeedMode.get(), false);
    Velk::setEditable(_relativeSpeedMode.get(), false);
  }
  _forceRelativeForMaster();
  if (!playing)
    deck->setPlayFlag(false);
  if (on) {
    _updateEditability();
    // Sync is switched off before it is locked, and stays locked until timecode ends.
    Velk::setControllerValue(_sync.get(), 0.0f);
    Velk::setEditable(_sync.get(), false);
    deck->setExternalControl(true, false);
  } else {
    Velk::setEditable(_sync.get(), true);
    _updateEditability();
    // _playing may already equal keep, yet the deck has had no play or pause call from Play during
    // timecode; the force makes sure it gets one now. Clearing the mark afterwards keeps it from
    // acting on a later change.
    _forcePlay.store(true, std::memory_order_relaxed);
    Velk::setSwitch(_play.get(), keep);
    _forcePlay.store(false, std::memory_order_relaxed);
  }
}

// ---- time displays ---------------------------------------------------------------------------------

void PlayCueControl::_invalidateTimes() {
  // Both times are made valid and invalid together, so elapsed time answers for remaining time
  // too.
  if (isValidTime(_elapsedTime.get())) {
    setTimeValid(_elapsedTime.get(), false);
    setTimeValid(_remainingTime.get(), false);
  }
  if (Velk::isFlashing(_elapsedTime.get())) {
    Velk::setFlashing(_elapsedTime.get(), false);
    Velk::setFlashing(_remainingTime.get(), false);
  }
}

void PlayCueControl::_updateTimeDisplays(int position) {
  const int length = _trackLength.load(std::memory_order_relaxed);
  // Also protects the division by the length further down.
  if (length == 0 || !_trackReady.load(std::memory_order_relaxed))
    return;
  const double rate = _sampleRate.load(std::memory_order_relaxed);
  const float ratio = _speedRatio.load(std::memory_order_relaxed);
  // Time left at the present speed. A track of 13,230,000 frames at 44,100 per second, standing at
  // 11,907,000, has 30 seconds left at ratio 1.0, which does not flash yet, and 27.8 at 1.08,
  // which does.
  const double remaining = (length - position) / rate / ratio;
  const bool longTrack = length > rate * kLongTrackSeconds;
  Velk::setFlashing(_songPosition.get(), remaining < kEndWarningSeconds && longTrack);
  Velk::setControllerValue(_songPosition.get(), static_cast<float>(static_cast<double>(position) / length));
  if (rate <= 0.0)
    return;
  if (longTrack) {
    const bool warn = remaining > 0.0 && remaining < kEndWarningSeconds;
    Velk::setFlashing(_elapsedTime.get(), warn);
    Velk::setFlashing(_remainingTime.get(), warn);
  }
  // Near standstill the ratio would blow the times up, so they are shown as for normal speed.
  const double speed = ratio >= 0.001f ? ratio : 1.0;
  // The digits are renewed on every third call only; the song position above is written each time.
  if (_timeUpdateCounter % 3 == 0) {
    setTime(_elapsedTime.get(), position / rate / speed);
    setTime(_remainingTime.get(), (length - position) / rate / speed);
  }
  ++_timeUpdateCounter;
}

// ---- notifications ---------------------------------------------------------------------------------

void PlayCueControl::relativeModeChanged(int deck, bool relative) {
  // The comparison stops a loop in which the deck's report would come back to it as a command.
  if (deck == _deckIndex && relative != _relativeOn.load(std::memory_order_relaxed))
    _setRelativeMode(relative);
}

void PlayCueControl::relativeSpeedModeOff(int deck) {
  if (deck != _deckIndex)
    return;
  Velk::setSwitch(_relativeSpeedMode.get(), false);
  Velk::setEditable(_relativeSpeedMode.get(), false);
}

void PlayCueControl::externalSpeedChanged(int deck, double speed) {
  if (deck == _deckIndex)
    _reportedSpeed.store(speed, std::memory_order_relaxed);
}

void PlayCueControl::skipProtectionEnded(int deck, bool moving) {
  // Ends only a relative mode that _timecodeSwitch forced, never one chosen by the user, and not
  // while the deck is moving.
  if (deck == _deckIndex && _relativeForced.load(std::memory_order_relaxed) && !moving)
    _setRelativeMode(false);
}

void PlayCueControl::externalControlChanged(int deck, bool freeWheel) {
  if (deck == _deckIndex && freeWheel && !_relativeOn.load(std::memory_order_relaxed))
    _setRelativeMode(true);
}

void PlayCueControl::externalPlayStarted(int deck) {
  if (deck == _deckIndex && !_relativeOn.load(std::memory_order_relaxed))
    _setRelativeMode(true);
}

void PlayCueControl::trackEndReached(int deck) {
  // No force is needed, since _playing is known to be true and the stop is a real change.
  if (deck == _deckIndex && _playing.load(std::memory_order_relaxed))
    _stopPlay(false);
}

void PlayCueControl::positionChanged(int deck, int position, double barPhase, double) {
  if (deck != _deckIndex)
    return;
  // From here on _position is a fresh report, so the mark that covered for its delay is no longer
  // needed.
  _cueJumped = false;
  _position.store(position, std::memory_order_relaxed);
  // Arrival at the cue point closes what the button left open: a cue point just set, and a preview
  // that _returnToCueAndStop has sent back.
  if (std::fabs(position - _cuePoint.load(std::memory_order_relaxed)) < kAtCueFrames) {
    _cueSetHere = false;
    _previewing = false;
  }
  _updateCueLed();
  if (_trackLength.load(std::memory_order_relaxed) > 0 && _trackReady.load(std::memory_order_relaxed))
    _updateTimeDisplays(position);
  else
    _invalidateTimes();
  if (barPhase > 0.0 && _playing.load(std::memory_order_relaxed)) {
    Velk::setControllerValue(_phase.get(), static_cast<float>(barPhase));
    const float beatFraction = static_cast<float>(std::fmod(barPhase * 4.0, 1.0));
    // The beat fraction falls back when a new beat begins: bar phases 0.49 and 0.51 give 0.96 and
    // 0.04, and the drop triggers OnBeat. Within a beat the fraction rises and nothing is sent.
    if (_lastBeatFraction - beatFraction > 0.0001f && _beatFlash)
      Velk::setControllerValue(_onBeat.get(), 1.0f);
    _lastBeatFraction = beatFraction;
  } else if (_lastBeatFraction != kStoppedFraction) {
    // Written once after stopping; the mark set below keeps further reports from repeating it.
    Velk::setControllerValue(_phase.get(), static_cast<float>(barPhase));
    _lastBeatFraction = kStoppedFraction;
  }
}

void PlayCueControl::trackLengthChanged(int deck, int length, double sampleRate) {
  if (deck != _deckIndex)
    return;
  _trackLength.store(length, std::memory_order_relaxed);
  // A rate of zero or less is ignored, so the last usable one stays for the time calculations.
  if (sampleRate > 0.0)
    _sampleRate.store(sampleRate, std::memory_order_relaxed);
}

void PlayCueControl::trackInfoChanged(int deck, const char*, bool, bool) {
  if (deck != _deckIndex)
    return;
  // A new track gives up the master role and sync unless the master deck is chosen automatically.
  if (_masterDeck.load(std::memory_order_relaxed) == _deckIndex && !_autoMasterDeck) {
    Velk::setSelectedEntry(_masterDeckProperty.get(), kNoMasterDeck);
    Velk::setSwitch(_sync.get(), false);
  }
  // Modes switched on for the previous track are not carried over to the new one.
  if (_relativeForced.load(std::memory_order_relaxed))
    _setRelativeMode(false);
  if (_relativeSpeedOn.load(std::memory_order_relaxed))
    Velk::setSwitch(_relativeSpeedMode.get(), false);
}

void PlayCueControl::trackDecoded(int deck) {
  if (deck != _deckIndex)
    return;
  // Completes what samplerRecordModeChanged began: if Play changed while the recording was being
  // loaded, it is put back before the marks are cleared.
  const bool before = _playingBeforeSampler.load(std::memory_order_relaxed);
  if (_samplerRecordPending.load(std::memory_order_relaxed) && _playing.load(std::memory_order_relaxed) != before)
    Velk::setSwitch(_play.get(), before);
  // Must precede the two updates below, as both test it.
  _trackReady.store(true, std::memory_order_relaxed);
  _samplerRecordPending.store(false, std::memory_order_relaxed);
  _playingBeforeSampler.store(false, std::memory_order_relaxed);
  _updateCueLed();
  _updateTimeDisplays(0);
}

void PlayCueControl::trackUnloaded(int deck) {
  if (deck != _deckIndex)
    return;
  if (isValidTime(_elapsedTime.get())) {
    setTimeValid(_elapsedTime.get(), false);
    setTimeValid(_remainingTime.get(), false);
  }
  // Cleared before the lamp update, which then finds no standing track and turns the lamp dark.
  _trackReady.store(false, std::memory_order_relaxed);
  _samplerRecordPending.store(false, std::memory_order_relaxed);
  _playingBeforeSampler.store(false, std::memory_order_relaxed);
  _updateCueLed();
}

void PlayCueControl::cuePointChanged(int deck, int position, bool) {
  if (deck != _deckIndex)
    return;
  // The deck's own frame replaces the one _cueButton stored in advance.
  _cuePoint.store(position, std::memory_order_relaxed);
  _updateCueLed();
  _cueSetHere = false;
}

void PlayCueControl::playStateChanged(int deck, bool playing) {
  if (deck != _deckIndex)
    return;
  if (playing != _playing.load(std::memory_order_relaxed)) {
    // Stored before Play is written, so stateChanged finds both equal and sends no command back to
    // the deck.
    _playing.store(playing, std::memory_order_relaxed);
    Velk::setControllerValue(_play.get(), playing ? 1.0f : 0.0f);
  }
  _updateCueLed();
}

void PlayCueControl::samplerRecordModeChanged(int sampler, int, int) {
  if (sampler != _deckIndex)
    return;
  // Remembers whether the deck was playing when recording mode changed; trackDecoded compares and
  // clears both values.
  _samplerRecordPending.store(true, std::memory_order_relaxed);
  _playingBeforeSampler.store(_playing.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void PlayCueControl::externalMasterStopped() {
  // Only a synced deck that follows the MIDI clock stops with it. Decks under timecode keep
  // following their record.
  if (_masterDeck.load(std::memory_order_relaxed) == kNoMasterDeck && _synced.load(std::memory_order_relaxed) &&
      !_external()) {
    _forcePlay.store(true, std::memory_order_relaxed);
    Velk::setSwitch(_play.get(), false);
    _keepPlayingOnRelease = false;
  }
}
