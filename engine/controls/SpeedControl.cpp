/*
 * Links one deck's speed and tempo states to the engine, in both directions. Fader, range,
 * multiplier, tap and typed tempo arrive in stateChanged and become calls on the DeckWrapper.
 * Several engine reports are queued as notices that updateTime applies at the timer tick, while
 * BPM, clock mode and speedUpdate reports act directly. A tempo change only marks the BPM for
 * storing; the next fitting bpmChanged writes it to the metadata cache. _loadStage runs from 0 (no
 * track) over 1 (opened) to 2 (decoded), and tempo edits other than tapping need stage 2.
 */
#include "engine/controls/SpeedControl.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

#include "common/state/StateMap.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controls/ControlStates.h"
#include "engine/core/EngineListener.h"
#include "engine/facade/EngineWrapper.h"
#include "engine/nodes/ControlValues.h"
#include "engine/nodes/InitialStates.h"
#include "engine/sources/metadata/MetaDataCache.h"

namespace {

// The "SpeedRange" entries: the fader's range in percent.
constexpr int kRangePercent[] = {4, 8, 10, 20, 50, 100};
// Must equal the number of entries above and of labels in the "SpeedRange" list, since the
// selected index goes straight into the table.
constexpr int kRangeCount = 6;
// Entry 1 is 8 percent, which matches the -8 to 8 limits the faders are created with.
constexpr int kDefaultRange = 1;
// The "TempoMultiplier" entries as ratios; entry 6 is "*1".
constexpr double kMultipliers[] = {0.25, 1.0 / 3.5, 1.0 / 3.0, 0.4, 0.5, 2.0 / 3.0, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0};
// The table and the labels of "TempoMultiplier" must keep the same order and length; "*1/2.5", for
// example, is entry 3 and 0.4.
constexpr int kMultiplierCount = 13;
constexpr int kNoMultiplier = 6;
// A multiplier may not take a tempo above this many BPM.
constexpr double kHighestMultipliedBpm = 599.0;
// A tapped or typed tempo must lie strictly between these.
constexpr double kLowestTempo = 20.0;
constexpr double kHighestTempo = 400.0;
// Fader speeds closer than this are the same.
constexpr double kSameSpeed = 1e-6;
// Below this playback ratio the deck counts as stopped.
constexpr double kStoppedRatio = 0.00001;
// "Speed" counts as neutral strictly between these normalized values.
constexpr float kNeutralLow = 0.499f;
constexpr float kNeutralHigh = 0.5001f;
// The metadata field of the track tempo.
constexpr int kTempoField = 4;

// An index outside the table, such as -1 for no selection, counts as the default of 8 percent.
int rangePercent(int index) {
  return index >= 0 && index < kRangeCount ? kRangePercent[index] : kRangePercent[kDefaultRange];
}

State fader(float minimum, float maximum, float step, const char* format) {
  return NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, minimum, maximum, step, format);
}

// Does nothing for a null property or one without a float translator.
void setRange(Property* property, float minimum, float maximum) {
  if (ilx::RefPtr<NormalizedFloatTranslator> number =
          property ? property->translatorAs<NormalizedFloatTranslator>() : nullptr)
    number->setRange(minimum, maximum);
}

}  // namespace

