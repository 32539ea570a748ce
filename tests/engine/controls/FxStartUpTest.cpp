// The effect nodes at the engine's start-up: the program's factory puts the configured number of
// slots under each deck's rack, and a stored engine state brings back each slot's effect and
// settings (the effect first, without its profile) while the one-shot and transient states start
// afresh.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>

#include "common/state/files/StateSerializer.h"
#include "common/state/translators/ChildListTranslator.h"
#include "engine/device/VelkComponentFactory.h"
#include "tests/engine/controls/FxTree.h"

namespace {

// Checks two halves of the start-up: which nodes the program's factory builds under each deck, and
// what a new tree takes over from a state file written by an earlier one. The second test fills
// one FxTree, serialises its map and lets it go, then builds another from the file. States are
// restored while the nodes are built, but the racks hear of them only when start() sets the Device
// and notifies every state. The helper gives an empty list where a node has no child list.
QStringList childrenOf(StateMap* map, const std::string& path) {
  ilx::RefPtr<ChildListTranslator> list = map->getProperty(path + "/children")->childListTranslator();
  return list ? list->children() : QStringList();
}

TEST(FxStartUp, TheProgramsFactoryPutsTheConfiguredSlotsAndTheVstNodeUnderEachDecksRack) {
  MapWithFactory map{nullptr};
  ilx::RefPtr<VelkNode> root{new VelkNode(nullptr, "Engine", map.map.get(), nullptr)};
  ilx::RefPtr<EngineListener> listener{new EngineListener(map.map.get())};
  ilx::RefPtr<VelkTimer> timer{new VelkTimer(map.map.get())};
  VelkComponentFactory factory;
  for (int deck = 0; deck < 4; ++deck) {
    ilx::RefPtr<VelkNode> deckNode(new VelkNode(root.get(), numberedName("Deck", deck), map.map.get(), listener.get()));
    root->addChildWithValue(deckNode.get(), "Node");
    // Two slots are asked for, not FxTree's four, so the list below shows that the number is
    // obeyed: FX1 and FX2, no FX3.
    factory.createDeckControls(nullptr, deckNode.get(), deck, 2, listener.get(), map.map.get(), timer.get());
  }
  // State paths count decks from 1, while the factory was given 0 to 3.
  for (int deck = 1; deck <= 4; ++deck) {
    const std::string mixer = "/Engine/Deck" + std::to_string(deck) + "/Mixer";
    EXPECT_TRUE(childrenOf(map.map.get(), mixer).contains("FXRack")) << deck;
    EXPECT_EQ(childrenOf(map.map.get(), mixer + "/FXRack"),
              (QStringList{"Load", "Save", "BypassFX", "FX1", "FX2", "VstEffect"}))
        << deck;
    EXPECT_NE(map->findProperty(mixer + "/FXRack/FX2/Effect"), nullptr) << deck;
    EXPECT_NE(map->findProperty(mixer + "/FXRack/VstEffect/LastUsedEffectPath"), nullptr) << deck;
  }
}

TEST(FxStartUp, AStoredStateRestoresTheSlotsAndResetsTheOneShotStates) {
  QTemporaryDir folder;
  const QString stateFile = folder.filePath("Engine.xml");
  {
    FxTree before;
    Velk::setText(before.effectsPath(), folder.path());
    before.choose(1, 0, "Dual-Filter");
    Velk::setControllerValue(before.slot(1, 0, "Mix"), 0.3f);
    Velk::setControllerValue(before.slot(1, 0, "ParamKnob"), 0.8f);
    Velk::setSwitch(before.slot(1, 0, "SendMode"), true);
    before.choose(1, 1, "Repeat");
    // Repeat's profile leaves it switched off, so finding it on after the restore shows that the
    // stored value won.
    Velk::setSwitch(before.slot(1, 1, "Enable"), true);
    Velk::setSwitch(before.rack(1, "BypassFX"), true);
    // No such file exists, so the load is refused and the text stays to be stored; a usable preset
    // would have emptied "Load" before the write.
    Velk::setText(before.rack(1, "Load"), "nothing.efx");
    // Without the ".efx" ending the name is refused and stays, so the file holds a text that the
    // restart has to drop.
    Velk::setText(before.rack(1, "Save"), "nothing");
    Velk::setSelectedEntry(before.hyperState("HyperFXControlFX"), 5);
    StateSerializer serializer(before.map.map.get());
    ASSERT_TRUE(serializer.write(stateFile, "/Engine/"));
  }

  FxTree after(4, false, stateFile);
  // Keeps the log, because the calls made by this first notification are what the checks at the
  // end read.
  after.start(true);
  EXPECT_EQ(Velk::selectedText(after.slot(1, 0, "Effect")), "Dual-Filter");
  EXPECT_FLOAT_EQ(Velk::controllerValue(after.slot(1, 0, "Mix")), 0.3f);
  EXPECT_FLOAT_EQ(Velk::controllerValue(after.slot(1, 0, "ParamKnob")), 0.8f) << "no profile (its knob is 0.5)";
  EXPECT_TRUE(Velk::switchState(after.slot(1, 0, "SendMode")));
  EXPECT_TRUE(Velk::switchState(after.slot(1, 1, "Enable"))) << "no profile (Repeat starts off)";
  EXPECT_EQ(Velk::textOf(after.rack(1, "Load")), "");
  EXPECT_EQ(Velk::textOf(after.rack(1, "Save")), "");
  // Stored as on, yet off after a restart, unlike a preset, whose bypass is taken over on loading.
  EXPECT_FALSE(Velk::switchState(after.rack(1, "BypassFX")));
  EXPECT_EQ(Velk::selectedEntry(after.hyperState("HyperFXControlFX")), 0);

  const std::vector<std::string> calls = after.rackCalls(1);
  const auto at = [&](const std::string& line) {
    return static_cast<size_t>(std::find(calls.begin(), calls.end(), line) - calls.begin());
  };
  // Must be found before the order is checked: a missing line gets the index calls.size(), which
  // is not less than the size.
  ASSERT_LT(at("rack1.setEffect 0 Dual-Filter"), calls.size());
  // 0.3f is not exactly 0.3; written with nine significant digits it reads 0.300000012, and 0.8f
  // likewise reads 0.800000012.
  EXPECT_LT(at("rack1.setEffect 0 Dual-Filter"), at("rack1.setEffectMix 0 0.300000012"));
  EXPECT_LT(at("rack1.setEffect 0 Dual-Filter"), at("rack1.setEffectKnob 0 0 0.800000012"));
  EXPECT_LT(at("rack1.setEffect 0 Dual-Filter"), at("rack1.setEffectSendMode 0 1"));
  EXPECT_LT(at("rack1.setEffectKnob 0 0 0.800000012"), calls.size());
  EXPECT_LT(at("rack1.setEffectEnabled 1 1"), calls.size());
}

}  // namespace
