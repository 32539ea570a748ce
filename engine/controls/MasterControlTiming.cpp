// The master timing of the master node: master deck or MIDI clock, master tempo by knob, tap and
// held step buttons, MIDI beat clock start and stop, the beat display, the phase alignment of deck
// pairs, the hand-over of a timecode input, and the engine modes that belong to timing.
#include <cmath>

#include "common/state/Translator.h"
#include "engine/controls/ControlStates.h"
#include "engine/controls/MasterControl.h"
#include "engine/facade/EngineWrapper.h"
#include "engine/nodes/ControlValues.h"

namespace {

constexpr int kMidiClock = 4;  // the master deck index that stands for the MIDI clock input
// A held step button steps once at once, again after this delay, then at the repeat interval.
constexpr double kRepeatDelay = 1.0;
constexpr double kRepeatInterval = 0.05;
// Tapped tempi outside these bounds (exclusive) are no tempo.
constexpr double kLowestTap = 10.0;
constexpr double kHighestTap = 400.0;
// The share of the new alignment value that each phase report moves the display by.
constexpr float kAlignmentSmoothing = 0.2f;

bool isTappedTempo(double bpm) {
  return bpm > kLowestTap && bpm < kHighestTap;
}

/// The alignment display for a phase difference in beats: 0.5 in phase, saturating at 0 and 1
/// about a third of a beat either way.
float phaseAlignmentCurve(float beats) {
  float bars = beats * 0.25f;
  if (bars > 0.5f)
    bars -= 1.0f;
  else if (bars < -0.5f)
    bars += 1.0f;
  const float c = 4.0f * std::copysign(std::pow(std::fabs(bars), 0.8f), bars);
  if (c < -0.5f)
    return 0.0f;
  if (c >= 0.5f)
    return 1.0f;
  return c + 0.5f;
}

}  // namespace

bool MasterControl::_deckTimingChanged(Property* property, int deck) {
  if (property == _deckPhase[deck].get()) {
    _deckPhaseBeats[deck] = Velk::unnormalizedValue(property);
    _updatePhaseAlignment(deck);
  } else if (property == _deckOwnsTimecodeChannel[deck].get()) {
    if (Velk::switchState(property))
      _claimTimecodeInput(deck);
  } else {
    return false;
  }
  return true;
}

bool MasterControl::_timingChanged(Property* property) {
  EngineWrapper* engine = _engine();
  const bool on = Velk::switchState(property);
  if (property == _masterDeck.get()) {
    _masterDeckChanged(Velk::selectedEntry(property));
  } else if (property == _masterDeckSet.get()) {
    if (_skipFirstMasterDeckSet) {
      _skipFirstMasterDeckSet = false;  // the start-up pass
      return true;
    }
    _masterDeckSetChanged(Velk::selectedEntry(property));
  } else if (property == _autoMasterDeck.get()) {
    engine->getMasterSection()->setAutoMasterDeck(on);
    if (on)
      _resetMidiClockInput();
  } else if (property == _midiClockInDevices.get()) {
    // Choosing a clock input makes the clock the master.
    if (Velk::selectedEntry(property) > 0) {
      Velk::setSelectedEntry(_masterDeck.get(), kMidiClock);
      Velk::setSwitch(_autoMasterDeck.get(), false);
    }
  } else if (property == _masterTempo.get()) {
    const double bpm = Velk::unnormalizedValue(property);
    if (std::fabs(bpm - _lastSequencerTempo.load(std::memory_order_relaxed)) > 0.001)
      engine->setSequencerTempo(bpm);
    if (!_tempoEditabilityActive.exchange(true, std::memory_order_relaxed))
      _updateTempoEditability();
  } else if (property == _incrementMasterTempo.get()) {
    _stepButtonChanged(on, 1.0, _incrementRepeat);
  } else if (property == _decrementMasterTempo.get()) {
    _stepButtonChanged(on, -1.0, _decrementRepeat);
  } else if (property == _tapMasterTempo.get()) {
    if (on) {
      const double bpm = _tempoTap ? _tempoTap->tap(nullptr) : -1.0;
      if (isTappedTempo(bpm))
        _setMasterTempo(bpm);
    }
  } else if (property == _sendMidiDownBeat.get()) {
    if (on) {
      engine->sendMidiBeatClock();
      Velk::setSwitch(_waitingForDownbeat.get(), true);
    }
  } else if (property == _sendMidiStop.get()) {
    if (on) {
      engine->sendMidiStop();
      Velk::setSwitch(_waitingForDownbeat.get(), false);
    }
  } else if (property == _anchorEditMode.get()) {
    engine->setAnchorEditMode(on);
  } else if (property == _quality.get()) {
    engine->setQuality(!on);  // on is "NORMAL"; the facade asks whether to economise
  } else if (property == _tripletMode.get()) {
    engine->setTripletMode(on ? 1 : 0);
  } else if (property == _metronome.get()) {
    engine->getMasterSection()->setMetronome(on);
  } else {
    return false;
  }
  return true;
}

void MasterControl::_masterDeckChanged(int index) {
  if (index < 0 || index == _masterDeckIndex.load(std::memory_order_relaxed))
    return;
  _masterDeckIndex.store(index, std::memory_order_relaxed);
  const int deck = index < kMidiClock ? index : -1;
  EngineWrapper* engine = _engine();
  engine->getMasterSection()->setMasterDeck(deck);
  engine->setMidiClockSource(deck);
  _updateTempoEditability();
}

void MasterControl::_masterDeckSetChanged(int index) {
  if (index < 0)
    return;
  // The user's choice ends the automatic one.
  Velk::setSwitch(_autoMasterDeck.get(), false);
  Velk::setSelectedEntry(_masterDeck.get(), index);
  if (index < kMidiClock)
    _resetMidiClockInput();
}

