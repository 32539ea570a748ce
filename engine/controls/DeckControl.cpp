/*
 * Turns changes of a deck's states into calls on its DeckWrapper, and engine notifications back
 * into states. After construction, control enters through stateChanged, the notifications and the
 * tick's updateTime. Many handler branches write states themselves, which can bring the handler
 * back in, so the guarding flags are set before such a write and resets to off return early.
 * Loading spans threads: a TrackName change calls load, the notifications note the outcome, and
 * the next tick applies it. Instant doubling rides on that path: it copies the source deck's
 * TrackName and completes once the load result arrives.
 */
#include "engine/controls/DeckControl.h"

#include <juce_core/juce_core.h>

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <limits>

#include "common/analysis/TrackMetaData.h"
#include "common/state/RealTimeThreadStateMap.h"
#include "common/state/StateMap.h"
#include "common/state/files/PropertyCopy.h"
#include "common/state/translators/IntegerTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controls/ControlStates.h"
#include "engine/controls/LoopControl.h"
#include "engine/controls/PlayCueControl.h"
#include "engine/controls/QuickCueControl.h"
#include "engine/controls/ScratchWheelControl.h"
#include "engine/controls/SpeedControl.h"
#include "engine/core/EngineListener.h"
#include "engine/facade/EngineWrapper.h"
#include "engine/nodes/ControlValues.h"
#include "engine/nodes/InitialStates.h"
#include "engine/sources/FormatReaders.h"
#include "engine/sources/metadata/MetaDataCache.h"
#include "platform/files/JuceFileNames.h"

namespace {

// One turn of the platter clock per this many seconds of play.
constexpr double kClockTurnSeconds = 1.8;
// Key shifts closer to zero than this count as no shift.
constexpr double kKeyEpsilon = 0.005;
// A fraction of a semitone this close to a whole one counts as none.
constexpr double kWholeSemitone = 0.995;

// The control input each deck follows at first: decks 1 to 4 on inputs 3, 1, 2 and 4.
constexpr int kInitialControlInput[DeckControl::kDecks] = {2, 0, 1, 3};

// Deck indexes count from 0 but the paths from 1: index 0 gives "/Engine/Deck1/".
std::string deckPrefix(int deck) {
  return "/Engine/Deck" + std::to_string(deck + 1) + "/";
}

}  // namespace

