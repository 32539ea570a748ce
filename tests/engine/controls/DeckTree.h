#pragma once
// The engine's deck nodes on a recording Device: a state map with the engine root, one deck node per
// deck with its DeckControl (and so its PlayCueControl and LoopControl), a facade bound to a
// FakeDevice whose four FakeSignalPaths note every deck call ("deck0" to "deck3"), and the engine
// timer, whose tick the test runs. A stored engine state file can be read while the nodes are built.

#include <QString>
#include <string>
#include <vector>

#include "common/state/StateDeSerializer.h"
#include "common/state/StateTestSupport.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controls/ControlStates.h"
#include "engine/controls/DeckControl.h"
#include "engine/core/EngineListener.h"
#include "engine/core/NumberedName.h"
#include "engine/core/VelkTimer.h"
#include "engine/facade/EngineWrapper.h"
#include "engine/nodes/ControlValues.h"
#include "fakes/FakeDevice.h"
#include "tests/engine/controls/DeckCalls.h"

struct DeckTree {
  explicit DeckTree(int decks = 4, const QString& stateFile = QString()) {
    listener->setEngineWrapper(wrapper.get());
    ilx::RefPtr<StateDeSerializer> reader(stateFile.isEmpty() ? nullptr
                                                              : new StateDeSerializer(stateFile, map.map.get(), ""));
    for (int deck = 0; deck < decks; ++deck) {
      ilx::RefPtr<VelkNode> deckNode(
          new VelkNode(root.get(), numberedName("Deck", deck), map.map.get(), listener.get()));
      root->addChildWithValue(deckNode.get(), "Node");
      ilx::RefPtr<DeckControl> control(
          new DeckControl(deckNode.get(), deck, listener.get(), map.map.get(), timer.get()));
      deckNode->addChildWithValue(control.get(), "Node");
      controls.push_back(control);
    }
    map->setDeSerializer(nullptr);
    // As the engine's start-up: the Device comes after the nodes, then every state is notified.
    wrapper->setDevice(device.get());
    map->notifyAllProperties();
    device->log.clear();  // what the start-up's notification did is not a test's concern
  }

  Property* state(int deck, const char* name) {
    return map->getProperty("/Engine/Deck" + std::to_string(deck + 1) + "/Deck/" + name);
  }
  QString text(int deck, const char* name) { return Velk::textOf(state(deck, name)); }
  bool on(int deck, const char* name) { return Velk::switchState(state(deck, name)); }
  void set(int deck, const char* name, bool value) { Velk::setSwitch(state(deck, name), value); }
  void press(int deck, const char* name) {
    set(deck, name, true);
    set(deck, name, false);
  }
  void setText(int deck, const char* name, const QString& value) { Velk::setText(state(deck, name), value); }
  float value(int deck, const char* name) { return Velk::unnormalizedValue(state(deck, name)); }
  /// A state other nodes own, created here as they would.
  void own(const std::string& path, const State& initial) { map->createProperty(path, initial, true); }
  /// The deck's calls as lines, leaving out the operation named skip.
  std::vector<std::string> deckCalls(int deck, const std::string& skip = std::string()) {
    return callsOfDeck(device->log, deck, skip);
  }

  MapWithFactory map{nullptr};
  ilx::RefPtr<VelkNode> root{new VelkNode(nullptr, "Engine", map.map.get(), nullptr)};
  ilx::RefPtr<EngineListener> listener{new EngineListener(map.map.get())};
  ilx::RefPtr<EngineWrapper> wrapper{new EngineWrapper(0)};
  ilx::RefPtr<FakeDevice> device{new FakeDevice};
  ilx::RefPtr<VelkTimer> timer{new VelkTimer(map.map.get())};
  std::vector<ilx::RefPtr<DeckControl>> controls;
};