SpeedControl::SpeedControl(Node* parent, EngineListener* listener, StateMap* stateMap, int deck, VelkTimer* timer)
    : VelkNode(parent, "", stateMap, listener), _deckIndex(deck), _timer(timer) {
  if (listener)
    listener->addObserver(this);
  _tempoTap = std::make_unique<TempoTap>(timer, this);
  // Without a state map the properties stay null and nothing is observed.
  if (stateMap) {
    // name, initial state, observe, listed (every state is forced)
    _speed = _create("Speed", fader(-8.0f, 8.0f, 0.01f, "%.2f %%"), true, true);
    _speedState = _create("SpeedState", fader(-8.0f, 8.0f, -1.0f, "%.1f %%"), true, false);
    _speedNeutral = _create("SpeedNeutral", Velk::initialSwitch(false, "Not Neutral", "Neutral"), false, false);
    _externalPlatterMotorSpeed =
        _create("ExternalPlatterMotorSpeed", fader(0.0f, 1.0f, -1.0f, "%.1f %%"), false, false);
    _externalPlatterControlled = _create("ExternalPlatterControlled", Velk::initialSwitch(), true, false);
    _speedRange = _create("SpeedRange",
                          StringListTranslator::createInitialStateFromString(
                              kDefaultRange, kDefaultRange,
                              QString("%1,%2,%3,%4,%5,%6").arg("4%", "8%", "10%", "20%").arg("50%", "100%").toUtf8()),
                          true, true);
    _currentBpm =
        _create("CurrentBPM", NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 500.0f, 0.01f, "%.1f"),
                true, true);
    _tapTempo = _create("TapTempo", Velk::initialTrigger("Idle", "Tapped"), true, false);
    _songLoaded = _create("SongLoaded", Velk::initialSwitch(false, "No Song", "Song Loaded"), false, false);
    _tempoMultiplier =
        _create("TempoMultiplier",
                StringListTranslator::createInitialStateFromString(
                    kNoMultiplier, kNoMultiplier, "*1/4,*1/3.5,*1/3,*1/2.5,*1/2,*1/1.5,*1,*1.5,*2,*2.5,*3,*3.5,*4,"),
                true, true);
    _resetTempoAction = _create("ResetTempo", Velk::initialTrigger("Idle", "Action"), true, false);
    _setOriginalTempo = _create("SetOriginalTempo", StringTranslator::createInitialState(QByteArray()), true, false);
    _flattenTempoState = _create("FlattenTempo", Velk::initialSwitch(true, "Off", "On"), true, true);

    // Deck states are looked up under this node's own path, shared ones under /Engine/Master and
    // /Engine/Preferences.
    const std::string own = getPath() + "/";
    _externalControlState = _observe(own + "ExternalControl");
    _anchorEditModeState = _observe("/Engine/Master/AnchorEditMode");
    _trackHasAnchorsState = _observe(own + "TrackHasAnchors");
    _syncState = _observe(own + "Sync");
    _masterDeckState = _observe("/Engine/Master/MasterDeck");
    _instantDoublingState = _observe(own + "InstantDoubling");
    _resetSpeedOnFileLoad = _observe("/Engine/Preferences/ResetSpeedOnFileLoad");
    // This state and the next are only written here, so they are fetched without observing them.
    _addAnchorAtNowLine = stateMap->getProperty(own + "AddAnchorAtNowLine");
    _changedMetaDataFile = stateMap->getProperty("/Engine/Master/ChangedMetaDataFile");
  }
  // The timer drives updateTime; without one the queued notices are not applied.
  if (_timer)
    _timer->addTimeReceiver(this);
}

SpeedControl::~SpeedControl() {
  // "ExternalControl" is assigned on the audio thread: no call may reach the mirrors while they go.
  detachFromObserved();
  // The tap object leaves the timer first; then this node, before its parts are gone.
  _tempoTap.reset();
  if (_timer)
    _timer->removeTimeReceiver(this);
}

// Gives the range as a fraction for comparing with speed ratios: entry 1 is 0.08.
double SpeedControl::speedRangeOf(int index) {
  return rangePercent(index) * 0.01;
}

Property* SpeedControl::_create(const char* name, const State& initial, bool observe, bool listed) {
  return createProperty(name, initial, observe, true, listed);
}

Property* SpeedControl::_observe(const std::string& path) {
  return Velk::observeState(stateMap(), path, this);
}

// Looked up anew on each call, and null while there is no engine or no device; stateChanged then
// ignores the change.
DeckWrapper* SpeedControl::_deck() const {
  EngineWrapper* engine = lockEngineWrapper();
  return engine && engine->hasDevice() ? engine->deck(_deckIndex) : nullptr;
}

// Turns the percentage into a playback ratio: +4 gives 1.04, -100 gives 0.
double SpeedControl::_faderSpeed() const {
  return Velk::unnormalizedValue(_speed.get()) * 0.01 + 1.0;
}

// ---- the state handler -----------------------------------------------------------------------------