// Builds the child nodes first and then the states. Without a state map it stops after the
// children: the state pointers stay null, which the ControlStates helpers ignore, and the node
// does not join the timer.
DeckControl::DeckControl(Node* parent, int deck, EngineListener* listener, StateMap* stateMap, VelkTimer* timer)
    : VelkNode(parent, "Deck", stateMap, listener), _deckIndex(deck), _timer(timer) {
  if (listener)
    listener->addObserver(this);
  // The deck's other nodes first, with an empty name: their states sit in this node's path.
  _speed = new SpeedControl(this, listener, stateMap, deck, timer);
  addChild(_speed.get());
  _scratchWheel = new ScratchWheelControl(this, listener, stateMap, deck, timer);
  addChild(_scratchWheel.get());
  _playCue = new PlayCueControl(this, listener, stateMap, deck);
  addChild(_playCue.get());
  _quickCue = new QuickCueControl(this, listener, stateMap, deck, timer);
  addChild(_quickCue.get());
  _loop = new LoopControl(this, listener, stateMap, deck);
  addChild(_loop.get());
  if (!stateMap)
    return;
  auto* realTime = dynamic_cast<RealTimeThreadStateMap*>(stateMap);

  // name, initial state, observe, force, listed
  _buttonFlashState = _create("ButtonFlashState", Velk::initialSwitch(), false, true, false);
  _trackName = _create("TrackName", Velk::initialText(), true, true, true);
  _artistName = _create("ArtistName", Velk::initialText(), false, true, false);
  _songName = _create("SongName", Velk::initialText(), false, true, false);
  _loadTrackToDeck = _create("LoadTrackToDeck", Velk::initialTrigger("", "Load"), false, true, false);
  _unload = _create("Unload", Velk::initialTrigger("", "Unload"), true, true, false);
  _deckPlaysQuickScratchSample =
      _create("DeckPlaysQuickScratchSample", Velk::initialSwitch(false, "Track", "Sample"), false, true, false);
  _externalControl = _create("ExternalControl", Velk::initialSwitch(), true, false, true);
  if (realTime && _externalControl)
    realTime->addRealTimeProperty(_externalControl.get());
  _setExternalControlChannelExclusively =
      _create("SetExternalControlChannelExclusively", Velk::initialTrigger("Idle", "Action"), true, true, false);
  if (realTime && _setExternalControlChannelExclusively)
    realTime->addRealTimeProperty(_setExternalControlChannelExclusively.get());
  _deckOwnsTimeCodeChannel =
      _create("DeckOwnsTimeCodeChannel", Velk::initialTrigger("Idle", "Action"), false, true, false);
  // A deck index outside the table falls back to input 0, the entry "Control Input 1".
  const int input = deck >= 0 && deck < kDecks ? kInitialControlInput[deck] : 0;
  _timecodeChannel =
      _create("TimecodeChannel",
              StringListTranslator::createInitialState(
                  input, input, {"Control Input 1", "Control Input 2", "Control Input 3", "Control Input 4"}),
              true, false, true);
  _seekForward = _create("SeekForward", Velk::initialHold("Off", "On"), true, true, false);
  _seekBackward = _create("SeekBackward", Velk::initialHold("Off", "On"), true, true, false);
  _seekTrackEnd = _create("SeekTrackEnd", Velk::initialTrigger("Off", "On"), true, true, false);
  _seekTrackStart = _create("SeekTrackStart", Velk::initialTrigger("Off", "On"), true, true, false);
  _nudgeForward = _create("NudgeForward", Velk::initialHold("Off", "On"), true, true, false);
  _nudgeBackward = _create("NudgeBackward", Velk::initialHold("Off", "On"), true, true, false);
  _nudgePhaseForward = _create("NudgePhaseForward", Velk::initialHold("Off", "On"), true, true, false);
  _nudgePhaseBackward = _create("NudgePhaseBackward", Velk::initialHold("Off", "On"), true, true, false);
  _offsetForward = _create("OffsetForward", Velk::initialTrigger("Button Down", "Button Released"), true, true, false);
  _offsetBackward =
      _create("OffsetBackward", Velk::initialTrigger("Button Down", "Button Released"), true, true, false);
  _offsetPhaseForward =
      _create("OffsetPhaseForward", Velk::initialTrigger("Button Down", "Button Released"), true, true, false);
  _offsetPhaseBackward =
      _create("OffsetPhaseBackward", Velk::initialTrigger("Button Down", "Button Released"), true, true, false);
  _showClock = _create("ShowClock", Velk::initialSwitch(false, "Hide", "Show"), true, false, true);
  _clockAngle =
      _create("ClockAngle", NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 1.0f, 0.01f, "%.2f"), false,
              true, false);
  _trackPosition = _create("TrackPosition", IntegerTranslator::createInitialState(0), false, true, false);
  _keyLockLateFrames = _create("KeyLockLateFrames", IntegerTranslator::createInitialState(0), false, true, false);
  _freeWheelMode = _create("FreeWheelMode", Velk::initialSwitch(), false, true, false);
  _keyTempoLock = _create("KeyTempoLock", Velk::initialSwitch(), true, true, true);
  _trackHasAnchors = _create("TrackHasAnchors", Velk::initialSwitch(), true, true, false);
  _addAnchorAtNowLine = _create("AddAnchorAtNowLine", Velk::initialTrigger("Do", "Do not"), true, true, false);
  // The normalized start value 0.5 is the middle of -12 to 12, so the key starts at 0 semitones.
  _key = _create("Key", NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, -12.0f, 12.0f, 0.01f, "%.2f"), true,
                 true, true);
  // The filter starts enabled so that Key accepts changes; _keyLock closes it while the lock is
  // on.
  if (_key) {
    _keyFilter->setEnabled(true);
    _key->addFilter(_keyFilter.get());
  }
  _incrementKey = _create("IncrementKey", Velk::initialHold("Button Released", "Button Pressed"), true, true, false);
  _decrementKey = _create("DecrementKey", Velk::initialHold("Button Released", "Button Pressed"), true, true, false);
  _keyIsPitchedUp = _create("KeyIsPitchedUp", Velk::initialSwitch(), false, true, true);
  _keyIsPitchedDown = _create("KeyIsPitchedDown", Velk::initialSwitch(), false, true, true);
  _keyReset = _create("KeyReset", Velk::initialTrigger("Button Down", "Button Released"), true, true, false);
  _keyResetDecimal =
      _create("KeyResetDecimal", Velk::initialTrigger("Button Down", "Button Released"), true, true, false);

  // These three states belong to other nodes, so they are looked up rather than created, and this
  // node adds itself as their observer by hand.
  const std::string own = getPath() + "/";
  _relativeMode = stateMap->getProperty(own + "RelativeMode");
  if (_relativeMode)
    _relativeMode->addObserver(this);
  _transportMode = stateMap->getProperty("/Engine/Preferences/TransportMode");
  if (_transportMode)
    _transportMode->addObserver(this);
  _doubleInstance = _create("DoubleInstance", Velk::initialTrigger("", ""), true, true, true);
  // The button stays locked until _updateDoubleInstanceEnabled finds a target deck that has
  // reported a load result.
  Velk::setEditable(_doubleInstance.get(), false);
  _instantDoubling = _create("InstantDoubling", Velk::initialSwitch(false, "No", "Yes"), false, true, false);
  _instantDoublingAvailable = stateMap->getProperty("/Engine/Master/InstantDoublingAvailable");
  if (_instantDoublingAvailable)
    _instantDoublingAvailable->addObserver(this);
  // Flipping the lowest bit pairs the decks: 0 with 1 and 2 with 3. Deck C (2) therefore starts
  // with D (3) as its doubling source.
  const int partner = deck ^ 1;
  _doubleInstanceTarget =
      _create("DoubleInstanceTarget", StringListTranslator::createInitialState(partner, partner, {"A", "B", "C", "D"}),
              true, true, true);

  // The load results of the loader thread are applied on the engine tick.
  if (_timer)
    _timer->addTimeReceiver(this);
}

