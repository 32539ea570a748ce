#pragma once
// What the controller assignment tests share: a real state map with real translators (its pipe
// leads nowhere), the control states, deck switches and targets that other nodes publish, a device
// that records what its assignments ask of it and of the operator, and shortcuts to an
// assignment's record.

#include <QString>
#include <QStringList>
#include <memory>
#include <string>

#include "common/state/StateMap.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/translators/MIDIInputAssignmentTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controllers/MIDIInputAssignment.h"
#include "fakes/RecordingControllerDevice.h"

struct ControllerMap {
  ControllerMap() {
    controlState("Shift", {"Released", "Pressed"});
    controlState("Alt", {"Released", "Pressed"});
    for (const char* side : {"Left", "Right"})
      property(std::string("/Engine/ControllerDevicesControl/DeckSwitch") + side)
          ->setState(StringListTranslator::createInitialState(side[0] == 'L' ? 0 : 1, 0,
                                                              {"Deck 1", "Deck 2", "Deck 3", "Deck 4"}),
                     true);
  }

  Property* property(const std::string& path) { return map->getProperty(path); }
  void controlState(const char* name, const QStringList& entries, int index = 0) {
    property(std::string("/Engine/ControlStates/") + name)
        ->setState(StringListTranslator::createInitialState(index, 0, entries), true);
  }
  /// Selects entry index of a control state ("Shift", "Alt", ...).
  void select(const char* name, int index) {
    property(std::string("/Engine/ControlStates/") + name)->translatorAs<StringListTranslator>()->setIndex(index);
  }
  /// Selects deck index (0 to 3) on the left or right deck switch.
  void switchDeck(const char* side, int index) {
    property(std::string("/Engine/ControllerDevicesControl/DeckSwitch") + side)
        ->translatorAs<StringListTranslator>()
        ->setIndex(index);
  }
  /// A continuous target 0 to 1 holding value, with default dflt.
  Property* continuous(const std::string& path, float value, float dflt = 0.5f) {
    Property* target = property(path);
    target->setState(NormalizedFloatTranslator::createInitialState(value, dflt, 0.0f, 1.0f, 0.0f, "%.2f"), true);
    return target;
  }
  /// A two-state target (which keeps a learned expression).
  Property* twoState(const std::string& path, bool on = false) {
    Property* target = property(path);
    target->setState(TwoStateTranslator::createInitialState(on, false, "Off", "On"), true);
    return target;
  }
  static float valueOf(Property* property) {
    return dynamic_cast<ExternalControllerTranslator*>(property->translator().get())->value();
  }

  ilx::RefPtr<TranslatorFactory> factory{new TranslatorFactory};
  ilx::RefPtr<StateMap> map{new StateMap(factory.get(), nullptr)};
};

/// A MIDI input assignment of device 2 with its record at hand.
struct MidiAssignmentFixture : ControllerMap {
  explicit MidiAssignmentFixture(VelkTimer* timer = nullptr)
      : device(2, "USB Panel Two", map.get(), assignmentOperator.get()),
        assignment(std::make_unique<MIDIInputAssignment>(2, 17, device.name(), map.get(), &device, timer)) {}

  ilx::RefPtr<MIDIInputAssignmentTranslator> record() {
    return property("/Engine/Device2/Assignment17")->translatorAs<MIDIInputAssignmentTranslator>();
  }
  /// A control change assignment on channel 1, controller 7, of the given controller type,
  /// driving path.
  void controlChange(int controllerType, const char* path) {
    record()->setMsgType(MIDIInputAssignmentTranslator::ControlChange);
    record()->setMsgChannel(1);
    record()->setMsgIndex(7);
    record()->setControllerType(controllerType);
    record()->setSoftTakeOver(false);
    record()->setPath(path);
  }

  ilx::RefPtr<RecordingAssignmentOperator> assignmentOperator{new RecordingAssignmentOperator};
  RecordingControllerDevice device;
  std::unique_ptr<MIDIInputAssignment> assignment;
};
