// The engine side of the music browser: its properties after start-up, what the engine state file
// gives back, and the engine's ownership of "Busy" across the link to the panel.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "common/state/StateDeSerializer.h"
#include "common/state/StateTestSupport.h"
#include "common/state/files/StateSerializer.h"
#include "common/state/translators/ByteArrayTranslator.h"
#include "common/state/translators/ChildListTranslator.h"
#include "common/state/translators/IntegerTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/core/SimpleFilter.h"
#include "engine/nodes/BrowserControl.h"
#include "fakes/LoopbackPipe.h"

namespace {

// Builds the browser node under a bare engine root in a fresh property map and checks it through
// its property paths. The start-up tests use a map without a writer; the state file test saves one
// tree and builds a second map from that file. The last test joins two maps with a pair of pipes
// and reads the frames between them. There messageType takes the message kind from the second
// 32-bit word of a frame, in the machine's byte order, so a frame must hold at least eight bytes.
int messageType(const QByteArray& frame) {
  return *reinterpret_cast<const int32_t*>(frame.constData() + 4);
}

/// The engine's tree with its browser node, in a map that may be linked to a panel.
struct EngineTree {
  // A null writer leaves the map unlinked. The browser gets the root as its parent when it is
  // built, and is then also added to the root as a child.
  explicit EngineTree(PipeWriterInterface* writer) : map(writer) {
    root = new VelkNode(nullptr, "Engine", map.map.get(), nullptr);
    browser = new BrowserControl(root.get(), map.map.get());
    root->addChildWithValue(browser.get(), "Node");
  }
  Property* property(const char* name) { return map->getProperty(std::string("/Engine/Browser/") + name); }

  // Declared first, so it is built before the nodes that use it and destroyed after the references
  // to them are released.
  MapWithFactory map;
  ilx::RefPtr<VelkNode> root;
  ilx::RefPtr<BrowserControl> browser;
};

}  // namespace

TEST(BrowserControl, StartsInTheLocationViewWithEverythingOff) {
  EngineTree engine(nullptr);
  EXPECT_EQ(engine.property("CurrentView")->translator()->string(), "Location");
  for (const char* name :
       {"BrowserAnalyzeCancel", "BrowserAddingProgressVisible", "BrowserAddingCancel", "Enter", "MoveToNextItem",
        "Delete", "SwitchToSnapshots", "SnapshotsPageVisible", "TrackPreviewState", "ResetSearch"}) {
    ilx::RefPtr<TwoStateTranslator> control = engine.property(name)->translatorAs<TwoStateTranslator>();
    ASSERT_TRUE(control) << name;
    EXPECT_FALSE(control->state()) << name;
  }
  EXPECT_EQ(engine.property("ResetSearch")->translatorAs<TwoStateTranslator>()->entries(),
            (QStringList{"Off", "ResetSearch"}));
  EXPECT_EQ(engine.property("CurrentItemShift")->state().type(), StateType::DeltaAction);
  EXPECT_EQ(engine.property("Busy")->translatorAs<IntegerTranslator>()->value(), 0);
  EXPECT_EQ(engine.property("Busy")->localFilterCount(), 1);

  // Progress, terms and "Busy" are not saved; the rest is, in creation order.
  const QStringList listed = engine.property("children")->childListTranslator()->children();
  EXPECT_EQ(listed.size(), 30);
  EXPECT_EQ(listed.first(), "BrowserAnalyzeCancel");
  EXPECT_EQ(listed.last(), "ResetSearch");
  for (const char* unlisted :
       {"BrowserAnalyzeProgress", "BrowserAddingProgressInfo", "SearchTerm", "IgnoreTerm", "Busy"})
    EXPECT_FALSE(listed.contains(unlisted)) << unlisted;
  // EngineTree builds no deck node, yet the map must know this deck path once the browser exists.
  EXPECT_TRUE(engine.map->hasProperty("/Engine/Deck4/Deck/LoadTrackToDeck"));
}

TEST(BrowserControl, ProgressShowsWholePercent) {
  EngineTree engine(nullptr);
  ilx::RefPtr<NormalizedFloatTranslator> progress =
      engine.property("BrowserAnalyzeProgress")->translatorAs<NormalizedFloatTranslator>();
  ASSERT_TRUE(progress);
  progress->setUnnormalized(42.0f);
  EXPECT_EQ(progress->string(), "42 %");
}