DeckControl::~DeckControl() {
  // The real-time states are assigned on the audio thread: no call may reach the mirrors while
  // they go.
  detachFromObserved();
  if (_timer)
    _timer->removeTimeReceiver(this);
}

// The states created here that stateChanged branches on need observe set; the others are only
// written or read by this node.
Property* DeckControl::_create(const char* name, const State& initial, bool observe, bool force, bool listed) {
  return createProperty(name, initial, observe, force, listed);
}

// Takes a name relative to the deck's prefix, such as "Deck/Play" or "Mixer/EqGain". The result
// can be null, so callers check it or hand it to a helper that accepts null.
Property* DeckControl::_deckState(int deck, const char* name) const {
  StateMap* map = stateMap();
  return map ? map->findProperty(deckPrefix(deck) + name) : nullptr;
}

DeckWrapper* DeckControl::_deck() const {
  EngineWrapper* engine = lockEngineWrapper();
  return engine && engine->hasDevice() ? engine->deck(_deckIndex) : nullptr;
}

// ---- the state handler -----------------------------------------------------------------------------

void DeckControl::stateChanged(Property* property) {
  // No branch runs while the Device is missing, not even those that only update a mirror.
  DeckWrapper* deck = _deck();
  if (!deck || !property)
    return;
  // Relies on the order of ChangeKind: the kinds from EditableChanged on concern attributes. The
  // handler changes editability itself, and without this check unlocking DoubleInstance, for one,
  // would come back as if the button had changed.
  if (Velk::changeKindOf(property) >= ChangeKind::EditableChanged)
    return;  // an attribute changed, not the value
  // Only meaningful for switches and triggers; the branches for texts, lists and the key read
  // their own value. The mirror is read before any branch runs, so the ExternalControl branch
  // still has the former value in "external".
  const bool on = Velk::switchState(property);
  const bool external = _externalControlOn.load(std::memory_order_relaxed);

  if (property == _seekForward.get() || property == _seekBackward.get()) {
    if (external)
      return;
    // A press begins the touch before the seek starts, and a release ends the touch before the
    // seek is stopped.
    if (on)
      deck->beginTouch();
    else
      deck->endTouch();
    if (property == _seekForward.get())
      deck->seekForward(on);
    else
      deck->seekBackward(on);
  } else if (property == _seekTrackStart.get()) {
    if (!external)
      deck->setPosition(0);
  } else if (property == _seekTrackEnd.get()) {
    // The end comes from the length last noted by trackLengthChanged, which is 0 until a track has
    // reported one.
    if (!external)
      deck->setPosition(_trackLength.load(std::memory_order_relaxed));
  } else if (property == _nudgeForward.get() || property == _nudgeBackward.get() ||
             property == _nudgePhaseForward.get() || property == _nudgePhaseBackward.get()) {
    if (on) {
      // TransportMode swaps the directions: comparing with != inverts the button when the mode is
      // on. NudgeForward then gives true != true, which is false, and the deck is nudged backward.
      // The offset buttons below use the same test.
      const bool forward =
          (property == _nudgeForward.get() || property == _nudgePhaseForward.get()) != _transportModeOn;
      const bool phaseOnly = property == _nudgePhaseForward.get() || property == _nudgePhaseBackward.get();
      deck->nudge(forward, phaseOnly);
    } else {
      // Releasing one of the four nudge buttons ends the nudge by resyncing the position.
      deck->resyncPosition();
    }
  } else if (property == _offsetForward.get() || property == _offsetBackward.get()) {
    if (!on)
      return;
    // Under external control an offset needs RelativeMode, so it is switched on before the deck is
    // moved. The mirror saves the write when the mode is already on.
    if (external && !_relativeModeOn.load(std::memory_order_relaxed))
      Velk::setControllerValue(_relativeMode.get(), 1.0f);
    if ((property == _offsetForward.get()) != _transportModeOn)
      deck->offsetPhaseForward(false);
    else
      deck->offsetPhaseBackward(false);
  } else if (property == _offsetPhaseForward.get() || property == _offsetPhaseBackward.get()) {
    // Same as the offset pair above, except that RelativeMode is left alone and the deck is told
    // to act with true instead of false.
    if (!on)
      return;
    if ((property == _offsetPhaseForward.get()) != _transportModeOn)
      deck->offsetPhaseForward(true);
    else
      deck->offsetPhaseBackward(true);
  } else if (property == _transportMode.get()) {
    _transportModeOn = on;
  } else if (property == _trackName.get()) {
    _loadTrack(*deck);
  } else if (property == _unload.get()) {
    if (!on)
      return;
    // Resetting the trigger re-enters this branch with an off value, which returns above. Emptying
    // TrackName then does the actual unloading through _loadTrack. While a quick scratch sample
    // plays, the name is left as it is.
    Velk::setSwitch(_unload.get(), false);
    if (!Velk::switchState(_deckPlaysQuickScratchSample.get()))
      Velk::setText(_trackName.get(), QString());
  } else if (property == _incrementKey.get() || property == _decrementKey.get()) {
    if (!on)
      return;
    const bool up = property == _incrementKey.get();
    // Pressing one key button while the other is still held returns the shift to 0. Otherwise the
    // press takes one step through the translator, and the resulting change of Key reaches the
    // deck by the branch below.
    if (Velk::switchState(up ? _decrementKey.get() : _incrementKey.get())) {
      Velk::setUnnormalized(_key.get(), 0.0f);
    } else if (ilx::RefPtr<NormalizedFloatTranslator> key =
                   _key ? _key->translatorAs<NormalizedFloatTranslator>() : nullptr) {
      if (up)
        key->incValue(1.0f, 1.0f, 0.0f, false);
      else
        key->decValue(1.0f, 0.0f, 1.0f, false);
    }
  } else if (property == _keyTempoLock.get()) {
    _keyLock(*deck, on);
  } else if (property == _key.get()) {
    // With the key lock on, the shift is not passed to the deck and the two pitch indicators stay
    // as _keyLock left them.
    if (_keyTempoLockOn.load(std::memory_order_relaxed))
      return;
    const double semitones = _currentKey();
    _setKey(*deck, semitones);
    // The indicators exclude each other and leave a dead zone around zero: 0.01 lights up, -0.01
    // lights down, and 0.004 lights neither.
    Velk::setSwitch(_keyIsPitchedUp.get(), semitones > kKeyEpsilon);
    Velk::setSwitch(_keyIsPitchedDown.get(), semitones < -kKeyEpsilon);
  } else if (property == _keyReset.get() || property == _keyResetDecimal.get()) {
    if (_keyTempoLockOn.load(std::memory_order_relaxed))
      return;
    if (property == _keyResetDecimal.get() && !on)
      return;
    // Splits the shift into whole semitones and a fraction with the same sign, as trunc rounds
    // toward zero. KeyReset keeps the fraction and KeyResetDecimal the whole part: 3.25 becomes
    // 0.25 or 3.0, and -3.25 becomes -0.25 or -3.0. KeyReset also acts on an off value, which
    // changes nothing more because no whole semitone is left.
    const double semitones = _currentKey();
    double fraction = semitones - std::trunc(semitones);
    // Float rounding can leave a whole shift just short of its number: 2.999 has the fraction
    // 0.999. Taken as none, it lets KeyReset go to 0 instead of leaving almost a semitone.
    if (std::fabs(fraction) > kWholeSemitone)
      fraction = 0.0;
    Velk::setUnnormalized(_key.get(),
                          static_cast<float>(property == _keyReset.get() ? fraction : semitones - fraction));
  } else if (property == _trackHasAnchors.get()) {
    // Anchors work with RelativeMode, so their appearance switches it on; their removal does not
    // switch it off again.
    if (on && !_relativeModeOn.load(std::memory_order_relaxed))
      Velk::setSwitch(_relativeMode.get(), true);
  } else if (property == _addAnchorAtNowLine.get()) {
    if (!on)
      return;
    // Ties the deck's now line position to the track position last reported by positionChanged.
    // The trigger is then reset, and the off value it brings back is dropped above.
    deck->addAnchorAtNowLine(deck->nowLinePosition(), _lastPosition.load(std::memory_order_relaxed));
    Velk::setSwitch(_addAnchorAtNowLine.get(), false);
  } else if (property == _externalControl.get()) {
    // The mirror is what the seek, offset and exclusive-channel branches consult. The seek buttons
    // are locked along with it, since their branch ignores them under external control.
    _externalControlOn.store(on, std::memory_order_relaxed);
    Velk::setEditable(_seekForward.get(), !on);
    Velk::setEditable(_seekBackward.get(), !on);
  } else if (property == _setExternalControlChannelExclusively.get()) {
    // Each press toggles external control. Only switching it on also claims the timecode channel
    // through DeckOwnsTimeCodeChannel.
    if (!on)
      return;
    if (external) {
      Velk::setSwitch(_externalControl.get(), false);
    } else {
      Velk::setSwitch(_externalControl.get(), true);
      Velk::setSwitch(_deckOwnsTimeCodeChannel.get(), true);
    }
  } else if (property == _doubleInstance.get()) {
    _startDoubling();
  } else if (property == _doubleInstanceTarget.get()) {
    _updateDoubleInstanceEnabled();
  } else if (property == _timecodeChannel.get()) {
    // A negative entry means that nothing is selected, and the deck then keeps its channel.
    const int input = Velk::selectedEntry(property);
    if (input >= 0)
      deck->setTimecodeChannel(input);
  } else if (property == _relativeMode.get()) {
    _relativeModeOn.store(on, std::memory_order_relaxed);
  } else if (property == _instantDoublingAvailable.get()) {
    _doublingAvailable = on;
    _updateDoubleInstanceEnabled();
  }
}