void SpeedControl::stateChanged(Property* property) {
  DeckWrapper* deck = _deck();
  if (!deck || !property)
    return;
  if (Velk::changeKindOf(property) >= ChangeKind::EditableChanged)
    return;  // an attribute changed, not the value

  if (property == _externalControlState.get()) {
    // Audio thread: the mirror at once (the fader reads it), the rest at the engine tick.
    const bool on = Velk::switchState(property);
    _externalControlNow.store(on, std::memory_order_relaxed);
    Notice notice;
    notice.kind = Notice::ExternalControl;
    notice.flag = on;
    _push(notice);
  } else if (property == _masterDeckState.get()) {
    // Only queued here; _masterDeck and the editability that depends on it change at the next
    // tick.
    Notice notice;
    notice.kind = Notice::MasterDeck;
    notice.value = Velk::selectedEntry(property);
    _push(notice);
  } else if (property == _speed.get()) {
    // Under external control the fader does not drive the deck, and while the range is being
    // replaced its movements are no user input.
    if (!_externalControlNow.load(std::memory_order_relaxed) && !_rerangingFader)
      _speedFaderChanged(*deck);
  } else if (property == _speedRange.get()) {
    _speedRangeChanged(*deck);
  } else if (property == _currentBpm.get()) {
    const float bpm = Velk::unnormalizedValue(property);
    // When _updateCurrentBpm caused the change, the mirror already has the new value.
    if (bpm != _currentBpmValue)
      _currentBpmValue = bpm;
  } else if (property == _externalPlatterControlled.get()) {
    _platterControlled = Velk::switchState(property);
  } else if (property == _tempoMultiplier.get()) {
    _multiplierChanged(*deck);
  } else if (property == _tapTempo.get()) {
    // Taps are ignored while the fader stands at a ratio of practically 0.
    if (!_stopped)
      _tapped(*deck);
  } else if (property == _resetTempoAction.get()) {
    // Only the press of the trigger counts. A running tap is dropped first, as it would keep the
    // BPM display from updating.
    if (_loadStage >= 2 && Velk::switchState(property)) {
      _tapInProgress = false;
      _tempoTap->reset();
      _resetTempo();
    }
  } else if (property == _setOriginalTempo.get()) {
    if (_loadStage >= 2)
      _originalTempoTyped();
  } else if (property == _anchorEditModeState.get()) {
    _anchorEditMode = Velk::switchState(property);
  } else if (property == _trackHasAnchorsState.get()) {
    _trackHasAnchors = Velk::switchState(property);
    _updateFlattenTempo();
  } else if (property == _syncState.get()) {
    _synced = Velk::switchState(property);
    _updateEditable();
    _updateFlattenTempo();
  } else if (property == _flattenTempoState.get()) {
    // The order matters: _updateFlattenTempo derives _flattenActive from the stored choice, and
    // the BPM display then depends on _flattenActive.
    const bool on = Velk::switchState(property);
    deck->flattenTempo(on);
    _flattenTempo = on;
    _updateFlattenTempo();
    _updateCurrentBpm(false);
  } else if (property == _instantDoublingState.get()) {
    _instantDoubling = Velk::switchState(property);
  } else if (property == _resetSpeedOnFileLoad.get()) {
    _resetSpeedOnLoad = Velk::switchState(property);
  }
}

void SpeedControl::_speedFaderChanged(DeckWrapper& deck) {
  const float normalized = Velk::controllerValue(_speed.get());
  // The window is uneven around the centre 0.5, reaching 0.001 below it but only 0.0001 above.
  const bool neutral = normalized > kNeutralLow && normalized < kNeutralHigh;
  if (Velk::switchState(_speedNeutral.get()) != neutral)
    Velk::setSwitch(_speedNeutral.get(), neutral);
  _speedRatio = _faderSpeed();
  _stopped = _speedRatio < kStoppedRatio;
  Velk::setControllerValue(_speedState.get(), normalized);
  deck.setSpeed(_speedRatio, true, 0);
  // Maps ratios from 0 to 2 onto 0 to 1, so normal speed is 0.5 and 1.08 gives 0.54; higher ratios
  // stop at 1.
  Velk::setControllerValue(_externalPlatterMotorSpeed.get(),
                           static_cast<float>(0.5 * std::clamp(_speedRatio, 0.0, 2.0)));
}

