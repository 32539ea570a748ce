#pragma once
// The mixer nodes of the decks on a recording Device: a state map with the engine root, the master
// and preference states the mixer observes (created as their owners would), one deck node per deck
// with its MixerControl, and a facade bound to a FakeDevice whose four FakeSignalPaths note every
// channel call ("deck0" to "deck3"). The Device arrives with start(), as in the engine's start-up.

#include <string>
#include <vector>

#include "common/state/StateTestSupport.h"
#include "common/state/translators/MeterTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controls/ControlStates.h"
#include "engine/controls/MixerControl.h"
#include "engine/core/EngineListener.h"
#include "engine/core/NumberedName.h"
#include "engine/facade/EngineWrapper.h"
#include "engine/nodes/ControlValues.h"
#include "fakes/FakeDevice.h"
#include "tests/engine/controls/DeckCalls.h"

struct MixerTree {
  explicit MixerTree(bool startNow = true) {
    listener->setEngineWrapper(wrapper.get());
    map->createProperty("/Engine/Master/MeterMode",
                        TwoStateTranslator::createInitialState(false, false, "Deck Volume", "Master Volume"), true);
    map->createProperty("/Engine/Preferences/EffectsMode",
                        TwoStateTranslator::createInitialState(false, false, "Default", "Chain"), true);
    map->createProperty(
        "/Engine/Preferences/AutoGain",
        StringListTranslator::createInitialState(0, 0, {"Off", "-1", "-2", "-3", "-4", "-5", "-6", "-7", "-8"}), true);
    for (int deck = 0; deck < 4; ++deck) {
      ilx::RefPtr<VelkNode> deckNode(
          new VelkNode(root.get(), numberedName("Deck", deck), map.map.get(), listener.get()));
      root->addChildWithValue(deckNode.get(), "Node");
      ilx::RefPtr<MixerControl> mixer(new MixerControl(deckNode.get(), deck, listener.get(), map.map.get()));
      deckNode->addChildWithValue(mixer.get(), "Node");
      mixers.push_back(mixer);
    }
    if (startNow)
      start();
  }

  /// As the engine's start-up: the Device comes after the nodes, then every state is notified.
  void start() {
    wrapper->setDevice(device.get());
    map->notifyAllProperties();
  }

  Property* state(int deck, const char* name) {
    return map->getProperty("/Engine/Deck" + std::to_string(deck + 1) + "/Mixer/" + name);
  }
  Property* master(const char* path) { return map->getProperty(path); }
  float meter(int deck, const char* name) {
    ilx::RefPtr<MeterTranslator> meter = state(deck, name)->translatorAs<MeterTranslator>();
    return meter ? meter->value() : -1.0f;
  }
  std::vector<std::string> deckCalls(int deck) { return callsOfDeck(device->log, deck); }

  MapWithFactory map{nullptr};
  ilx::RefPtr<VelkNode> root{new VelkNode(nullptr, "Engine", map.map.get(), nullptr)};
  ilx::RefPtr<EngineListener> listener{new EngineListener(map.map.get())};
  ilx::RefPtr<EngineWrapper> wrapper{new EngineWrapper(0)};
  ilx::RefPtr<FakeDevice> device{new FakeDevice};
  std::vector<ilx::RefPtr<MixerControl>> mixers;
};
