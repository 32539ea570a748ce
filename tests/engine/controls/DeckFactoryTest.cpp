// The program's factory builds a deck's nodes in their order: the deck node, whose parts (speed,
// scratch wheel, play and cue, quick cue, then loop, last) create their states before the deck
// node's own, then the mixer node.
#include <gtest/gtest.h>

#include <QStringList>

#include "common/state/StateTestSupport.h"
#include "common/state/translators/ChildListTranslator.h"
#include "engine/core/EngineListener.h"
#include "engine/core/NumberedName.h"
#include "engine/core/VelkNode.h"
#include "engine/core/VelkTimer.h"
#include "engine/device/VelkComponentFactory.h"
#include "engine/facade/EngineWrapper.h"

namespace {

QStringList listed(StateMap* map, const std::string& path) {
  Property* children = map->getProperty(path + "/children");
  ilx::RefPtr<ChildListTranslator> list = children ? children->childListTranslator() : nullptr;
  return list ? list->children() : QStringList();
}

TEST(DeckFactory, TheDeckNodeWithItsPartsComesFirstFromSpeedToLoopThenTheMixer) {
  MapWithFactory map{nullptr};
  ilx::RefPtr<VelkNode> root(new VelkNode(nullptr, "Engine", map.map.get(), nullptr));
  ilx::RefPtr<EngineListener> listener(new EngineListener(map.map.get()));
  ilx::RefPtr<EngineWrapper> wrapper(new EngineWrapper(0));
  listener->setEngineWrapper(wrapper.get());
  ilx::RefPtr<VelkTimer> timer(new VelkTimer(map.map.get()));
  ilx::RefPtr<VelkNode> deckNode(new VelkNode(root.get(), numberedName("Deck", 1), map.map.get(), listener.get()));
  root->addChildWithValue(deckNode.get(), "Node");

  VelkComponentFactory factory;
  factory.createDeckControls(nullptr, deckNode.get(), 1, 4, listener.get(), map.map.get(), timer.get());

  EXPECT_EQ(listed(map.map.get(), "/Engine/Deck2"), (QStringList{"Deck", "Mixer"}));
  // The states each part keeps in the engine state file, in the order they were created.
  const QStringList speed = {"Speed", "SpeedRange", "CurrentBPM", "TempoMultiplier", "FlattenTempo"};
  const QStringList wheel = {"ExternalPlatterSpeed", "ExternalPlatterPhaseMove", "Reverse", "ExternalPlatterControlled",
                             "ControlMode"};
  const QStringList playCue = {
      "Play", "RelativeMode", "Sync", "DeckIsMaster", "Phase", "OnBeat", "RelativeSpeedMode", "SetDeckToSyncMaster"};
  const QStringList loop = {"Loop", "CurrentLoopFactor1", "CurrentLoopFactor2", "CurrentLoopFactor4",
                            "CurrentLoopFactor8"};
  const QStringList deck = listed(map.map.get(), "/Engine/Deck2/Deck");
  QStringList parts = speed + wheel + playCue + loop;
  ASSERT_GT(deck.size(), parts.size());
  EXPECT_EQ(deck.mid(0, parts.size()), parts) << "the quick cues keep nothing in the state file";
  EXPECT_TRUE(map->hasProperty("/Engine/Deck2/Deck/JumpToQuickCue5"));
  EXPECT_TRUE(map->hasProperty("/Engine/Deck2/Deck/ResetQuickCues"));
  EXPECT_EQ(deck.at(parts.size()), "TrackName") << "the deck node's own states come after";
}

}  // namespace