TEST(BrowserControl, TheStateFileGivesBackLayoutButNotTheView) {
  QTemporaryDir temp;
  const QString file = temp.filePath("EngineState.xml");
  {
    EngineTree first(nullptr);
    // The length is given because the third byte is zero; without it the array would end after two
    // bytes.
    first.property("HeaderState")->translatorAs<ByteArrayTranslator>()->setBytearray(QByteArray("\x01\x02\x00\x7f", 4));
    first.property("LastCurrentLocationItem")->stringTranslator()->setString("Crates/House");
    first.property("CurrentView")->translatorAs<StringListTranslator>()->setIndex(3);
    first.property("SnapshotsPageVisible")->translatorAs<TwoStateTranslator>()->setState(true);
    ASSERT_TRUE(StateSerializer(first.map.map.get()).write(file, "/Engine/"));
  }
  MapWithFactory map(nullptr);
  // The reader has to be in place before the nodes are built, because the browser's properties
  // pick up their stored values as they are created.
  ilx::RefPtr<StateDeSerializer> reader(new StateDeSerializer(file, map.map.get(), ""));
  ASSERT_TRUE(reader->isValid());
  ilx::RefPtr<VelkNode> root(new VelkNode(nullptr, "Engine", map.map.get(), nullptr));
  ilx::RefPtr<BrowserControl> browser(new BrowserControl(root.get(), map.map.get()));
  EXPECT_EQ(map->getProperty("/Engine/Browser/HeaderState")->translatorAs<ByteArrayTranslator>()->bytearray(),
            QByteArray("\x01\x02\x00\x7f", 4));
  EXPECT_EQ(textOf(map->getProperty("/Engine/Browser/LastCurrentLocationItem")), "Crates/House");
  EXPECT_EQ(map->getProperty("/Engine/Browser/CurrentView")->translator()->string(), "Location");
  EXPECT_FALSE(map->getProperty("/Engine/Browser/SnapshotsPageVisible")->translatorAs<TwoStateTranslator>()->state());
  // The map and its reader hold each other, so the map must let go of the reader or neither is
  // freed.
  map->setDeSerializer(nullptr);
}

TEST(BrowserControl, BusyChangedInThePanelTravelsAsASetAndComesBackAsTheState) {
  LoopbackPipe toPanel, toEngine;
  EngineTree engine(&toPanel);
  MapWithFactory panel(&toEngine);
  auto pump = [&] {
    // One delivery can cause an answer in the other direction, so both pipes are pumped until a
    // round delivers nothing. The limit of ten rounds ends the loop if the two sides keep
    // answering each other.
    for (int round = 0; round < 10; ++round)
      if (toPanel.pump(*panel.map) + toEngine.pump(*engine.map.map) == 0)
        return;
  };
  Property* onPanel = panel->getProperty("/Engine/Browser/Busy");
  pump();
  ASSERT_EQ(onPanel->remoteFilterCount(), 1);
  ASSERT_TRUE(onPanel->translatorAs<IntegerTranslator>());

  // Frames stay listed after delivery, so the list is cleared to make the next set its first
  // entry.
  toEngine.frames.clear();
  onPanel->translatorAs<IntegerTranslator>()->setValue(3);
  EXPECT_EQ(onPanel->translatorAs<IntegerTranslator>()->value(), 0);  // waits for the engine's answer
  ASSERT_EQ(toEngine.frames.size(), 1);
  EXPECT_EQ(messageType(toEngine.frames[0]), 1);

  toPanel.frames.clear();
  pump();
  ASSERT_FALSE(toPanel.frames.isEmpty());
  // Kind 1 carried the requested value 3 to the engine; kind 4 brings the engine's state back, and
  // that turns the panel's 0 into 3.
  EXPECT_EQ(messageType(toPanel.frames[0]), 4);
  EXPECT_EQ(engine.property("Busy")->translatorAs<IntegerTranslator>()->value(), 3);
  EXPECT_EQ(onPanel->translatorAs<IntegerTranslator>()->value(), 3);
}
