/*
 * Turns the loop buttons and loop preferences of one deck into calls on its DeckWrapper. State
 * changes arrive in stateChanged, which either copies a value into a mirror or runs a loop action;
 * track reports and refusals arrive through the observer methods. The handler's own writes come
 * back to it: _loopOn is stored before "Loop" is written, so the returning change finds switch and
 * mirror equal and stops. The button lamps close a similar circle, since writing one updates
 * _loopLit, and _loopLit helps decide whether the next press starts a loop or resizes the running
 * one.
 */
#include "engine/controls/LoopControl.h"

#include "common/state/StateMap.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controls/ControlStates.h"
#include "engine/core/DebugLine.h"
#include "engine/core/EngineListener.h"
#include "engine/facade/EngineWrapper.h"
#include "engine/nodes/ControlValues.h"
#include "engine/nodes/InitialStates.h"

namespace {

// The position in these tables is the button index used throughout, so their order must match
// _factorOf: index 2 is "SetLoop4" and has the factor 4.
constexpr const char* kSetLoop[LoopControl::kButtons] = {"SetLoop1", "SetLoop2", "SetLoop4", "SetLoop8"};
constexpr const char* kSetLoopShift[LoopControl::kButtons] = {"SetLoop1Shift", "SetLoop2Shift", "SetLoop4Shift",
                                                              "SetLoop8Shift"};
constexpr const char* kSetLoopState[LoopControl::kButtons] = {"SetLoop1State", "SetLoop2State", "SetLoop4State",
                                                              "SetLoop8State"};
constexpr const char* kCurrentLoopFactor[LoopControl::kButtons] = {"CurrentLoopFactor1", "CurrentLoopFactor2",
                                                                   "CurrentLoopFactor4", "CurrentLoopFactor8"};
// Without the "Beat" preference the buttons count bars of this many beats.
constexpr double kBeatsPerBar = 4.0;

}  // namespace

LoopControl::LoopControl(Node* parent, EngineListener* listener, StateMap* stateMap, int deck)
    : VelkNode(parent, "", stateMap, listener), _deckIndex(deck) {
  if (listener)
    listener->addObserver(this);
  if (!stateMap)
    return;
  // name, initial state, observe, force, listed
  _loop = createProperty("Loop", Velk::initialSwitch(), true, true, true);
  _loopIn = createProperty("LoopIn", Velk::initialTrigger("Idle", "Action"), true, true, false);
  _loopInState = createProperty("LoopInState", Velk::initialSwitch(), false, true, false);
  _loopOut = createProperty("LoopOut", Velk::initialTrigger("Idle", "Action"), true, true, false);
  for (int i = 0; i < kButtons; ++i)
    _setLoop[i] = createProperty(kSetLoop[i], Velk::initialTrigger("Idle", "Action"), true, true, false);
  for (int i = 0; i < kButtons; ++i)
    _setLoopShift[i] = createProperty(kSetLoopShift[i], Velk::initialTrigger("Idle", "Action"), true, true, false);
  // Observed although they are lamps: the handler copies each change into _loopLit, whoever wrote
  // it.
  for (int i = 0; i < kButtons; ++i)
    _setLoopState[i] = createProperty(kSetLoopState[i], Velk::initialSwitch(), true, true, false);
  for (int i = 0; i < kButtons; ++i)
    _currentLoopFactor[i] = createProperty(kCurrentLoopFactor[i], Velk::initialSwitch(), false, true, true);

  _quantizeTo16th = _observe("/Engine/Preferences/QuantizeTo16th");
  _loopOutMode = _observe("/Engine/Preferences/LoopOutMode");
  _quickloopSize = _observe("/Engine/Preferences/QuickloopSize");
  _quickloopMode = _observe("/Engine/Preferences/QuickloopMode");
  // The deck node creates "Unload" and "InstantDoubling" after its parts: observed as placeholders.
  const std::string own = getPath() + "/";
  _relativeMode = _observe(own + "RelativeMode");
  _unload = _observe(own + "Unload");
  _instantDoubling = _observe(own + "InstantDoubling");
}

LoopControl::~LoopControl() = default;

Property* LoopControl::_observe(const std::string& path) {
  return Velk::observeState(stateMap(), path, this);
}

DeckWrapper* LoopControl::_deck() const {
  EngineWrapper* engine = lockEngineWrapper();
  return engine && engine->hasDevice() ? engine->deck(_deckIndex) : nullptr;
}