void SpeedControl::_speedRangeChanged(DeckWrapper& deck) {
  const float range = static_cast<float>(rangePercent(Velk::selectedEntry(_speedRange.get())));
  // Read before the range changes, because the same normalized position means another percentage
  // afterwards. At +6 percent, going from 8 to 4 clamps to +4 and the deck gets 1.04; going to 10
  // keeps +6 and leaves the deck alone.
  const float percent = Velk::unnormalizedValue(_speed.get());
  // The playing speed stays when it fits the new range; beyond it the fader stops at the end.
  _rerangingFader = true;
  // The flag set above covers both this call and the next, since either may bring "Speed" back
  // into stateChanged.
  setRange(_speed.get(), -range, range);
  Velk::setUnnormalized(_speed.get(), std::clamp(percent, -range, range));
  _rerangingFader = false;
  setRange(_speedState.get(), -range, range);
  // Only a speed the new range changed reaches the deck: under sync or timecode the deck plays at
  // the speed it reported, which a wider range must not put back to the fader's.
  if (std::fabs(_faderSpeed() - _speedRatio) >= kSameSpeed && !_externalControlNow.load(std::memory_order_relaxed))
    _speedFaderChanged(deck);
}

void SpeedControl::_multiplierChanged(DeckWrapper& deck) {
  const int index = Velk::selectedEntry(_tempoMultiplier.get());
  if (_loadStage < 2) {
    // Without a decoded track there is no tempo to multiply.
    if (index != kNoMultiplier)
      Velk::setSelectedEntry(_tempoMultiplier.get(), kNoMultiplier);
    return;
  }
  const double multiplier = index >= 0 && index < kMultiplierCount ? kMultipliers[index] : 1.0;
  // Also ends the nested call when a reset or a new track puts the selection back to "*1", because
  // those set _multiplier to 1 first.
  if (multiplier == _multiplier)
    return;
  // Relative to the multiplier already contained in the reported BPM: with 240 BPM at "*2",
  // choosing "*1/2" gives 0.5 / 2 = 0.25 and thus 60 BPM.
  const double ratio = multiplier / _previousMultiplier;
  const double newBpm = _bpmAtPosition * ratio;
  // Both the tempo at the position and the track's tempo have to fit. 320 BPM doubled would be 640
  // and is refused, while exactly 599 passes.
  if (newBpm > kHighestMultipliedBpm || _trackBpm * ratio > kHighestMultipliedBpm)
    return;  // refused: the selection stays, the deck keeps its tempo
  _multiplier = multiplier;
  // The new tempo is not stored here but in bpmChanged, once the engine reports it.
  _storeBpmPending = true;
  _announceBpmChange = true;
  deck.setTempoMultiplier(newBpm, 0, true);
}

void SpeedControl::_tapped(DeckWrapper& deck) {
  if (!Velk::switchState(_tapTempo.get()))
    return;  // the release
  // In anchor edit mode a tap on a decoded track sets an anchor instead of measuring a tempo.
  if (_anchorEditMode && _loadStage >= 2) {
    Velk::setSwitch(_addAnchorAtNowLine.get(), true);
    return;
  }
  if (_trackHasAnchors && _loadStage >= 2)
    return;  // the anchors fix the tempo
  bool started = false;
  const double bpm = _tempoTap->tap(&started);
  if (started)
    deck.jumpBackFourBeats(true);
  if (bpm > 0.0) {
    // An unfinished result only shows in the display; the deck keeps its tempo until a finished
    // one arrives.
    tempoTapped(bpm, 0, false);
    _announceBpmChange = false;
  }
}

void SpeedControl::_originalTempoTyped() {
  ilx::RefPtr<StringTranslator> text =
      _setOriginalTempo ? _setOriginalTempo->translatorAs<StringTranslator>() : nullptr;
  // Without a string translator the value is 0, which the limits below reject.
  const double bpm = text ? text->toFloat() : 0.0;
  if (bpm > kLowestTempo && bpm < kHighestTempo) {
    tempoTapped(bpm, -1, true);
  } else {
    // The flag must be cleared first, or _updateCurrentBpm would return early. The forced update
    // writes the real tempo back even though it equals the one last shown.
    _tapInProgress = false;
    _updateCurrentBpm(true);
  }
}

