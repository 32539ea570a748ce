/*
 * Builds the master node's states and passes each state change to the part of the class that
 * handles it. The constructor registers for engine notifications, creates the node's own states
 * with their start values and observes states owned by the decks, the preferences and the
 * controller devices. After that, stateChanged drops changes that carry no new value or find no
 * device, and offers the rest to the deck, mixing, timing and settings handlers in turn until one
 * claims it. _engine and _master are the way to the engine and return null while there is no
 * device.
 */
#include "engine/controls/MasterControl.h"

#include "common/state/StateMap.h"
#include "common/state/translators/MeterTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controls/ControlStates.h"
#include "engine/core/EngineListener.h"
#include "engine/core/NumberedName.h"
#include "engine/facade/EngineWrapper.h"
#include "engine/nodes/ControlValues.h"
#include "engine/nodes/InitialStates.h"

namespace {

// The start value and the default are separate arguments, so a state can start away from its
// default.
State inactiveActive(bool on, bool defaultOn) {
  return TwoStateTranslator::createInitialState(on, defaultOn, "Inactive", "Active");
}
State number(float value, float minimum, float maximum, const char* format, float step = 0.0f) {
  return NormalizedFloatTranslator::createInitialState(value, value, minimum, maximum, step, format);
}
State decibels(float value) {
  return NormalizedFloatTranslator::createInitialState(value, value, 0.0f, 1.0f, 0.0f, "%.2f dB",
                                                       NormalizedFloatTranslator::Decibel);
}

// rest is appended as it is and must begin with a slash.
std::string deckPath(int deck, const char* rest) {
  return "/Engine/" + numberedName("Deck", deck) + rest;
}

}  // namespace

