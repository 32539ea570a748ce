// A deck's speed part through the real deck node and facade to a recording signal path: the fader,
// its range and neutral lamp, the multiplier, tap and typed tempo, the reset on load, timecode
// control, the stored track tempo, and what the audio thread's speed reports cost.
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <QTemporaryDir>
#include <algorithm>
#include <thread>

#include "common/state/translators/StringTranslator.h"
#include "support/ThreadActivity.h"
#include "tests/engine/controls/DeckTree.h"
#include "tests/engine/controls/EngineClock.h"
#include "tests/engine/controls/MetadataCacheScope.h"
#include "tests/engine/sources/metadata/TagFixtures.h"

namespace {

State twoState(bool on) {
  return TwoStateTranslator::createInitialState(on, on, "Off", "On");
}

// The deck nodes with the states of the master and preference nodes the speed part follows.
struct SpeedTree : DeckTree {
  SpeedTree() : DeckTree(2) {
    own("/Engine/Preferences/ResetSpeedOnFileLoad", TwoStateTranslator::createInitialState(true, true, "No", "Yes"));
    own("/Engine/Master/MasterDeck",
        StringListTranslator::createInitialState(0, 0, {"Deck A", "Deck B", "Deck C", "Deck D", "MBC"}));
    own("/Engine/Master/AnchorEditMode", twoState(false));
    own("/Engine/Master/ChangedMetaDataFile", StringTranslator::createInitialState(QByteArray()));
    // Drops whatever the set-up logged, so that a test can compare deckCalls with an exact list of
    // its own calls.
    device->log.clear();
  }