// ---- track loading ---------------------------------------------------------------------------------

void DeckControl::_clearNames() {
  Velk::setText(_artistName.get(), QString());
  Velk::setText(_songName.get(), QString());
}

// Acts on the current TrackName: an empty text unloads, an unsupported path is taken back, and
// another path is loaded. _lastLoadedPath holds the path last handed to the deck, which is not yet
// proof that it was decoded.
void DeckControl::_loadTrack(DeckWrapper& deck) {
  // Uses up the flag set below when a refused name was put back. Without it, restoring the old
  // name would load that track again in the middle of play.
  if (_ignoreNextTrackName) {
    _ignoreNextTrackName = false;
    return;
  }
  const QString path = Velk::textOf(_trackName.get());
  if (path.isEmpty()) {
    // With nothing loaded, clearing the name needs no call to the deck.
    if (_lastLoadedPath.isEmpty())
      return;
    deck.load("", 1);
    _lastLoadedPath.clear();
    _clearNames();
    return;
  }
  const QByteArray utf8 = path.toUtf8();
  // Files ending in .mp2 are refused in upper or lower case, even if the general check accepts
  // them.
  if (!isSupportedAudioFilePath(utf8.constData()) || path.endsWith(QLatin1String(".mp2"), Qt::CaseInsensitive)) {
    // The previous name comes back, and that change is not taken for a new request.
    _ignoreNextTrackName = true;
    Velk::setText(_trackName.get(), _lastLoadedPath);
    return;
  }
  // The second argument is 1 for a path other than the last one and 0 for the same path again.
  // _lastLoadedPath must be updated after this comparison.
  deck.load(utf8.constData(), path != _lastLoadedPath ? 1 : 0);
  _lastLoadedPath = path;
}