void MasterControl::_resetMidiClockInput() {
  // The controller devices' node may not be built yet; its placeholder is left alone.
  if (_midiClockInDevices && _midiClockInDevices->translator())
    Velk::setSelectedEntry(_midiClockInDevices.get(), 0);
}

void MasterControl::_stepButtonChanged(bool held, double step, _Repeat& repeat) {
  VelkTimer* timer = _timer.get();
  repeat.held = held;
  repeat.at = -1.0;
  if (held) {
    _nudgeMasterTempo(step);
    if (timer)
      timer->addTimeReceiver(this);
    return;
  }
  // The other button may still be held and repeating.
  if (timer && !_incrementRepeat.held && !_decrementRepeat.held && !_recordingAborted.load())
    timer->removeTimeReceiver(this);
}

// The repeats count from the first tick after the press, which carries the engine time of the
// blocks processed so far.
void MasterControl::updateTime(double time, double, VelkTimer* timer) {
  _takeRecordingAbort(timer);
  auto run = [&](_Repeat& repeat, double step) {
    if (!repeat.held)
      return;
    if (repeat.at < 0.0) {
      repeat.at = time + kRepeatDelay;
    } else if (time >= repeat.at) {
      _nudgeMasterTempo(step);
      repeat.at = time + kRepeatInterval;
    }
  };
  run(_decrementRepeat, -1.0);
  run(_incrementRepeat, 1.0);
}

void MasterControl::_nudgeMasterTempo(double step) {
  _setMasterTempo(Velk::unnormalizedValue(_masterTempo.get()) + step);
}

void MasterControl::_setMasterTempo(double bpm) {
  Velk::setUnnormalized(_masterTempo.get(), static_cast<float>(bpm));
}

// While a deck is master its tempo rules: the tempo controls are locked.
void MasterControl::_updateTempoEditability() {
  if (!_tempoEditabilityActive.load(std::memory_order_relaxed))
    return;
  const bool editable = _masterDeckIndex.load(std::memory_order_relaxed) >= kMidiClock;
  for (Property* control : {_masterTempo.get(), _incrementMasterTempo.get(), _decrementMasterTempo.get()})
    Velk::setEditable(control, editable);
}

// Each pair's display moves when the pair's second deck reports, towards the curve of the phase
// difference between the two decks.
void MasterControl::_updatePhaseAlignment(int deck) {
  if (deck == 0)
    _pairUpdate12 = false;
  else if (deck == 1)
    _pairUpdate12 = true;
  else if (deck == 2)
    _pairUpdate34 = false;
  else
    _pairUpdate34 = true;
  const int left = _deckSwitchLeftIndex, right = _deckSwitchRightIndex;
  if (left > right) {
    if (deck == left)
      _pairUpdateSwitch = true;
    if (deck == right)
      _pairUpdateSwitch = false;
  } else {
    if (deck == left)
      _pairUpdateSwitch = false;
    if (deck == right)
      _pairUpdateSwitch = true;
  }
  auto follow = [](float& shown, float difference, Property* display) {
    shown += (phaseAlignmentCurve(difference) - shown) * kAlignmentSmoothing;
    Velk::setControllerValue(display, shown);
  };
  if (deck < 2 && _pairUpdate12)
    follow(_alignment12, _deckPhaseBeats[1] - _deckPhaseBeats[0], _phaseAlignmentDeck12.get());
  if (deck > 1 && _pairUpdate34)
    follow(_alignment34, _deckPhaseBeats[3] - _deckPhaseBeats[2], _phaseAlignmentDeck34.get());
  if ((deck == left || deck == right) && _pairUpdateSwitch)
    follow(_alignmentSwitch, _deckPhaseBeats[right] - _deckPhaseBeats[left], _phaseAlignmentDeckSwitch.get());
}

// A deck took its control input for itself: every other deck on that input gives up external
// control.
void MasterControl::_claimTimecodeInput(int deck) {
  const int input = Velk::selectedEntry(_deckTimecodeChannel[deck].get());
  if (input < 0)
    return;
  for (int other = 0; other < kDeckCount; ++other)
    if (other != deck && Velk::selectedEntry(_deckTimecodeChannel[other].get()) == input)
      Velk::setSwitch(_deckStealExternalControl[other].get(), true);
}

// ---- notifications -----------------------------------------------------------------------------------

void MasterControl::masterBeatChanged(int, int beat, double, double) {
  if (beat == _masterBeat.load(std::memory_order_relaxed) || beat < -1 || beat > 3)
    return;
  _masterBeat.store(beat, std::memory_order_relaxed);
  Velk::setSelectedEntry(_masterPhase.get(), beat + 1);  // -1 shows "Off", 0..3 show "1".."4"
}

void MasterControl::midiClockStartPendingChanged(int pending) {
  Velk::setSwitch(_waitingForDownbeat.get(), pending != 0);
}

void MasterControl::masterTempoChanged(double bpm) {
  if (!std::isfinite(bpm))
    return;
  _lastSequencerTempo.store(bpm, std::memory_order_relaxed);
  _setMasterTempo(bpm);  // its handler finds the engine's own tempo and sends nothing back
}

void MasterControl::masterDeckChanged(int deck) {
  const int index = deck >= 0 && deck < kMidiClock ? deck : kMidiClock;
  _masterDeckIndex.store(index, std::memory_order_relaxed);
  Velk::setSelectedEntry(_masterDeck.get(), index);  // its handler finds the index equal
  _updateTempoEditability();
}

void MasterControl::tempoTapped(double bpm, int, bool finished) {
  if (finished && isTappedTempo(bpm))
    _setMasterTempo(bpm);
}