// The states are created in the order in which they are listed among the node's children.
MasterControl::MasterControl(Node* parent, EngineListener* listener, StateMap* stateMap, VelkTimer* timer,
                             bool standalone)
    : VelkNode(parent, "Master", stateMap, listener), _timer(timer) {
  if (listener)
    listener->addObserver(this);
  // Without a state map no state is created or observed, and the property pointers stay null.
  if (!stateMap)
    return;
  // name, initial state, observed, saved, restored
  _crossfader = _create("Crossfader", number(0.5f, 0.0f, 100.0f, "%.2f %%"), true, true, false);
  _crossfaderTransformLeft = _create("CrossfaderTransformLeft", Velk::initialSwitch(), true, true, false);
  _crossfaderTransformRight = _create("CrossfaderTransformRight", Velk::initialSwitch(), true, true, false);
  _crossfaderInverted = _create("CrossfaderInverted", Velk::initialTrigger("Idle", "Action"), true, true, false);
  _crossFaderPfl = _create("CrossFaderPFL", Velk::initialSwitch(), true, true, false);
  _crossfaderCurve = _create("CrossfaderCurve", number(0.5f, 0.0f, 100.0f, "%.0f %%"), true, true, true);
  // The list order differs from the CrossfaderStyle enum: "Cut" is entry 3 here but Cut is 1
  // there, so a list index must be translated before it is used as a style.
  _crossfaderStyleSelect =
      _create("CrossfaderStyleSelect", Velk::initialList(0, {"Standard", "Filter", "Duck", "Cut", "Morph"}), true,
              false, false);
  // There are four style buttons for five list entries, as "Standard" has none of its own.
  _crossfaderStyleFreq = _create("CrossfaderStyleFreq", Velk::initialSwitch(), true, true, false);
  _crossfaderStyleDuck = _create("CrossfaderStyleDuck", Velk::initialSwitch(), true, true, false);
  _crossfaderStyleCut = _create("CrossfaderStyleCut", Velk::initialSwitch(), true, true, false);
  _crossfaderStyleMorph = _create("CrossfaderStyleMorph", Velk::initialSwitch(), true, true, false);
  _crossfaderMorphType = _create("CrossfaderMorphType", Velk::initialList(0, {"Strong", "Gentle"}), true, true, true);
  _crossfaderDuckType =
      _create("CrossfaderDuckType", Velk::initialList(1, {"Standard", "Band-Duck"}), true, true, true);
  _crossfaderCutType =
      _create("CrossfaderCutType", Velk::initialList(0, {"1/8 - 1/8", "1/16 - 3/16", "1/16 - 1/16"}), true, true, true);
  _crossfaderFilterType = _create("CrossfaderFilterType", Velk::initialList(0, {"Low-High", "Mid"}), true, true, true);
  _crossfaderStyleInverted = _create("CrossfaderStyleInverted", Velk::initialSwitch(), true, true, true);
  _crossfaderMasterValue = _create("CrossfaderMasterValue", number(0.5f, 0.0f, 1.0f, "%.2f %%"), false, false, false);

  // The local string number hides the helper number() inside this loop, so a float state created
  // here could not use the helper by its plain name.
  for (int deck = 0; deck < kDeckCount; ++deck) {
    // Decks A and C start on the crossfader's left side, B and D on its right, as the skin lays
    // them out and as the Device starts: two decks on one side would leave the other side silent.
    const std::string number = std::to_string(deck + 1);
    const bool left = deck % 2 == 0;
    // Left and right are two independent switches, created as opposites: deck index 0 gets left on
    // and right off, index 1 the reverse. Each start value is also the default.
    _deckCrossfaderLeft[deck] =
        _create(("Deck" + number + "CrossfaderLeft").c_str(), inactiveActive(left, left), true, true, true);
    _deckCrossfaderRight[deck] =
        _create(("Deck" + number + "CrossfaderRight").c_str(), inactiveActive(!left, !left), true, true, true);
    _trackPreviewToChannel[deck] =
        _create(("TrackPreviewToChannel" + number).c_str(), Velk::initialSwitch(), true, true, false);
    _deckTimecodeChannel[deck] = _observe(deckPath(deck, "/Deck/TimecodeChannel"));
    _deckOwnsTimecodeChannel[deck] = _observe(deckPath(deck, "/Deck/DeckOwnsTimeCodeChannel"));
    // Fetched without registering as observer, so writing this action does not call the handler
    // here.
    _deckStealExternalControl[deck] = stateMap->getProperty(deckPath(deck, "/Deck/StealExternalControl"));
    _deckPfl[deck] = _observe(deckPath(deck, "/Mixer/PFL"));
    _deckPhase[deck] = _observe(deckPath(deck, "/Deck/Phase"));
  }

  // These three are outputs: unobserved, and forced to the centre at every start, which matches
  // the 0.5 the smoothed alignment fields begin with.
  _phaseAlignmentDeck12 = _create("PhaseAlignmentDeck12", number(0.5f, 0.0f, 1.0f, "%.2f %%"), false, false, false);
  _phaseAlignmentDeck34 = _create("PhaseAlignmentDeck34", number(0.5f, 0.0f, 1.0f, "%.2f %%"), false, false, false);
  _phaseAlignmentDeckSwitch =
      _create("PhaseAlignmentDeckSwitch", number(0.5f, 0.0f, 1.0f, "%.2f %%"), false, false, false);
  _deckSwitchLeft = _observe("/Engine/ControllerDevicesControl/DeckSwitchLeft");
  _deckSwitchRight = _observe("/Engine/ControllerDevicesControl/DeckSwitchRight");
  _combinedPfl = _create("CombinedPFL", number(0.0f, 0.0f, 1.0f, "%.2f %%"), true, false, false);
  _headPhoneMasterMode = _create("HeadPhoneMasterMode", Velk::initialSwitch(), true, false, false);

  // The fifth entry of this list and of the next is not a deck. _masterDeckIndex likewise keeps 0
  // to 3 for decks and 4 for the MIDI clock, so code that indexes a deck array must rule out 4
  // first.
  _masterDeck =
      _create("MasterDeck", Velk::initialList(0, {"Deck A", "Deck B", "Deck C", "Deck D", "MBC"}), true, true, false);
  _masterDeckSet = _create("MasterDeckSet", Velk::initialList(0, {"Deck A", "Deck B", "Deck C", "Deck D", "External"}),
                           true, true, false);
  // Starts as standalone says, while the default stays on. Because it is not restored, a choice
  // saved in a standalone session cannot switch it on under a foreign mixer.
  _autoMasterDeck = _create("AutoMasterDeck", TwoStateTranslator::createInitialState(standalone, true, "Off", "On"),
                            true, true, false);
  // Under a foreign mixer the host picks the master: automatic choice stays off.
  if (!standalone)
    Velk::setEditable(_autoMasterDeck.get(), false);
  _masterPhase = _create("MasterPhase", Velk::initialList(0, {"Off", "1", "2", "3", "4"}), false, false, false);
  _sendMidiDownBeat = _create("SendMidiDownBeat", Velk::initialTrigger("Idle", "Action"), true, false, false);
  _sendMidiStop = _create("SendMidiStop", Velk::initialTrigger("Idle", "Action"), true, false, false);
  _waitingForDownbeat = _create("WaitingForDownbeat", Velk::initialSwitch(), true, false, false);
  _anchorEditMode = _create("AnchorEditMode", Velk::initialSwitch(), true, false, false);
  _drawPhaseGrid =
      _create("DrawPhaseGrid", TwoStateTranslator::createInitialState(true, true, "Off", "On"), true, false, false);
  // The position 0.2307692 on the range 1 to 40 is 1 + 0.2307692 * 39, about 10 seconds.
  _waveformZoom = _create("WaveformZoom", number(0.2307692f, 1.0f, 40.0f, "%.1f s"), true, true, true);
  // The position 0.2631578 on the range 20 to 400 is 20 + 0.2631578 * 380, about 120 BPM. Changing
  // either limit moves this start tempo, and also the tempo that a given position stands for.
  _masterTempo = _create("MasterTempo", number(0.2631578f, 20.0f, 400.0f, "%.2f", 0.01f), true, true, true);
  _tapMasterTempo = _create("TapMasterTempo", Velk::initialTrigger("Idle", "Tapped"), true, false, false);
  // The step buttons are holds rather than triggers, because their auto-repeat needs to know when
  // the button is released.
  _incrementMasterTempo = _create("IncrementMasterTempo", Velk::initialHold("Idle", "Held"), true, false, false);
  _decrementMasterTempo = _create("DecrementMasterTempo", Velk::initialHold("Idle", "Held"), true, false, false);
  // Called at this point, like the other _create...States and _createTuningSettings calls, because
  // the place of the call fixes where its states are listed among the children.
  _createDisplayConstants();
  // The first text belongs to off and the second to on, so the state starts as "NORMAL".
  _quality =
      _create("Quality", TwoStateTranslator::createInitialState(true, true, "ECONOMY", "NORMAL"), true, true, true);
  _timeStretchMode =
      _create("TimeStretchMode", Velk::initialList(1, {"Standard", "Elastique Transient"}), true, true, true);
  _createTuningSettings();

  // The cue and master levels are saved but not restored: each start begins with the values given
  // here, whatever the last session left.
  _cueSplit = _create("CueSplit", Velk::initialSwitch(), true, true, false);
  _cueMix = _create("CueMix", number(0.0f, 0.0f, 100.0f, "%.0f %%"), true, true, false);
  _cueVolume = _create("CueVolume", decibels(0.75f), true, true, false);
  _masterVolume = _create("MasterVolume", decibels(0.8413951f), true, true, false);
  // Meters and limiter lamps are only shown, so they are unobserved; otherwise each level report
  // would also run through the whole dispatcher.
  _cueMeter = _create("CueMeter", MeterTranslator::createInitialState(), false, false, false);
  _masterMeter = _create("MasterMeter", MeterTranslator::createInitialState(), false, false, false);
  _meterMode =
      _create("MeterMode", TwoStateTranslator::createInitialState(false, false, "Deck Volume", "Master Volume"), true,
              true, false);
  _cueLimiter =
      _create("CueLimiter", TwoStateTranslator::createInitialState(false, false, "", ""), false, false, false);
  _masterLimiter =
      _create("MasterLimiter", TwoStateTranslator::createInitialState(false, false, "", ""), false, false, false);
  _createRecordingStates();

  _tripletMode = _create("TripletMode", Velk::initialSwitch(), true, true, false);
  _metronome = _create("Metronome", Velk::initialSwitch(), true, true, false);
  _velkMode = _create("VelkMode", TwoStateTranslator::createInitialState(false, false, "Two Decks", "Four Decks"), true,
                      true, true);
  _createPreviewStates();

  _cueExclusive = _observe("/Engine/Preferences/CueExclusive");
  _midiClockInDevices = _observe("/Engine/ControllerDevicesControl/MCInDevices");
  _linkSettingsPeers();
}