// ---- tap results and tempo reset -------------------------------------------------------------------

void SpeedControl::tempoTapped(double bpm, int reference, bool finished) {
  // Written as a negated range test so that NaN is rejected as well. A rejected tempo resets the
  // deck's tempo rather than being ignored.
  if (!(bpm > kLowestTempo && bpm < kHighestTempo)) {
    _resetTempo();
    return;
  }
  if (!finished) {
    // Keeps _updateCurrentBpm from overwriting the tapped value with the engine's while tapping
    // goes on.
    _tapInProgress = true;
    Velk::setUnnormalized(_currentBpm.get(), static_cast<float>(bpm));
    return;
  }
  // Set before the selection changes: if that re-enters _multiplierChanged, the ratio there is 1
  // and the tempo is not scaled.
  _previousMultiplier = 1.0;
  _tapInProgress = false;
  Velk::setSelectedEntry(_tempoMultiplier.get(), kNoMultiplier);
  _storeBpmPending = true;
  _announceBpmChange = true;
  // Divides out the fader: 126 BPM at a ratio of 1.05 passes on 120. The test keeps a ratio of 0
  // out of the division.
  if (_speedRatio > 0.0)
    if (DeckWrapper* deck = _deck())
      deck->setTempoMultiplier(bpm / _speedRatio, reference, true);
}

void SpeedControl::_resetTempo() {
  if (_clockMode)
    return;
  // A change of the fader re-enters _speedFaderChanged, which brings _speedRatio back to 1 before
  // it is used below, unless external control holds the fader off.
  Velk::setControllerValue(_speed.get(), 0.5f);
  _multiplier = 1.0;
  _previousMultiplier = 1.0;
  Velk::setSelectedEntry(_tempoMultiplier.get(), kNoMultiplier);
  // Cancels a pending write, so a tempo chosen before the reset does not reach the metadata.
  _storeBpmPending = false;
  _announceBpmChange = true;
  if (DeckWrapper* deck = _deck()) {
    deck->resetTempo();
    deck->clearTempoOverride();
    deck->setSpeed(_speedRatio, true, 1);
  }
}

// ---- editability, flattening and the BPM display ---------------------------------------------------

void SpeedControl::_updateEditable() {
  // Clock mode centres the fader and locks it. Otherwise external control locks it, and so does
  // sync on a deck that follows another; a synced master deck stays editable.
  bool editable = true;
  if (_clockMode) {
    Velk::setControllerValue(_speed.get(), 0.5f);
    editable = false;
  } else if (_externalControl || (_synced && _masterDeck != _deckIndex)) {
    editable = false;
  }
  Velk::setEditable(_speed.get(), editable);
  Velk::setEditable(_tapTempo.get(), editable);
  Velk::setEditable(_currentBpm.get(), editable);
}

void SpeedControl::_updateFlattenTempo() {
  // Worked out afresh each time. _flattenTempo keeps the user's choice, so flattening returns by
  // itself once the conditions allow it again.
  _flattenActive = false;
  bool editable = false;
  if (_trackHasAnchors && !_clockMode && (!_synced || _masterDeck == _deckIndex)) {
    editable = true;
    _flattenActive = _flattenTempo;
  }
  Velk::setEditable(_flattenTempoState.get(), editable);
}

void SpeedControl::_updateCurrentBpm(bool force) {
  // The display belongs to the tapped value until the tap ends.
  if (_tapInProgress)
    return;
  float value;
  // While flattening is active and no anchors are being edited, the track's single tempo times the
  // reference speed is shown. Otherwise it is the tempo at the position times the effective speed,
  // so 120 at 1.05 shows 126. With no track tempo the last value stays.
  if (_flattenActive && !_anchorEditMode && _trackBpm > 0.0f)
    value = static_cast<float>(_trackBpm * _referenceSpeed);
  else if (_trackBpm > 0.0f)
    value = _bpmAtPosition * _effectiveSpeed;
  else
    return;
  _currentBpmValue = value;
  // Differences up to 0.001 BPM are not written, which spares the observers a change for every
  // report.
  if (std::fabs(_lastShownBpm - value) > 0.001f || force) {
    Velk::setUnnormalized(_currentBpm.get(), value < 0.0001f ? 0.0f : value);
    _lastShownBpm = value;
  }
}

