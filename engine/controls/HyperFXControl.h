#pragma once
// The node /Engine/HyperFX: one performance control over any one effect slot of the four decks. The
// user picks a target slot, holds the touch and moves two knobs: while the touch is held the knobs
// drive the target's knob and mix, and the touch itself switches the target effect on, opens its mix
// or presses its button, by the kind of effect; the release puts the slot back as it was at the
// press. The node talks only to the slot nodes' states, whose handlers reach the rack.
//
// The target and its kind of effect are taken at the press, so the release always restores the slot
// the touch changed, whatever happened to the target meanwhile, and always ends the touch.
//
// Threads: engine thread (the handler; the writes to slot states run their handlers on it too).

#include <array>

#include "common/state/RefCounted.h"
#include "engine/core/EngineObserver.h"
#include "engine/core/VelkNode.h"

class HyperFXControl : public VelkNode, public EngineObserver {
public:
  /// The node assumes four slots per deck, whatever the number of effect slots.
  static constexpr int kDecks = 4;
  static constexpr int kSlotsPerDeck = 4;
  static constexpr int kSlots = kDecks * kSlotsPerDeck;

  HyperFXControl(Node* parent, EngineListener* listener, StateMap* stateMap);
  ~HyperFXControl() override;

  void stateChanged(Property* property) override;

private:
  /// What the touch does to a slot, by its effect.
  enum EffectClass : int {
    kNone = -1,       // nothing
    kKnobAndMix = 0,  // the two knobs drive the slot's knob and mix
    kFilter = 1,      // the mix opens fully; the parameter knob drives the slot's knob
    kButton = 2,      // the effect's button is pressed
    kOpensMix = 3,    // as kFilter
  };
  static EffectClass _classOf(const Property* effect);
  void _touch(bool held);

  ilx::RefPtr<Property> _param, _mix, _target, _touchState;
  std::array<ilx::RefPtr<Property>, kSlots> _slotKnob, _slotMix, _slotEffect, _slotButtonShift, _slotEnable;
  std::array<EffectClass, kSlots> _effectClass;
  int _targetSlot = -1;  // deck * 4 + slot of the chosen target, -1 none
  // The touch, with the slot and class it was pressed on.
  bool _touchHeld = false;
  int _touchedSlot = -1;
  EffectClass _touchedClass = kNone;
  bool _enabledByTouch = false;
  float _savedMix = 0.0f;
  float _savedKnob = 0.0f;
};
