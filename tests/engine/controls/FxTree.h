#pragma once
// The effect nodes of the four decks on real signal paths: a state map with the engine root, the
// locations and preference states the nodes observe (created as their owners would), per deck a
// deck node with its MixerControl, FxRackControl and the FxControl slots, and the HyperFXControl.
// The facade is bound to a FakeDevice whose signal paths are real SignalPaths on the doubles of
// FakeSignalPathParts, so every rack setting lands in the Device's CallLog as "rack0" to "rack3"
// (the equalisers' as "eq"). The slots' tap clock is `clock`, which the test moves. The Device
// arrives with start(), as in the engine's start-up; a stored engine state file can be read while
// the nodes are built.

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "common/state/StateDeSerializer.h"
#include "common/state/StateTestSupport.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controls/ControlStates.h"
#include "engine/controls/FxControl.h"
#include "engine/controls/FxRackControl.h"
#include "engine/controls/HyperFXControl.h"
#include "engine/controls/MixerControl.h"
#include "engine/core/EngineListener.h"
#include "engine/core/NumberedName.h"
#include "engine/core/VelkTimer.h"
#include "engine/facade/EngineWrapper.h"
#include "engine/nodes/ControlValues.h"
#include "engine/signalpath/SignalPath.h"
#include "fakes/FakeDevice.h"
#include "fakes/FakeSignalPathParts.h"
#include "tests/engine/controls/DeckRackNodes.h"

struct FxTree {
  explicit FxTree(int numFx = 4, bool startNow = true, const QString& stateFile = QString()) {
    listener->setEngineWrapper(wrapper.get());
    map->createProperty("/Engine/Locations/EffectsPath", StringTranslator::createInitialState(QByteArray()), true);
    map->createProperty("/Engine/Preferences/EffectsMode",
                        TwoStateTranslator::createInitialState(false, false, "Default", "Chain"), true);
    ilx::RefPtr<StateDeSerializer> reader(stateFile.isEmpty() ? nullptr
                                                              : new StateDeSerializer(stateFile, map.map.get(), ""));
    for (int deck = 0; deck < 4; ++deck) {
      const ilx::RefPtr<FxRackControl> rack = addDeckRack(root.get(), deck, map.map.get(), listener.get());
      racks.push_back(rack);
      for (int place = 0; place < numFx; ++place) {
        ilx::RefPtr<FxControl> slot(new FxControl(rack.get(), deck, place, listener.get(), map.map.get(), timer.get(),
                                                  [this] { return clock; }));
        rack->addChildWithValue(slot.get(), "Node");
        slotNodes.push_back(slot);
      }
    }
    hyper = new HyperFXControl(root.get(), listener.get(), map.map.get());
    root->addChildWithValue(hyper.get(), "Node");
    map->setDeSerializer(nullptr);

    device->paths.clear();
    for (int deck = 0; deck < 4; ++deck)
      device->paths.push_back(
          std::make_shared<SignalPath>(deck, listener.get(), device.get(), nullptr, nullptr, parts));
    if (startNow)
      start();
  }

  /// As the engine's start-up: the Device comes after the nodes, then every state is notified.
  void start(bool keepCalls = false) {
    wrapper->setDevice(device.get());
    map->notifyAllProperties();
    if (!keepCalls)
      device->log.clear();  // what the start-up's notification did is not a test's concern
  }

  Property* rack(int deck, const char* name) {
    return map->getProperty("/Engine/Deck" + std::to_string(deck + 1) + "/Mixer/FXRack/" + name);
  }
  Property* slot(int deck, int place, const char* name) {
    return map->getProperty("/Engine/Deck" + std::to_string(deck + 1) + "/Mixer/FXRack/FX" + std::to_string(place + 1) +
                            "/" + name);
  }
  Property* hyperState(const char* name) { return map->getProperty(std::string("/Engine/HyperFX/") + name); }
  Property* effectsPath() { return map->getProperty("/Engine/Locations/EffectsPath"); }
  FxControl& slotNode(int deck, int place) { return *slotNodes[static_cast<size_t>(deck * numFxPerDeck() + place)]; }
  int numFxPerDeck() const { return static_cast<int>(slotNodes.size()) / 4; }

  /// Selects a slot's effect by its name in "Effect".
  void choose(int deck, int place, const char* effect, int changeKind = 0) {
    ilx::RefPtr<StringListTranslator> list = slot(deck, place, "Effect")->translatorAs<StringListTranslator>();
    const int index = list->indexOf(effect);
    list->setValue(StringListTranslator::valueForIndex(index, slot(deck, place, "Effect")->state()), 0, changeKind);
  }
  /// The rack calls of one deck as lines ("rack2.setEffect 0 Delay").
  std::vector<std::string> rackCalls(int deck) { return device->log.starting("rack" + std::to_string(deck) + "."); }
  /// Every rack call of every deck.
  std::vector<std::string> allRackCalls() { return device->log.starting("rack"); }

  MapWithFactory map{nullptr};
  ilx::RefPtr<VelkNode> root{new VelkNode(nullptr, "Engine", map.map.get(), nullptr)};
  ilx::RefPtr<EngineListener> listener{new EngineListener(map.map.get())};
  ilx::RefPtr<EngineWrapper> wrapper{new EngineWrapper(0)};
  ilx::RefPtr<FakeDevice> device{new FakeDevice};
  std::shared_ptr<FakeSignalPathParts> parts{std::make_shared<FakeSignalPathParts>(device->log)};
  ilx::RefPtr<VelkTimer> timer{new VelkTimer(map.map.get())};
  double clock = 100.0;
  std::vector<ilx::RefPtr<FxRackControl>> racks;
  std::vector<ilx::RefPtr<FxControl>> slotNodes;
  ilx::RefPtr<HyperFXControl> hyper;
};
