/*
 * Passes jump, store and reset triggers on to the deck facade and shows in indicator states which
 * quick cues are set. Requests enter through stateChanged and reach the deck at once. The engine's
 * reports take the other way: quickCueChanged and quickCuesChanged put them into _notices, and
 * updateTime applies them to _cueExists and the indicators. Storing a cue therefore leaves its
 * indicator alone until the report arrives, and _jumpToCue ignores the cue until then.
 */
#include "engine/controls/QuickCueControl.h"

#include "common/state/StateMap.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controls/ControlStates.h"
#include "engine/core/EngineListener.h"
#include "engine/facade/EngineWrapper.h"
#include "engine/nodes/ControlValues.h"

namespace {

// The state flag of a string list (set while its modifier is held).
bool listFlag(const Property* property) {
  // A missing property, or one whose translator is not a string list, counts as a modifier that is
  // not held.
  ilx::RefPtr<StringListTranslator> list = property ? property->translatorAs<StringListTranslator>() : nullptr;
  return list && list->state();
}

}  // namespace

QuickCueControl::QuickCueControl(Node* parent, EngineListener* listener, StateMap* stateMap, int deck, VelkTimer* timer)
    : VelkNode(parent, "", stateMap, listener), _deckIndex(deck), _timer(timer) {
  if (listener)
    listener->addObserver(this);
  if (_timer)
    _timer->addTimeReceiver(this);
  if (!stateMap)
    return;
  const State jump = ActionTriggerTranslator::createInitialState(false, false, "Idle", "Jump");
  const State store = ActionTriggerTranslator::createInitialState(false, false, "Idle", "Set");
  const State exists = TwoStateTranslator::createInitialState(false, false, "Empty", "Exists");
  // Indices count from 0 but state names from 1: n = 0 creates "JumpToQuickCue1", and deck 0 uses
  // "QuickCueModeDeck1" below.
  for (int n = 0; n < kCues; ++n) {
    const std::string number = std::to_string(n + 1);
    _jumpToQuickCue[n] = createProperty("JumpToQuickCue" + number, jump, true, true, false);
    _setQuickCue[n] = createProperty("SetQuickCue" + number, store, true, true, false);
    // Not observed, unlike the two triggers: this class writes the indicator itself and has no
    // reaction to it.
    _quickCueExists[n] = createProperty("QuickCue" + number + "Exists", exists, false, true, false);
  }
  _resetQuickCues = createProperty(
      "ResetQuickCues", ActionTriggerTranslator::createInitialState(false, false, "Idle", "Reset"), true, true, false);

  const std::string own = getPath() + "/";
  _quickCueMode = stateMap->getProperty("/Engine/ControlStates/QuickCueModeDeck" + std::to_string(deck + 1));
  _quantizeTo16th = _observe("/Engine/Preferences/QuantizeTo16th");
  _relativeMode = _observe(own + "RelativeMode");
  _control = _observe("/Engine/ControlStates/Control");
  _externalControlState = _observe(own + "ExternalControl");
  _unload = _observe(own + "Unload");
}

QuickCueControl::~QuickCueControl() {
  // "ExternalControl" is assigned on the audio thread: no call may reach the mirrors while they go.
  detachFromObserved();
  if (_timer)
    _timer->removeTimeReceiver(this);
}

Property* QuickCueControl::_observe(const std::string& path) {
  return Velk::observeState(stateMap(), path, this);
}

DeckWrapper* QuickCueControl::_deck() const {
  EngineWrapper* engine = lockEngineWrapper();
  // Null while there is no engine or it has no device, so every caller checks the result before
  // using it.
  return engine && engine->hasDevice() ? engine->deck(_deckIndex) : nullptr;
}

// ---- the state handler -----------------------------------------------------------------------------