// ---- key -------------------------------------------------------------------------------------------

double DeckControl::_currentKey() const {
  return Velk::unnormalizedValue(_key.get());
}

void DeckControl::_setKey(DeckWrapper& deck, double semitones) {
  _keySemitones = semitones;
  deck.setKey(semitones);
}

// Stores the mirror first, so that a Key change arriving from here on already sees the new lock.
// While the lock is on, the shift and its two buttons cannot be edited, the filter is closed and
// both pitch indicators are off. Releasing it works the indicators out again from the shift still
// held in Key.
void DeckControl::_keyLock(DeckWrapper& deck, bool on) {
  _keyTempoLockOn.store(on, std::memory_order_relaxed);
  deck.setKeyLock(on);
  _keyFilter->setEnabled(true);  // the editability changes below pass
  Velk::setEditable(_key.get(), !on);
  Velk::setEditable(_incrementKey.get(), !on);
  Velk::setEditable(_decrementKey.get(), !on);
  _keyFilter->setEnabled(!on);
  const double semitones = _currentKey();
  Velk::setSwitch(_keyIsPitchedUp.get(), !on && semitones > kKeyEpsilon);
  Velk::setSwitch(_keyIsPitchedDown.get(), !on && semitones < -kKeyEpsilon);
}

// ---- instant doubling ------------------------------------------------------------------------------