// Gives 2 to the power of index for the four buttons. The default covers index 0 and also -1, the
// value _currentIndex has while no button has started a loop.
float LoopControl::_factorOf(int index) {
  switch (index) {
    case 1:
      return 2.0f;
    case 2:
      return 4.0f;
    case 3:
      return 8.0f;
    default:
      return 1.0f;
  }
}

// ---- the state handler -----------------------------------------------------------------------------

void LoopControl::stateChanged(Property* property) {
  // Without a deck nothing below runs, so the mirrors keep their last values too.
  DeckWrapper* deck = _deck();
  if (!deck || !property)
    return;
  if (Velk::changeKindOf(property) >= ChangeKind::EditableChanged)
    return;  // an attribute changed, not the value
  const bool on = Velk::switchState(property);

  if (property == _loop.get()) {
    // Stops the echo of writes that set the mirror first. Without it a beat-loop press would put
    // out its own lamp through the reset below, and a second press could not halve the loop.
    if (on == _loopOn.load(std::memory_order_relaxed))
      return;
    _applyLoop(*deck, on);
    _buttonReset();
    return;
  }
  if (property == _loopIn.get()) {
    // The trigger's return to idle is a change as well and must not set a second loop-in point.
    if (!on)
      return;
    _relativeFirst();
    deck->loopIn(_loopSnap);
    Velk::setSwitch(_loopInState.get(), true);
    _buttonReset();
    return;
  }
  if (property == _loopOut.get()) {
    if (!on)
      return;
    Velk::setSwitch(_loopInState.get(), false);
    _relativeFirst();
    deck->loopOut(_loopOutSmart);
    _loopOn.store(true, std::memory_order_relaxed);
    Velk::setSwitch(_loop.get(), true);  // the handler finds nothing left to apply
    // The echo of "Loop" stops before its own reset, so the reset has to be called here.
    _buttonReset();
    return;
  }
  for (int i = 0; i < kButtons; ++i) {
    if (property == _setLoop[i].get() || property == _setLoopShift[i].get()) {
      if (!on)
        return;
      _relativeFirst();
      _applyLoopButton(*deck, i, property == _setLoopShift[i].get());
      return;
    }
    if (property == _setLoopState[i].get()) {
      _loopLit[i].store(on, std::memory_order_relaxed);
      return;
    }
  }
  if (property == _quantizeTo16th.get()) {
    _loopSnap = on;
  } else if (property == _loopOutMode.get()) {
    _loopOutSmart = on;
  } else if (property == _quickloopSize.get()) {
    _quickloopInBeats = on;
  } else if (property == _quickloopMode.get()) {
    // Only a real change of mode resets the buttons; a repeated report of the same value would put
    // out the lamps of a running loop.
    if (on == _quickloopDirect)
      return;
    _quickloopDirect = on;
    _buttonReset();
  } else if (property == _relativeMode.get()) {
    _relativeOn.store(on, std::memory_order_relaxed);
  } else if (property == _unload.get()) {
    if (!on)
      return;
    for (auto& lamp : _setLoopState)
      Velk::setSwitch(lamp.get(), false);
    // The loop goes off without the button reset a "Loop" change brings: the factor lamps stay.
    if (_loopOn.load(std::memory_order_relaxed))
      _applyLoop(*deck, false);
    // The mirror is off by now in either case, so the handler stops at its comparison.
    Velk::setSwitch(_loop.get(), false);
    Velk::setSwitch(_loopInState.get(), false);
  } else if (property == _instantDoubling.get()) {
    _instantDoublingOn.store(on, std::memory_order_relaxed);
  }
}

void LoopControl::_relativeFirst() {
  // _relativeOn is not set here: it follows when the write comes back through stateChanged.
  if (!_relativeOn.load(std::memory_order_relaxed))
    Velk::setSwitch(_relativeMode.get(), true);
}

void LoopControl::_applyLoop(DeckWrapper& deck, bool on) {
  _loopOn.store(on, std::memory_order_relaxed);
  _relativeFirst();
  deck.setLoop(on);
}

