#pragma once
// The master node on a recording Device and Sequencer: a state map with the engine root, the states
// of other nodes that the master observes (created as their owners would: each deck's pre-fader
// listening, control input, phase and steal action, the exclusive-cue preference, the controller
// devices' deck switches and MIDI clock inputs), a facade bound to a FakeDevice, a FakeSequencer,
// the engine timer and a scripted tap-tempo object. The Device arrives with start(), as in the
// engine's start-up.

#include <QString>
#include <string>

#include "common/state/StateDeSerializer.h"
#include "common/state/StateTestSupport.h"
#include "common/state/translators/MeterTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controls/ControlStates.h"
#include "engine/controls/MasterControl.h"
#include "engine/core/EngineListener.h"
#include "engine/core/VelkTimer.h"
#include "engine/facade/EngineWrapper.h"
#include "engine/nodes/ControlValues.h"
#include "fakes/FakeDevice.h"
#include "fakes/FakeSequencer.h"
#include "fakes/FakeTempoTap.h"

struct MasterTreeOptions {
  bool standalone = true;
  bool deckSwitches = true;  // the controller devices' node exists (its deck switches and clock inputs)
  bool start = true;
  QString stateFile;  // a stored engine state read while the node is built
};

struct MasterTree {
  explicit MasterTree(MasterTreeOptions options = {}) {
    listener->setEngineWrapper(wrapper.get());
    for (int deck = 0; deck < 4; ++deck) {
      const std::string prefix = "/Engine/Deck" + std::to_string(deck + 1);
      own(prefix + "/Mixer/PFL", TwoStateTranslator::createInitialState(false, false, "Off", "On"));
      own(prefix + "/Deck/TimecodeChannel",
          StringListTranslator::createInitialState(
              deck, deck, {"Control Input 1", "Control Input 2", "Control Input 3", "Control Input 4"}));
      own(prefix + "/Deck/DeckOwnsTimeCodeChannel",
          ActionTriggerTranslator::createInitialState(false, false, "Idle", "Action"));
      own(prefix + "/Deck/StealExternalControl",
          ActionTriggerTranslator::createInitialState(false, false, "Off", "On"));
      own(prefix + "/Deck/Phase", NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 4.0f, 0.0f, "%.2f"));
    }
    own("/Engine/Preferences/CueExclusive", TwoStateTranslator::createInitialState(false, false, "Off", "On"));
    if (options.deckSwitches) {
      const QStringList decks = {"Deck A", "Deck B", "Deck C", "Deck D"};
      own("/Engine/ControllerDevicesControl/DeckSwitchLeft", StringListTranslator::createInitialState(0, 0, decks));
      own("/Engine/ControllerDevicesControl/DeckSwitchRight", StringListTranslator::createInitialState(1, 1, decks));
      own("/Engine/ControllerDevicesControl/MCInDevices",
          StringListTranslator::createInitialState(0, 0, {"None", "Clock In 1", "Clock In 2"}));
    }
    ilx::RefPtr<StateDeSerializer> reader(
        options.stateFile.isEmpty() ? nullptr : new StateDeSerializer(options.stateFile, map.map.get(), ""));
    master = new MasterControl(root.get(), listener.get(), map.map.get(), timer.get(), options.standalone);
    root->addChildWithValue(master.get(), "Node");
    map->setDeSerializer(nullptr);
    auto tap = std::make_unique<FakeTempoTap>();
    tempoTap = tap.get();
    master->setTempoTap(std::move(tap));
    wrapper->setSequencer(sequencer.get());
    if (options.start)
      start();
  }

  /// As the engine's start-up: the Device comes after the nodes, then every state is notified.
  void start() {
    wrapper->setDevice(device.get());
    map->notifyAllProperties();
    device->log.clear();
    sequencer->log.clear();
  }

  Property* state(const std::string& name) { return map->getProperty("/Engine/Master/" + name); }
  Property* deckState(int deck, const std::string& rest) {
    return map->getProperty("/Engine/Deck" + std::to_string(deck + 1) + rest);
  }
  bool on(const std::string& name) { return Velk::switchState(state(name)); }
  void set(const std::string& name, bool value) { Velk::setSwitch(state(name), value); }
  void press(const std::string& name) {
    set(name, true);
    set(name, false);
  }
  float value(const std::string& name) { return Velk::controllerValue(state(name)); }
  void setValue(const std::string& name, float value) { Velk::setControllerValue(state(name), value); }
  float unnormalized(const std::string& name) { return Velk::unnormalizedValue(state(name)); }
  QString text(const std::string& name) { return Velk::textOf(state(name)); }
  void select(const std::string& name, int index) { Velk::setSelectedEntry(state(name), index); }
  bool editable(const std::string& name) { return Velk::isEditable(state(name)); }
  bool pfl(int deck) { return Velk::switchState(deckState(deck, "/Mixer/PFL")); }
  float meter(const std::string& name) {
    ilx::RefPtr<MeterTranslator> meter = state(name)->translatorAs<MeterTranslator>();
    return meter ? meter->value() : -1.0f;
  }
  /// A state another node owns, created here as it would.
  void own(const std::string& path, const State& initial) { map->createProperty(path, initial, true); }
  /// The Device's calls of one operation, as lines.
  std::vector<std::string> deviceCalls(const std::string& name) { return device->log.starting("device." + name); }

  MapWithFactory map{nullptr};
  ilx::RefPtr<VelkNode> root{new VelkNode(nullptr, "Engine", map.map.get(), nullptr)};
  ilx::RefPtr<EngineListener> listener{new EngineListener(map.map.get())};
  ilx::RefPtr<EngineWrapper> wrapper{new EngineWrapper(0)};
  ilx::RefPtr<FakeDevice> device{new FakeDevice};
  ilx::RefPtr<FakeSequencer> sequencer{new FakeSequencer};
  ilx::RefPtr<VelkTimer> timer{new VelkTimer(map.map.get())};
  ilx::RefPtr<MasterControl> master;
  FakeTempoTap* tempoTap = nullptr;
};