// _timer is a weak pointer, so a timer that went first gives null and there is nothing to leave.
MasterControl::~MasterControl() {
  // The timer must not call a half-destroyed node: leave it before the members go.
  if (VelkTimer* timer = _timer.get())
    timer->removeTimeReceiver(this);
}

// Takes ownership; a tap object given earlier is destroyed here.
void MasterControl::setTempoTap(std::unique_ptr<TempoTap> tempoTap) {
  _tempoTap = std::move(tempoTap);
}

// The flags change places and sense on the way: createProperty takes the force flag, the reverse
// of restored, before saved. With true, true, false the "Crossfader" is observed and saved but
// forced back to 0.5 at each start; with true, true, true "CrossfaderCurve" keeps its saved value.
Property* MasterControl::_create(const char* name, const State& initial, bool observe, bool saved, bool restored) {
  // A saved state that is not restored is forced to its initial value at every start.
  return createProperty(name, initial, observe, !restored, saved);
}

Property* MasterControl::_observe(const std::string& path) {
  return Velk::observeState(stateMap(), path, this);
}

// Looked up anew on each call, as the device may be absent; callers must check for null.
EngineWrapper* MasterControl::_engine() const {
  EngineWrapper* engine = lockEngineWrapper();
  return engine && engine->hasDevice() ? engine : nullptr;
}

MasterSectionWrapper* MasterControl::_master() const {
  EngineWrapper* engine = _engine();
  return engine ? engine->getMasterSection() : nullptr;
}

void MasterControl::stateChanged(Property* property) {
  // The null test comes first because changeKindOf below needs a property. Changes made while
  // there is no device are dropped and not queued.
  if (!property || !_engine())
    return;
  // An attribute (editability, takeover display, flashing) changed, not the value.
  if (Velk::changeKindOf(property) >= ChangeKind::EditableChanged)
    return;
  // Each handler returns true when the property was one of its states, which ends the search. The
  // short-circuit keeps the later handlers from seeing a property that is already taken.
  for (int deck = 0; deck < kDeckCount; ++deck)
    if (_deckMixingChanged(property, deck) || _deckTimingChanged(property, deck) ||
        _deckSettingsChanged(property, deck))
      return;
  if (_mixingChanged(property) || _timingChanged(property))
    return;
  // The last group in the chain: its result is ignored because no handler follows, so an unclaimed
  // property simply has no effect.
  _settingsChanged(property);
}