// ---- engine notifications --------------------------------------------------------------------------

void SpeedControl::_push(const Notice& notice) {
  // A full queue means the engine thread has not ticked for many reports; the newest reports of
  // the same kind follow soon, so dropping one loses no lasting state.
  _notices.push(notice);
}

void SpeedControl::speedUpdate(int deck, int, double speed, double referenceSpeed) {
  // Acts at once instead of going through the queue, and only under external control; other speed
  // reports come through speedChanged.
  if (deck == _deckIndex && _externalControl)
    _applySpeed(speed, false, referenceSpeed);
}

void SpeedControl::speedChanged(int deck, double speed, int noRangeUpdate, double referenceSpeed) {
  if (deck != _deckIndex)
    return;
  Notice notice;
  notice.kind = Notice::Speed;
  notice.speed = speed;
  notice.flag = noRangeUpdate != 0;
  notice.referenceSpeed = referenceSpeed;
  _push(notice);
}

void SpeedControl::bpmChanged(int deck, double bpmAtPosition, int, double bpm) {
  if (deck != _deckIndex)
    return;
  // Both values must be in place before the display is updated from them.
  _bpmAtPosition = static_cast<float>(bpmAtPosition);
  _trackBpm = static_cast<float>(bpm);
  _updateCurrentBpm(false);
  // Stores at most once per request. While the platter controls the deck, or without a tempo at
  // the position, the request stays pending for a later report.
  if (_storeBpmPending && !_platterControlled && bpmAtPosition > 0.0) {
    _storeBpmPending = false;
    _storeTrackBpm(bpm);
  }
}

void SpeedControl::clockModeChanged(int deck, bool on) {
  if (deck != _deckIndex || on == _clockMode)
    return;
  _clockMode = on;
  _updateEditable();
  _updateFlattenTempo();
}

void SpeedControl::trackInfoChanged(int deck, const char* filePath, bool, bool) {
  if (deck != _deckIndex)
    return;
  Notice notice;
  notice.kind = Notice::TrackInfo;
  // Held over both the append and the push, so the paths keep the same order as their notices and
  // a path is there before its notice can be taken.
  std::lock_guard<std::mutex> guard(_pathLock);
  _pendingPaths.append(QByteArray(filePath ? filePath : ""));
  // With a full queue the path is taken back; left behind, it would be handed to the next track's
  // notice.
  if (!_notices.push(notice))
    _pendingPaths.removeLast();
}

void SpeedControl::trackDecoded(int deck) {
  if (deck != _deckIndex)
    return;
  Notice notice;
  notice.kind = Notice::Decoded;
  _push(notice);
}

void SpeedControl::trackUnloaded(int deck) {
  if (deck != _deckIndex)
    return;
  Notice notice;
  notice.kind = Notice::Unloaded;
  _push(notice);
}

void SpeedControl::updateTime(double, double, VelkTimer*) {
  Notice notice;
  // Empties the whole queue at each tick, in the order of arrival.
  while (_notices.pop(notice))
    _applyNotice(notice);
}

void SpeedControl::_applyNotice(const Notice& notice) {
  switch (notice.kind) {
    case Notice::TrackInfo: {
      QByteArray path;
      {
        // The lock covers only taking the path, so _trackOpened sets its states without holding
        // it.
        std::lock_guard<std::mutex> guard(_pathLock);
        if (!_pendingPaths.isEmpty())
          path = _pendingPaths.takeFirst();
      }
      _trackOpened(QString::fromUtf8(path));
      break;
    }
    case Notice::Decoded:
      // From here on the multiplier, the tempo reset and a typed tempo are accepted.
      _loadStage = 2;
      break;
    case Notice::Unloaded:
      _loadStage = 0;
      Velk::setSwitch(_songLoaded.get(), false);
      break;
    case Notice::Speed:
      _applySpeed(notice.speed, notice.flag, notice.referenceSpeed);
      break;
    case Notice::ExternalControl:
      _externalControlChanged(notice.flag);
      break;
    case Notice::MasterDeck:
      _masterDeck = notice.value;
      _updateEditable();
      _updateFlattenTempo();
      break;
  }
}