// The length in beats is base * unit * factor, where the unit is 1 for beats and 4 for bars.
// Example in bars without direct mode: button 4 starts 4 * 4 * 1 = 16 beats, the same button again
// gives 4 * 4 * 0.5 = 8, and a shifted press then returns to 16.
void LoopControl::_applyLoopButton(DeckWrapper& deck, int index, bool shift) {
  bool resize = false;
  float base = 1.0f;
  float factor = _loopFactor.load(std::memory_order_relaxed);
  if (_quickloopDirect) {
    bool anyLit = false;
    for (const auto& lit : _loopLit)
      anyLit = anyLit || lit.load(std::memory_order_relaxed);
    // Lamps can be lit while the index is -1, for example when a doubling kept them through a
    // track report. There is then no starting length to divide, so the press starts a new loop.
    if (anyLit && _currentIndex.load(std::memory_order_relaxed) >= 0) {
      // The running loop, of its starting button's length, divided by the pressed button's.
      factor = 1.0f / _factorOf(index);
      resize = true;
      // The starting button keeps its lamp and _currentIndex; only the factor lamp moves. After a
      // start with button 4 in beats, button 2 gives 4 * 0.5 = 2 beats and button 1 the full 4
      // again.
      _setCurrentLoopFactor(index);
    } else {
      _currentIndex.store(index, std::memory_order_relaxed);
      factor = 1.0f;
      _setCurrentLoopFactor(0);
      _lightOnly(index);
    }
    base = _factorOf(_currentIndex.load(std::memory_order_relaxed));
  } else {
    if (_loopLit[index].load(std::memory_order_relaxed)) {
      // The running loop's button again: halve it, or double it with shift.
      _prevFactor.store(factor, std::memory_order_relaxed);
      factor *= shift ? 2.0f : 0.5f;
      resize = true;
    } else {
      factor = 1.0f;
      _currentIndex.store(index, std::memory_order_relaxed);
    }
    // Must follow the test of _loopLit above: the write sets that mirror through the handler, and
    // done earlier it would make a first press look like a repeat.
    _lightOnly(index);
    base = _factorOf(index);
  }
  double beats = base * (_quickloopInBeats ? 1.0 : kBeatsPerBar) * factor;
  // Example with button 1 in beats: at factor 1/256 another halving gives 1/512, so the length is
  // held at 1/256 and the factor goes back to 1/256. A shifted press then yields 1/128 at once.
  if (beats < kShortestLoopBeats) {
    beats = kShortestLoopBeats;
    factor *= 2.0f;  // the next halving starts from the shortest loop again
  }
  // Stored before the deck call, because storing it afterwards would overwrite the factor that
  // loopChanged restores.
  _loopFactor.store(factor, std::memory_order_relaxed);
  // The deck may answer with loopChanged from inside these calls, which puts the factor back.
  if (shift && (_quickloopDirect || !resize))
    deck.setLoopFactor(beats, resize, _loopSnap);
  else
    deck.setBeatLoop(beats, resize, _loopSnap);
  _loopOn.store(true, std::memory_order_relaxed);
  Velk::setSwitch(_loop.get(), true);  // the handler finds nothing left to apply
}

void LoopControl::_buttonReset() {
  if (!_instantDoublingOn.load(std::memory_order_relaxed))
    _resetLoopButtons();
}

void LoopControl::_resetLoopButtons() {
  VELK_DEBUG_LINE(QStringLiteral("reset ..."));
  // Putting out the lamps also clears _loopLit through the handler, so the next press starts a new
  // loop at factor 1.
  for (auto& lamp : _setLoopState)
    Velk::setSwitch(lamp.get(), false);
  // No lamp has the index -1, so all four go out.
  _setCurrentLoopFactor(-1);
}

void LoopControl::_setCurrentLoopFactor(int index) {
  for (int i = 0; i < kButtons; ++i)
    Velk::setSwitch(_currentLoopFactor[i].get(), i == index);
}

void LoopControl::_lightOnly(int index) {
  for (int i = 0; i < kButtons; ++i)
    Velk::setSwitch(_setLoopState[i].get(), i == index);
}

// ---- notifications ---------------------------------------------------------------------------------

void LoopControl::trackInfoChanged(int deck, const char*, bool, bool loopActive) {
  if (deck != _deckIndex)
    return;
  _buttonReset();
  _prevFactor.store(1.0f, std::memory_order_relaxed);
  _loopFactor.store(1.0f, std::memory_order_relaxed);
  // Off before the switch is written: a loopActive of true then differs from the mirror and the
  // handler passes the loop to the deck, while false matches and is dropped.
  _loopOn.store(false, std::memory_order_relaxed);
  _currentIndex.store(-1, std::memory_order_relaxed);
  Velk::setSwitch(_loop.get(), loopActive);
  Velk::setSwitch(_loopInState.get(), false);
}

// Undoes the last repeated-press step in the factor: when going from 2 to 4 is refused,
// _prevFactor still holds 2 and the next press counts from there.
void LoopControl::loopChanged(int deck) {
  if (deck == _deckIndex)
    _loopFactor.store(_prevFactor.load(std::memory_order_relaxed), std::memory_order_relaxed);
}