void DeckControl::_startDoubling() {
  // A second press during a running doubling is ignored, and so is a target that is missing or is
  // this deck itself.
  if (_doublingPending)
    return;
  const int source = Velk::selectedEntry(_doubleInstanceTarget.get());
  if (source < 0 || source == _deckIndex)
    return;
  // Only the press starts a doubling: the reset below comes back here as an off value.
  if (!Velk::switchState(_doubleInstance.get()))
    return;
  // Through the handler this clears _doublingAvailable and locks the button. As
  // InstantDoublingAvailable lies under the Master path, the other decks' nodes see it too.
  Velk::setSwitch(_instantDoublingAvailable.get(), false);
  Velk::setSwitch(_doubleInstance.get(), false);
  Property* sourceTrack = _deckState(source, "Deck/TrackName");
  if (!sourceTrack || Velk::textOf(sourceTrack).isEmpty())
    return;
  EngineWrapper* engine = lockEngineWrapper();
  if (DeckWrapper* sourceDeck = engine ? engine->deck(source) : nullptr)
    sourceDeck->prepareDoubling();
  // The flag must be set before the name is copied: the copy starts the load, and _onTrackLoaded
  // copies the settings only if it finds the flag.
  _doublingPending = true;
  Velk::setSwitch(_instantDoubling.get(), true);
  copyPropertyState(stateMap(), sourceTrack->path(), deckPrefix(_deckIndex) + "Deck/TrackName");
}