void SpeedControl::_externalControlChanged(bool on) {
  const bool was = _externalControl;
  // Set before _applySpeed runs, which reads it. It follows the atomic mirror only at the tick, so
  // the two can differ for a moment.
  _externalControl = on;
  _updateEditable();
  if (was && !on) {
    // Back from timecode: the deck plays at the fader's speed again.
    const double speed = _faderSpeed();
    _applySpeed(speed, false, speed);
  }
}

void SpeedControl::_applySpeed(double speed, bool noRangeUpdate, double referenceSpeed) {
  _effectiveSpeed = static_cast<float>(speed);
  // In clock mode the track counts as playing at normal speed, except under external control or
  // while the flattened tempo is shown.
  if (_clockMode && !_externalControl && !(_flattenActive && !_anchorEditMode))
    _effectiveSpeed = 1.0f;
  // A platter that is nearly still counts as normal speed, so a track of 120 BPM goes on showing
  // 120 instead of falling towards 0.
  if (_externalControl && speed < 0.1)
    _effectiveSpeed = 1.0f;
  _referenceSpeed = referenceSpeed;
  _updateCurrentBpm(false);
  if (!noRangeUpdate) {
    int index = Velk::selectedEntry(_speedRange.get());
    // Widens the range until the speed fits and does not narrow it. At 1.12 with 8 percent chosen,
    // 8 and 10 are too small and 20 is selected; beyond 100 percent the last entry stays.
    const double deviation = std::fabs(_effectiveSpeed - 1.0);
    if (speedRangeOf(index) < deviation) {
      // With no valid selection the search starts at the first entry, not at a negative index.
      index = std::max(index, 0);
      while (speedRangeOf(index) < deviation && index < kRangeCount - 1)
        ++index;
      Velk::setSelectedEntry(_speedRange.get(), index);
    }
  }
  // Shown in percent, so 1.05 becomes 5. Without a track the state keeps its value.
  if (_loadStage > 0)
    Velk::setUnnormalized(_speedState.get(), static_cast<float>((_effectiveSpeed - 1.0) * 100.0));
}

void SpeedControl::_trackOpened(const QString& path) {
  _trackFile = path;
  // Set before the selection so that a nested _multiplierChanged finds nothing to do.
  _multiplier = 1.0;
  _previousMultiplier = 1.0;
  Velk::setSelectedEntry(_tempoMultiplier.get(), kNoMultiplier);
  _storeBpmPending = true;
  // Instant doubling keeps the speed even if the preference asks for a reset. It holds for this
  // one load, as the flag is cleared below.
  if (!_instantDoubling && _resetSpeedOnLoad) {
    Velk::setControllerValue(_speed.get(), 0.5f);
    _effectiveSpeed = 1.0f;
  }
  _instantDoubling = false;
  // Opened but not decoded: speeds are shown, while multiplier choices are still put back to "*1".
  _loadStage = 1;
  Velk::setSwitch(_songLoaded.get(), true);
}

void SpeedControl::_storeTrackBpm(double bpm) {
  if (!_trackFile.isEmpty()) {
    // A BPM of -1 is stored as an empty field. Nine significant digits are enough to carry a float
    // without loss.
    const QString text = bpm == -1.0 ? QString() : QString::asprintf("%.9g", bpm);
    if (MetaDataCache* cache = MetaDataCache::instance())
      cache->setField(juce::File(juce::String::fromUTF8(_trackFile.toUtf8().constData())), kTempoField, text,
                      _announceBpmChange);
    // The text is the BPM, a slash and then the file path.
    if (_announceBpmChange)
      Velk::setText(_changedMetaDataFile.get(), QString("%1/").arg(bpm) + _trackFile);
  }
  // Runs even without a file: the reported BPM now contains this multiplier, so the next choice
  // has to be scaled against it.
  _previousMultiplier = _multiplier;
}