void QuickCueControl::stateChanged(Property* property) {
  DeckWrapper* deck = _deck();
  if (!deck || !property)
    return;
  if (Velk::changeKindOf(property) >= ChangeKind::EditableChanged)
    return;  // an attribute changed, not the value

  if (property == _resetQuickCues.get()) {
    // A trigger also reports its return to "Idle"; only the switched-on state acts, so one press
    // resets once.
    if (Velk::switchState(property))
      _resetCues(*deck);
    return;
  }
  for (int n = 0; n < kCues; ++n) {
    if (property == _jumpToQuickCue[n].get()) {
      if (Velk::switchState(property))
        _jumpToCue(*deck, n);
      return;
    }
    if (property == _setQuickCue[n].get()) {
      if (Velk::switchState(property))
        _storeCue(*deck, n);
      return;
    }
  }
  // These branches only refresh mirrors for later requests: _storeCue reads _quantize, and
  // _jumpToCue reads the others. While the modifier of "Control" is held, _playOnJump is false and
  // a jump moves the position without calling play.
  if (property == _quantizeTo16th.get())
    _quantize = Velk::switchState(property);
  else if (property == _relativeMode.get())
    _relativeModeOn = Velk::switchState(property);
  else if (property == _externalControlState.get())
    _externalControl = Velk::switchState(property);
  else if (property == _control.get())
    _playOnJump = !listFlag(property);
  else if (property == _unload.get() && Velk::switchState(property))
    _clearIndicators();  // the deck drops its cues itself
}

void QuickCueControl::_jumpToCue(DeckWrapper& deck, int index) {
  // An empty cue is ignored before relative mode is touched, so pressing it changes nothing.
  if (index >= kCues || !_cueExists[index])
    return;
  // Under absolute timecode a jump would be undone by the record: follow it relatively first.
  if (_externalControl && !_relativeModeOn)
    Velk::setSwitch(_relativeMode.get(), true);
  deck.jumpToQuickCue(index);
  if (_playOnJump)
    deck.play();
}

void QuickCueControl::_storeCue(DeckWrapper& deck, int index) {
  deck.setQuickCue(index, _quantize);
  // Storing and resetting both put the mode list back to entry 0; a jump leaves the list as it is.
  Velk::setSelectedEntry(_quickCueMode.get(), 0);
}

void QuickCueControl::_resetCues(DeckWrapper& deck) {
  deck.clearCuePoints(true);
  _clearIndicators();
  Velk::setSelectedEntry(_quickCueMode.get(), 0);
}

void QuickCueControl::_clearIndicators() {
  for (int n = 0; n < kCues; ++n)
    _setIndicator(n, false);
}

void QuickCueControl::_setIndicator(int index, bool exists) {
  // The mirror and the visible state are set together, so that the check in _jumpToCue agrees with
  // what the indicator shows.
  _cueExists[index] = exists;
  Velk::setSwitch(_quickCueExists[index].get(), exists);
}

// ---- cue reports -----------------------------------------------------------------------------------

void QuickCueControl::quickCueChanged(int deck, int index, int, bool exists) {
  // The range check also protects the queue's meaning: index -1 in a Notice stands for "all cues",
  // so a negative index must not get in as a single cue.
  if (deck != _deckIndex || index < 0 || index >= kCues)
    return;
  // A full queue means the engine thread has not ticked for many reports: the track's cues are
  // reported again at its next load, so one dropped report is not worth a wait here.
  _notices.push(Notice{index, exists});
}

void QuickCueControl::quickCuesChanged(int deck) {
  if (deck == _deckIndex)
    _notices.push(Notice{});
}

void QuickCueControl::updateTime(double, double, VelkTimer*) {
  Notice notice;
  // Arrival order decides the result: "cue 2 set" followed by "all cleared" leaves the indicator
  // empty, the reverse leaves it lit. Without a deck, a record for all cues clears just the
  // indicators.
  while (_notices.pop(notice)) {
    if (notice.index >= 0)
      _setIndicator(notice.index, notice.exists);
    else if (DeckWrapper* deck = _deck())
      _resetCues(*deck);
    else
      _clearIndicators();
  }
}