// Second half of a doubling, run on the tick after this deck's track has loaded. If the target or
// the Device is gone, it returns with the doubling still pending.
void DeckControl::_copyDoublingSettings() {
  const int source = Velk::selectedEntry(_doubleInstanceTarget.get());
  DeckWrapper* deck = _deck();
  if (source < 0 || !deck)
    return;
  StateMap* map = stateMap();
  const std::string from = deckPrefix(source), to = deckPrefix(_deckIndex);
  auto copy = [&](const char* name) { copyPropertyState(map, from + name, to + name); };
  // Tempo, speed, loop and gain are copied before the deck starts, so it plays with the source's
  // settings from the beginning.
  for (const char* name :
       {"Deck/FlattenTempo", "Deck/TempoMultiplier", "Deck/SpeedRange", "Deck/Speed", "Deck/Loop", "Mixer/EqGain"})
    copy(name);
  const bool sourcePlays = Velk::switchState(_deckState(source, "Deck/Play"));
  // A source under external control counts as running even if its Play state is off. A stopped
  // source passes on only its settings and position.
  if (sourcePlays || Velk::switchState(_deckState(source, "Deck/ExternalControl"))) {
    deck->play();
    deck->instantDouble(source);
  }
  Property* position = _deckState(source, "Deck/TrackPosition");
  ilx::RefPtr<IntegerTranslator> frames = position ? position->translatorAs<IntegerTranslator>() : nullptr;
  // Without a readable source position the deck starts at frame 0.
  deck->setPosition(frames ? frames->value() : 0);
  // The lock goes before the key: if this deck were still locked while the source is not, the
  // handler would keep the copied shift from the deck.
  copy("Deck/KeyTempoLock");
  copy("Deck/Key");
  _doublingPending = false;
  for (const char* name :
       {"Deck/CurrentLoopFactor1", "Deck/CurrentLoopFactor2", "Deck/CurrentLoopFactor4", "Deck/CurrentLoopFactor8",
        "Deck/SetLoop1State", "Deck/SetLoop2State", "Deck/SetLoop4State", "Deck/SetLoop8State"})
    copy(name);
  // The counterpart of the lock in _startDoubling: the handler sets _doublingAvailable again and
  // re-evaluates the button.
  Velk::setSwitch(_instantDoublingAvailable.get(), true);
  Velk::setSwitch(_instantDoubling.get(), false);
  // Asks positionChanged to align the decks once more when this deck is really playing.
  if (sourcePlays)
    _redoubleSource = source;
}

// The range check guards the index into _deckReported. The button is usable only if the target is
// another deck, that deck has reported a load result, and no doubling holds the availability.
void DeckControl::_updateDoubleInstanceEnabled() {
  const int target = Velk::selectedEntry(_doubleInstanceTarget.get());
  if (target < 0 || target >= kDecks)
    return;
  Velk::setEditable(_doubleInstance.get(),
                    target != _deckIndex && _deckReported[static_cast<size_t>(target)] && _doublingAvailable);
}

// ---- notifications ---------------------------------------------------------------------------------

void DeckControl::externalControlChanged(int deck, bool freeWheel) {
  if (deck == _deckIndex)
    Velk::setSwitch(_freeWheelMode.get(), freeWheel);
}

void DeckControl::positionChanged(int deck, int position, double, double) {
  // Runs before the check for the own deck because it waits for a report of the source deck. Once
  // this deck plays, the first such report repeats instantDouble, and -1 then disarms it, so it
  // happens once per doubling.
  if (_redoubleSource == deck && _playing.load(std::memory_order_relaxed)) {
    if (DeckWrapper* own = _deck())
      own->instantDouble(_redoubleSource);
    _redoubleSource = -1;
  }
  if (deck != _deckIndex)
    return;
  if (ilx::RefPtr<IntegerTranslator> frames =
          _trackPosition ? _trackPosition->translatorAs<IntegerTranslator>() : nullptr)
    frames->setValue(position);
  _lastPosition.store(position, std::memory_order_relaxed);
  const double rate = _sampleRate.load(std::memory_order_relaxed);
  // The angle is the part of the current turn, from 0 up to 1. At 44100 Hz, position 119070 is 2.7
  // s; the remainder after 1.8 s is 0.9 s, which gives 0.5. A rate of 0 is skipped to avoid the
  // division.
  if (rate > 0.0 && Velk::switchState(_showClock.get()))
    Velk::setControllerValue(_clockAngle.get(),
                             static_cast<float>(std::fmod(position / rate, kClockTurnSeconds) / kClockTurnSeconds));
}

void DeckControl::keyLockLateFramesChanged(int deck, long long frames) {
  if (deck != _deckIndex)
    return;
  // The count arrives as a long long but the state holds an int, so larger counts stay at the int
  // maximum instead of wrapping.
  if (ilx::RefPtr<IntegerTranslator> late =
          _keyLockLateFrames ? _keyLockLateFrames->translatorAs<IntegerTranslator>() : nullptr)
    late->setValue(static_cast<int>(std::min<long long>(frames, std::numeric_limits<int>::max())));
}

