/*
 * Turns one held touch and two knobs into writes on the states of a chosen effect slot. Effect
 * changes reported for the sixteen slots keep a table of effect classes up to date, and the target
 * list selects an index into it. A press copies that slot, its class and its current mix and knob
 * into the touch fields; knob movements and the release then work from those copies, so a target
 * changed in between matters first at the next press.
 */
#include "engine/controls/HyperFXControl.h"

#include <QString>
#include <QStringList>
#include <string>

#include "common/state/StateMap.h"
#include "common/state/translators/ControllerStateHeader.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controls/ControlStates.h"
#include "engine/core/EngineListener.h"
#include "engine/facade/EngineWrapper.h"
#include "engine/nodes/ControlValues.h"

namespace {

State knob() {
  return NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 1.0f, 40.0f, 0.0f, "%.1f s");
}

// Slots count through the decks: slot 6 gives 6 / 4 + 1 = 2 and 6 % 4 + 1 = 3, so its states lie
// under Deck2 and FX3.
std::string slotPath(int slot, const char* name) {
  return "/Engine/Deck" + std::to_string(slot / HyperFXControl::kSlotsPerDeck + 1) + "/Mixer/FXRack/FX" +
         std::to_string(slot % HyperFXControl::kSlotsPerDeck + 1) + "/" + name;
}

}  // namespace

HyperFXControl::HyperFXControl(Node* parent, EngineListener* listener, StateMap* stateMap)
    : VelkNode(parent, "HyperFX", stateMap, listener) {
  // A slot stays untouchable until a change of its "Effect" state has been handled.
  _effectClass.fill(kNone);
  if (listener)
    listener->addObserver(this);
  if (!stateMap)
    return;
  // "No" takes entry 0, which puts each slot one entry after its index: slot 5, "Deck 2 FX 2", is
  // entry 6.
  QStringList targets{QStringLiteral("No")};
  for (int slot = 0; slot < kSlots; ++slot)
    targets << QString("Deck %1 FX %2").arg(slot / kSlotsPerDeck + 1).arg(slot % kSlotsPerDeck + 1);
  // name, initial state, observe, force, listed
  _param = createProperty("HyperFXControlParam", knob(), true, false, false);
  _mix = createProperty("HyperFXControlMix", knob(), true, false, false);
  _target =
      createProperty("HyperFXControlFX", StringListTranslator::createInitialState(0, 0, targets), true, true, true);
  _touchState = createProperty("HyperFXControlTouch",
                               ActionHoldTranslator::createInitialState(false, false, "Off", "On"), true, false, false);
  for (int slot = 0; slot < kSlots; ++slot) {
    _slotKnob[slot] = stateMap->getProperty(slotPath(slot, "ParamKnob"));
    _slotMix[slot] = stateMap->getProperty(slotPath(slot, "Mix"));
    _slotEffect[slot] = Velk::observeState(stateMap, slotPath(slot, "Effect"), this);
    _slotButtonShift[slot] = stateMap->getProperty(slotPath(slot, "ParamButtonShift"));
    _slotEnable[slot] = stateMap->getProperty(slotPath(slot, "Enable"));
  }
}

HyperFXControl::~HyperFXControl() = default;

HyperFXControl::EffectClass HyperFXControl::_classOf(const Property* effect) {
  const QString name = Velk::selectedText(effect);
  for (const char* knobAndMix : {"Delay", "Strobe", "Resonator", "Reverb", "Beat-Reverse", "Repeat"})
    if (name == QLatin1String(knobAndMix))
      return kKnobAndMix;
  if (name == QLatin1String("Dual-Filter"))
    return kFilter;
  if (name == QLatin1String("Reverse") || name == QLatin1String("Brake"))
    return kButton;
  for (const char* opensMix : {"Flanger", "Phaser", "Distortion", "Compressor"})
    if (name == QLatin1String(opensMix))
      return kOpensMix;
  return kNone;
}

void HyperFXControl::stateChanged(Property* property) {
  EngineWrapper* engine = lockEngineWrapper();
  if (!engine || !engine->hasDevice() || !property)
    return;
  if (Velk::changeKindOf(property) >= ChangeKind::EditableChanged)
    return;
  for (int slot = 0; slot < kSlots; ++slot)
    if (property == _slotEffect[slot].get())
      _effectClass[slot] = _classOf(property);

  if (property == _param.get()) {
    // A held touch implies a valid _touchedSlot, so the index needs no check of its own.
    if (_touchHeld && _touchedClass != kButton)
      Velk::setControllerValue(_slotKnob[_touchedSlot].get(), Velk::controllerValue(property));
  } else if (property == _mix.get()) {
    // The filter and mix-opening classes ignore this knob, since the press has set their mix to 1.
    if (_touchHeld && _touchedClass == kKnobAndMix)
      Velk::setControllerValue(_slotMix[_touchedSlot].get(), Velk::controllerValue(property));
  } else if (property == _target.get()) {
    const int index = Velk::selectedEntry(property);
    _targetSlot = index < 1 ? -1 : index - 1;
  } else if (property == _touchState.get()) {
    _touch(Velk::switchState(property));
  }
}

void HyperFXControl::_touch(bool held) {
  // A repeated press would overwrite the saved values with touched ones, and a release without a
  // press would index slot -1.
  if (held == _touchHeld)
    return;
  if (held) {
    const EffectClass effectClass = _targetSlot < 0 ? kNone : _effectClass[_targetSlot];
    // _touchHeld is still false here, so the release that follows ends at the check above.
    if (effectClass == kNone)
      return;  // nothing to touch: the touch stays released
    _touchHeld = true;
    _touchedSlot = _targetSlot;
    _touchedClass = effectClass;
    // Read before the writes below, which may change the mix.
    _savedMix = Velk::controllerValue(_slotMix[_touchedSlot].get());
    _savedKnob = Velk::controllerValue(_slotKnob[_touchedSlot].get());
    // Stays false for a slot that was already on, so the release leaves its switch alone.
    _enabledByTouch = !Velk::switchState(_slotEnable[_touchedSlot].get()) && effectClass != kButton;
  } else {
    _touchHeld = false;
  }
  Property* mix = _slotMix[_touchedSlot].get();
  Property* knob = _slotKnob[_touchedSlot].get();
  switch (_touchedClass) {
    case kKnobAndMix:
      // The press writes neither value; they move once a knob does.
      if (!held) {
        Velk::setControllerValue(mix, _savedMix);
        Velk::setControllerValue(knob, _savedKnob);
      }
      break;
    case kFilter:
    case kOpensMix:
      // A mix of 0.5 goes to 1 at the press and back to 0.5 at the release.
      Velk::setControllerValue(mix, held ? 1.0f : _savedMix);
      if (!held)
        Velk::setControllerValue(knob, _savedKnob);
      break;
    case kButton:
      Velk::setSwitch(_slotButtonShift[_touchedSlot].get(), held);
      break;
    case kNone:
      break;
  }
  if (_enabledByTouch)
    Velk::setSwitch(_slotEnable[_touchedSlot].get(), held);
  // Cleared last, because the release steps above still need the slot and class.
  if (!held) {
    _enabledByTouch = false;
    _touchedSlot = -1;
    _touchedClass = kNone;
  }
}