  /// What the deck's source reports when a file opens (loader thread), then the engine tick.
  void open(int deck, const QString& path = "/music/a.wav") {
    // The report alone is not enough: the tests look at the states only after the tick has applied
    // it. Unlike load, open leaves the call log as it is.
    listener->trackInfoChanged(deck, path.toUtf8().constData(), false, false);
    timer->tick();
  }
  /// A track opened and decoded, playing at 125 BPM.
  void load(int deck, double bpm = 125.0, const QString& path = "/music/a.wav") {
    // The order is that of a real load: opened, decoded, then the first tempo report. No tick
    // follows bpmChanged, so the tests count on its tempo taking effect at once. Clearing the log
    // last also drops calls made before the load.
    open(deck, path);
    listener->trackDecoded(deck);
    timer->tick();
    listener->bpmChanged(deck, bpm, 0, bpm);
    device->log.clear();
  }
  void select(int deck, const char* name, int index) { Velk::setSelectedEntry(state(deck, name), index); }
  // Takes the position, not the percentage: with the range of -8 to 8 %, 0.75 means 0.75 * 16 - 8
  // = +4 % and 0.25 means -4 %.
  void fader(int deck, float normalized) { Velk::setControllerValue(state(deck, "Speed"), normalized); }
  /// The deck's last call of an operation; an empty call when it made none.
  Call last(int deck, const char* name) { return device->log.last("deck" + std::to_string(deck) + "." + name); }
};

TEST(SpeedControl, TheNeutralLampLightsOnlyAtZeroPercent) {
  SpeedTree tree;
  // States as the panel or a state file sends them, unrounded by the fader's step.
  const struct {
    float normalized;
    bool neutral;
  } cases[] = {{0.5f, true}, {0.5001f, false}, {0.499f, false}, {0.4995f, true}, {0.75f, false}};
  // The lit band is not centred on zero: 0.4995 is -0.008 % and lights the lamp, 0.499 is -0.016 %
  // and does not, yet 0.5001 is only +0.0016 % and does not either. A plain tolerance around zero
  // cannot meet all five cases.
  for (const auto& c : cases) {
    tree.state(0, "Speed")
        ->setState(NormalizedFloatTranslator::createInitialState(c.normalized, 0.5f, -8.0f, 8.0f, 0.01f, "%.2f %%"),
                   false);
    EXPECT_EQ(tree.on(0, "SpeedNeutral"), c.neutral) << c.normalized;
  }
}

TEST(SpeedControl, TheFaderSetsTheDecksSpeedAndThePlattersMotor) {
  SpeedTree tree;
  tree.fader(0, 0.75f);  // +4 %
  EXPECT_EQ(tree.deckCalls(0), (std::vector<std::string>{"deck0.setSpeed 1.04 1 0"}));
  EXPECT_NEAR(Velk::controllerValue(tree.state(0, "SpeedState")), 0.75f, 1e-6);
  // The motor state carries half the speed factor: 1.04 / 2 = 0.52.
  EXPECT_NEAR(Velk::controllerValue(tree.state(0, "ExternalPlatterMotorSpeed")), 0.52f, 1e-6);
  EXPECT_TRUE(tree.deckCalls(1).empty()) << "another deck's fader";
}

TEST(SpeedControl, ANarrowerRangeLimitsTheFaderAndTheDeck) {
  SpeedTree tree;
  Velk::setUnnormalized(tree.state(0, "Speed"), 8.0f);
  EXPECT_EQ(tree.last(0, "setSpeed").line(), "deck0.setSpeed 1.08 1 0");
  tree.select(0, "SpeedRange", 0);  // "4%"
  // The +8 % set above no longer fits, so the fader is pulled to the new limit and the deck is
  // told, 1.08 becoming 1.04.
  EXPECT_FLOAT_EQ(tree.value(0, "Speed"), 4.0f);
  EXPECT_EQ(tree.last(0, "setSpeed").line(), "deck0.setSpeed 1.04 1 0");
  tree.select(0, "SpeedRange", 4);  // "50%": the speed fits and stays
  EXPECT_FLOAT_EQ(tree.value(0, "Speed"), 4.0f);
  // The percentage stays, so the position must move: in a range of -50 to 50 %, +4 % lies at (4 +
  // 50) / 100 = 0.54.
  EXPECT_FLOAT_EQ(Velk::controllerValue(tree.state(0, "Speed")), 0.54f);
}

TEST(SpeedControl, AReportedSpeedWidensTheRangeToFit) {
  const struct {
    double speed;
    const char* range;
  } cases[] = {{1.05, "8%"}, {1.15, "20%"}, {0.85, "20%"}, {1.5, "50%"}, {2.5, "100%"}};
  // A new tree for each case keeps a range widened by one report from carrying over into the next.
  // The chosen range is the smallest that holds the deviation: 0.85 is -15 % and needs "20%", 1.5
  // just fits "50%", and 2.5, at +150 %, exceeds them all and gets the widest.
  for (const auto& c : cases) {
    SpeedTree tree;
    tree.listener->speedChanged(0, c.speed, 0, 1.0);
    tree.timer->tick();
    EXPECT_EQ(tree.text(0, "SpeedRange"), c.range) << c.speed;
    EXPECT_EQ(tree.deckCalls(0), std::vector<std::string>{}) << c.speed
                                                             << ": the new range keeps the fader's speed, "
                                                                "so the deck keeps the speed it reported";
  }
  SpeedTree tree;
  tree.fader(0, 0.75f);  // +4 %, kept by the wider range
  tree.device->log.clear();
  tree.listener->speedChanged(0, 1.15, 0, 1.0);
  tree.timer->tick();
  EXPECT_EQ(tree.text(0, "SpeedRange"), "20%");
  EXPECT_NEAR(tree.value(0, "Speed"), 4.0f, 1e-3);
  EXPECT_EQ(tree.deckCalls(0), std::vector<std::string>{});
  // The third argument is 1 here instead of 0. Without it, +30 % would call for "50%".
  tree.listener->speedChanged(0, 1.3, 1, 1.0);
  tree.timer->tick();
  EXPECT_EQ(tree.text(0, "SpeedRange"), "20%") << "a report that must not touch the range";
}

TEST(SpeedControl, AMultiplierAsksTheDeckForTheMultipliedTempoUpTo599Bpm) {
  SpeedTree tree;
  tree.load(0, 125.0);
  tree.select(0, "TempoMultiplier", 8);  // "*2"
  // The deck is given the resulting tempo, not the factor: 125 * 2 = 250.
  EXPECT_EQ(tree.deckCalls(0), (std::vector<std::string>{"deck0.setTempoMultiplier 250 0 1"}));

  SpeedTree fast;
  fast.load(0, 160.0);
  fast.select(0, "TempoMultiplier", 12);  // "*4": 640 BPM
  EXPECT_TRUE(fast.deckCalls(0).empty());
  EXPECT_EQ(fast.text(0, "TempoMultiplier"), "*4") << "the refused choice stays shown";
  fast.select(0, "TempoMultiplier", 10);  // "*3": 480 BPM
  EXPECT_EQ(fast.deckCalls(0), (std::vector<std::string>{"deck0.setTempoMultiplier 480 0 1"}));
}

TEST(SpeedControl, WithoutADecodedTrackEveryMultiplierSnapsBackToOne) {
  SpeedTree tree;
  // Stage 0 has no track at all, stage 1 one that is opened but not decoded. The log is not
  // cleared in between, so the count at the end covers both.
  for (int stage = 0; stage < 2; ++stage) {
    if (stage == 1)
      tree.open(0);  // opened, not decoded yet
    for (int index = 0; index < 13; ++index) {
      tree.select(0, "TempoMultiplier", index);
      EXPECT_EQ(tree.text(0, "TempoMultiplier"), "*1") << "stage " << stage << " entry " << index;
    }
  }
  EXPECT_EQ(tree.device->log.count("deck0.setTempoMultiplier"), 0);
}

TEST(SpeedControl, TapsShowTheirTempoAndHandItToTheDeckWhenTheyStop) {
  SpeedTree tree;
  tree.load(0, 125.0);
  // A speed other than 1 matters here: it makes the tempo heard differ from the track's own, which
  // the check of the handed tempo depends on.
  tree.fader(0, 0.75f);  // the deck plays at 1.04
  // Between blocks the timer's time follows the wall clock: a tap is stamped after the blocks that
  // came before it, at most as late as the time read right after its press; the tempo may lie off
  // by what the largest such lag allows.
  double engineTime = 0.0;
  double maxLag = 0.0;
  auto advance = [&](double seconds) {
    advanceEngineTime(*tree.timer, seconds);
    engineTime += seconds;
  };
  auto tap = [&] {
    tree.press(0, "TapTempo");
    maxLag = std::max(maxLag, tree.timer->time() - engineTime);
  };
  // At a span of 0.5 s the tempo 60 / T changes by 60 / 0.25 = 240 BPM for each second of error,
  // so a lag of 1 ms allows 0.24 BPM on top of the fixed 0.011.
  auto tolerance = [&] { return 0.011 + 240.0 * maxLag; };
  advance(0.5);
  tree.device->log.clear();
  tap();
  EXPECT_EQ(tree.deckCalls(0), (std::vector<std::string>{"deck0.jumpBackFourBeats 1"})) << "the first tap";
  for (int n = 2; n <= 4; ++n) {
    advance(0.5);
    tap();
    EXPECT_NEAR(tree.value(0, "CurrentBPM"), 120.0f, tolerance()) << "tap " << n;
  }
  // The deck goes on reporting its own 125 BPM while the taps run; this must not overwrite the
  // tapped tempo.
  tree.listener->bpmChanged(0, 125.0, 0, 125.0);
  EXPECT_NEAR(tree.value(0, "CurrentBPM"), 120.0f, tolerance()) << "the display holds the taps";
  // The sequence ends only after a pause of more than 1.8 s (TempoTap::kSequenceEndSeconds). 1.7 s
  // stays below it, and the further 0.2 s makes 1.9 s.
  advance(1.7);
  EXPECT_EQ(tree.device->log.count("deck0.setTempoMultiplier"), 0);
  advance(0.2);
  const Call handed = tree.last(0, "setTempoMultiplier");
  // last returns an empty call when the deck made none, so the size must be checked before the
  // arguments are indexed.
  ASSERT_EQ(handed.args.size(), 3u);
  // The taps measure the tempo as heard at speed 1.04, while the deck wants the track's tempo at
  // normal speed: 120 / 1.04 is about 115.38.
  EXPECT_NEAR(handed.args[0], 120.0 / 1.04, tolerance());
  EXPECT_EQ(handed.args[1], 0.0);
  EXPECT_EQ(handed.args[2], 1.0);
  EXPECT_EQ(tree.text(0, "TempoMultiplier"), "*1");
  EXPECT_EQ(tree.device->log.count("deck0.jumpBackFourBeats"), 1) << "only the first tap jumps back";
}

TEST(SpeedControl, ATypedTempoSetsTheTrackTempoAndNonsenseOnlyRefreshes) {
  SpeedTree tree;
  tree.load(0, 125.0);
  tree.setText(0, "SetOriginalTempo", "128f");
  // The trailing letter is tolerated, "128f" counting as 128. The second argument is -1 for a
  // typed tempo, where a chosen multiplier or taps send 0.
  EXPECT_EQ(tree.deckCalls(0), (std::vector<std::string>{"deck0.setTempoMultiplier 128 -1 1"}));
  // Text that is no number, or a tempo outside 20..400 (exclusive), only refreshes the display.
  for (const char* typed : {"abc", "400", "20"}) {
    tree.device->log.clear();
    // Without a wrong value on display, the check for 125 below would pass even if nothing were
    // refreshed. 125 is still right after the typed 128, as no report of a new tempo has come from
    // the deck.
    Velk::setUnnormalized(tree.state(0, "CurrentBPM"), 90.0f);  // a stale display
    tree.setText(0, "SetOriginalTempo", typed);
    EXPECT_TRUE(tree.deckCalls(0).empty()) << typed;
    EXPECT_FLOAT_EQ(tree.value(0, "CurrentBPM"), 125.0f) << typed;
  }
}

TEST(SpeedControl, AnchoredTracksFlattenAndTapsInAnchorEditingAddAnchors) {
  SpeedTree tree;
  tree.load(0, 125.0);
  EXPECT_FALSE(Velk::isEditable(tree.state(0, "FlattenTempo"))) << "no anchors";
  tree.set(0, "TrackHasAnchors", true);
  EXPECT_TRUE(Velk::isEditable(tree.state(0, "FlattenTempo")));
  // The last argument is the reference speed: 125 * 1.02 = 127.5 while flattening is on. Switched
  // off below, the display goes by the actual speed of 1.0 and shows 125.
  tree.listener->speedChanged(0, 1.0, 0, 1.02);
  tree.timer->tick();
  EXPECT_FLOAT_EQ(tree.value(0, "CurrentBPM"), 127.5f) << "flattened: the track tempo at the reference speed";
  tree.set(0, "FlattenTempo", false);
  EXPECT_EQ(tree.device->log.last("device.setFlattenTempo").line(), "device.setFlattenTempo 0 0");
  EXPECT_FLOAT_EQ(tree.value(0, "CurrentBPM"), 125.0f);

  tree.device->log.clear();
  tree.press(0, "TapTempo");
  EXPECT_TRUE(tree.deckCalls(0).empty()) << "the anchors fix the tempo";
  // The same press now has another effect: anchor editing turns the tap into an anchor, with no
  // jump back and no tempo measured.
  Velk::setSwitch(tree.map->getProperty("/Engine/Master/AnchorEditMode"), true);
  tree.press(0, "TapTempo");
  EXPECT_EQ(tree.device->log.count("deck0.addAnchorAtNowLine"), 1) << "a tap sets an anchor at the now line";
  EXPECT_EQ(tree.device->log.count("deck0.jumpBackFourBeats"), 0);
}

TEST(SpeedControl, ResetTempoPutsTheFaderAndMultiplierBack) {
  SpeedTree tree;
  tree.fader(0, 0.75f);
  tree.press(0, "ResetTempo");
  EXPECT_FLOAT_EQ(tree.value(0, "Speed"), 4.0f) << "without a decoded track nothing is reset";
  tree.load(0, 125.0);
  // Set again because the load has just put the fader back to zero, the reset preference being on
  // in this tree.
  tree.fader(0, 0.75f);
  tree.select(0, "TempoMultiplier", 8);
  tree.device->log.clear();
  tree.press(0, "ResetTempo");
  EXPECT_FLOAT_EQ(tree.value(0, "Speed"), 0.0f);
  EXPECT_EQ(tree.text(0, "TempoMultiplier"), "*1");
  // The exact list also fixes the order and shows that the multiplier's return to "*1" sends no
  // setTempoMultiplier of its own. The closing setSpeed differs from the first in its last
  // argument.
  EXPECT_EQ(tree.deckCalls(0), (std::vector<std::string>{"deck0.setSpeed 1 1 0", "deck0.resetTempo",
                                                         "deck0.clearTempoOverride", "deck0.setSpeed 1 1 1"}));
}

TEST(SpeedControl, ALoadResetsTheFaderUnlessItIsAnInstantDoubling) {
  SpeedTree tree;
  tree.fader(0, 0.75f);
  tree.open(0);
  EXPECT_FLOAT_EQ(tree.value(0, "Speed"), 0.0f);
  EXPECT_TRUE(tree.on(0, "SongLoaded"));

  tree.fader(0, 0.75f);
  // Must be set before the track opens, since the reset is decided when the load is applied.
  tree.set(0, "InstantDoubling", true);
  tree.open(0);
  EXPECT_FLOAT_EQ(tree.value(0, "Speed"), 4.0f) << "the doubling keeps the speed";
  tree.set(0, "InstantDoubling", false);  // as the deck node clears it after the doubling
  tree.open(0);
  EXPECT_FLOAT_EQ(tree.value(0, "Speed"), 0.0f) << "only once";

  tree.fader(0, 0.75f);
  Velk::setSwitch(tree.map->getProperty("/Engine/Preferences/ResetSpeedOnFileLoad"), false);
  tree.open(0);
  EXPECT_FLOAT_EQ(tree.value(0, "Speed"), 4.0f) << "the preference keeps the speed";

  tree.listener->trackUnloaded(0);
  tree.timer->tick();
  EXPECT_FALSE(tree.on(0, "SongLoaded"));
}

TEST(SpeedControl, UnderTimecodeControlTheFaderRestsAndLeavingReReportsIt) {
  SpeedTree tree;
  tree.load(0, 125.0);
  tree.fader(0, 0.75f);
  tree.set(0, "ExternalControl", true);
  // The locks are checked only after a tick, both when external control begins and when it ends.
  tree.timer->tick();
  EXPECT_FALSE(Velk::isEditable(tree.state(0, "Speed")));
  EXPECT_FALSE(Velk::isEditable(tree.state(0, "TapTempo")));
  tree.device->log.clear();
  // The fader state still moves to -4 %, it just does not reach the deck. That position is what
  // counts again once external control ends.
  tree.fader(0, 0.25f);
  EXPECT_TRUE(tree.deckCalls(0).empty()) << "the record sets the speed";
  // Takes effect without a tick: 125 * 0.97 = 121.25.
  tree.listener->speedUpdate(0, 0, 0.97, 1.0);
  EXPECT_FLOAT_EQ(tree.value(0, "CurrentBPM"), 121.25f) << "the record's speed is shown";

  tree.set(0, "ExternalControl", false);
  tree.timer->tick();
  EXPECT_TRUE(Velk::isEditable(tree.state(0, "Speed")));
  EXPECT_FLOAT_EQ(tree.value(0, "CurrentBPM"), 125.0f * 0.96f) << "the fader's -4 % again";
  EXPECT_NEAR(tree.value(0, "SpeedState"), -4.0f, 1e-4);
}

TEST(SpeedControl, ASyncedDeckFollowsTheMasterUnlessItIsTheMaster) {
  SpeedTree tree;
  // Deck A is the master at first (entry 0), so deck B, being synced, has its fader locked.
  tree.set(1, "Sync", true);
  tree.timer->tick();
  EXPECT_FALSE(Velk::isEditable(tree.state(1, "Speed")));
  Velk::setSelectedEntry(tree.map->getProperty("/Engine/Master/MasterDeck"), 1);
  tree.timer->tick();
  EXPECT_TRUE(Velk::isEditable(tree.state(1, "Speed"))) << "deck B leads";
  EXPECT_TRUE(Velk::isEditable(tree.state(0, "Speed"))) << "deck A is not synced";
}

TEST(SpeedControl, AStoredTempoReachesTheMetadataAndIsAnnounced) {
  QTemporaryDir folder;
  const QString path = folder.filePath("track.mp3");
  ASSERT_TRUE(TagFixtures::mp3(path, {"--ta", "Artist", "--tt", "Title"}));
  // Declared before the tree, so it is destroyed after it and the cache outlasts the nodes that
  // write to it.
  MetadataCache cache;
  SpeedTree tree;
  tree.load(0, 125.0, path);
  const juce::File file(juce::String::fromUTF8(path.toUtf8().constData()));
  EXPECT_EQ(MetaDataCache::instance()->getField(file, 4), "125") << "the first report after a load";
  // The first tempo after a load is stored but not announced; only the changed one further down
  // is.
  EXPECT_EQ(Velk::textOf(tree.map->getProperty("/Engine/Master/ChangedMetaDataFile")), "");

  tree.setText(0, "SetOriginalTempo", "127.123456789");
  // The deck takes the typed tempo and reports it back.
  tree.listener->bpmChanged(0, 127.123456789, 0, 127.123456789);
  // The stored text keeps six decimals, rounded (127.123457), while the announcement puts three
  // before the path (127.123).
  EXPECT_EQ(MetaDataCache::instance()->getField(file, 4), "127.123457");
  EXPECT_EQ(Velk::textOf(tree.map->getProperty("/Engine/Master/ChangedMetaDataFile")), "127.123/" + path);
}

TEST(SpeedControl, SpeedReportsOnTheAudioThreadOnlyQueue) {
  if (!Velk::ThreadActivity::isAvailable())
    GTEST_SKIP() << "sanitizer build: thread activity is not counted";
  SpeedTree tree;
  tree.load(0, 125.0);
  Velk::ThreadActivity::Total total;
  std::thread audio([&] {
    // Counts within this thread and only while the scope lives. It must end before the total is
    // read, which the join below ensures.
    Velk::ThreadActivity::Scope counting(total);
    // No tick runs in between, so all 100 reports pile up. The last is 1.0 + 99 * 0.001 = 1.099,
    // the +9.9 % expected after the single tick.
    for (int block = 0; block < 100; ++block)
      tree.listener->speedChanged(0, 1.0 + block * 0.001, 0, 1.0);
  });
  audio.join();
  EXPECT_TRUE(total.counts().isZero()) << total.counts();
  tree.timer->tick();
  EXPECT_NEAR(tree.value(0, "SpeedState"), 9.9f, 1e-3) << "the engine tick applies the newest";
}

}  // namespace