void DeckControl::trackLengthChanged(int deck, int length, double sampleRate) {
  if (deck != _deckIndex)
    return;
  _trackLength.store(length, std::memory_order_relaxed);
  _sampleRate.store(sampleRate, std::memory_order_relaxed);
}

// Gathers the announcement on the sender's thread and changes no state. The metadata is read
// before the lock is taken, so a slow file does not hold up the tick. An announcement not yet
// taken is replaced, so only the latest one counts.
void DeckControl::trackInfoChanged(int deck, const char* filePath, bool isQuickScratchSample, bool) {
  if (deck != _deckIndex)
    return;
  Announcement announcement;
  announcement.quickScratchSample = isQuickScratchSample;
  // The artist and title of the file's metadata record; a path that names no file (an audio CD's
  // track) has none, and the previous track's names must not stay.
  const juce::File file(juce::String::fromUTF8(filePath ? filePath : ""));
  MetaDataCache* cache = MetaDataCache::instance();
  if (cache && filePath != nullptr && *filePath != '\0' && Velk::isRegularFile(file)) {
    const TrackMetaData record = cache->getMetaData(file);
    announcement.artist = record.fields[TrackMetaData::Artist];
    announcement.title = record.fields[TrackMetaData::Title];
  }
  std::lock_guard<std::mutex> guard(_announcementLock);
  _announcement = std::move(announcement);
  _announced = true;
}

// Moves the announcement out under the lock and writes the states after releasing it, so the
// handlers these writes trigger do not run with the lock held.
void DeckControl::_applyAnnouncement() {
  Announcement announcement;
  {
    std::lock_guard<std::mutex> guard(_announcementLock);
    if (!_announced)
      return;
    announcement = std::move(_announcement);
    _announced = false;
  }
  // A newly announced track starts without a key shift.
  Velk::setUnnormalized(_key.get(), 0.0f);
  Velk::setSwitch(_deckPlaysQuickScratchSample.get(), announcement.quickScratchSample);
  Velk::setText(_artistName.get(), announcement.artist);
  Velk::setText(_songName.get(), announcement.title);
}

// Notes results for all decks, not just this one, since DoubleInstance depends on whether the
// target deck has reported.
void DeckControl::trackDecoded(int deck) {
  if (deck >= 0 && deck < kDecks)
    _loadResults[static_cast<size_t>(deck)].store(kLoaded, std::memory_order_release);
}

void DeckControl::trackUnloaded(int deck) {
  if (deck >= 0 && deck < kDecks)
    _loadResults[static_cast<size_t>(deck)].store(kUnloaded, std::memory_order_release);
}

void DeckControl::playStateChanged(int deck, bool playing) {
  if (deck == _deckIndex)
    _playing.store(playing, std::memory_order_relaxed);
}

// The announcement must go first: it sets Key to 0, and a doubling completed by a load result in
// the same tick would otherwise lose the key it had just copied.
void DeckControl::updateTime(double, double, VelkTimer*) {
  _applyAnnouncement();
  for (int deck = 0; deck < kDecks; ++deck) {
    // The exchange takes a result exactly once and leaves the slot free for the next. A slot holds
    // only the latest result: an unload followed by a load before the tick is seen as a load.
    const int result = _loadResults[static_cast<size_t>(deck)].exchange(kNoResult, std::memory_order_acquire);
    if (result == kLoaded)
      _onTrackLoaded(deck);
    else if (result == kUnloaded)
      _onTrackUnloaded(deck);
  }
}

// Any deck's load can free the button; only this deck's own load completes a pending doubling.
void DeckControl::_onTrackLoaded(int deck) {
  _deckReported[static_cast<size_t>(deck)] = true;
  _updateDoubleInstanceEnabled();
  if (deck == _deckIndex && _doublingPending)
    _copyDoublingSettings();
}

void DeckControl::_onTrackUnloaded(int deck) {
  // An unload also counts as a report: it shows that the deck exists, not that it holds a track.
  // _startDoubling checks the source's TrackName for that.
  _deckReported[static_cast<size_t>(deck)] = true;
  _updateDoubleInstanceEnabled();
  if (deck != _deckIndex)
    return;
  // An unload of this deck calls off a doubling under way, so that a later ordinary load does not
  // copy another deck's settings.
  _doublingPending = false;
  Velk::setSwitch(_instantDoubling.get(), false);
  _clearNames();
}
