// The play and cue part of a deck's node: the cue button's four ways (preview, preview turned into
// play, stop at the cue, set a new cue), the cue lamp, the time displays with the pitch and the end
// warning, timecode control's editability and play hand-over, and the master and sync buttons.
#include <gtest/gtest.h>

#include "common/state/translators/TimeTranslator.h"
#include "tests/engine/controls/DeckTree.h"

namespace PlayCueControlTestLocal {

/// One deck with a ready track of length frames at 44.1 kHz, stopped at position with its cue point
/// at cue.
struct CueDeck : DeckTree {
  // Brings the deck to its starting point through the listener, as reports from the engine would.
  // Equal position and cue put the deck on its cue point; 89200 against 1000 puts it 88200 frames,
  // or 2 seconds, behind it. The log is cleared last so that tests see only the calls they cause.
  CueDeck(int length, int position, int cue) : DeckTree(1) {
    listener->trackLengthChanged(0, length, 44100.0);
    listener->trackDecoded(0);
    listener->cuePointChanged(0, cue, false);
    listener->positionChanged(0, position, 0.0, 0.0);
    device->log.clear();
  }
  /// What the engine reports after a play or pause reached the deck.
  void engineReports(bool playing) { listener->playStateChanged(0, playing); }
  /// The deck's calls without the cue lamp's quantize flag.
  std::vector<std::string> transport() { return deckCalls(0, "setQuantizeTo16th"); }
  bool lampOn() { return on(0, "CueLEDState"); }
  // Flashing is an attribute kept apart from the lamp's value, so a steady lamp means lampOn() is
  // true and this is false.
  bool lampFlashes() { return Velk::isFlashing(state(0, "CueLEDState")); }
};

// Pressing cue while stopped on the cue point starts a preview, which lasts as long as the button
// is held. The release sends the deck back to frame 1000 first and pauses it second.
TEST(PlayCueControl, HoldingCueAtTheCuePointPreviewsAndReleasingReturnsAndStops) {
  CueDeck deck(441000, 1000, 1000);
  EXPECT_TRUE(deck.lampOn());
  EXPECT_FALSE(deck.lampFlashes());
  deck.set(0, "CueAction", true);
  EXPECT_EQ(deck.transport(), (std::vector<std::string>{"deck0.play"}));
  // The fake deck only notes the play call, so the test itself has to report that the deck now
  // plays.
  deck.engineReports(true);
  EXPECT_TRUE(deck.on(0, "Play"));
  deck.listener->positionChanged(0, 30000, 0.0, 0.0);
  deck.set(0, "CueAction", false);
  // The log was not cleared after the press, so its play call still heads the list.
  EXPECT_EQ(deck.transport(), (std::vector<std::string>{"deck0.play", "deck0.setPosition 1000", "deck0.pause"}));
  EXPECT_FALSE(deck.on(0, "Play"));
  deck.listener->positionChanged(0, 1000, 0.0, 0.0);
  EXPECT_TRUE(deck.lampOn());
  EXPECT_FALSE(deck.lampFlashes());
}

// The cue button is still held when play is pressed. From then on the deck plays in its own right,
// and the release must neither jump back nor pause.
TEST(PlayCueControl, PlayDuringThePreviewKeepsPlayingAfterTheCueIsReleased) {
  CueDeck deck(441000, 1000, 1000);
  deck.set(0, "CueAction", true);
  deck.engineReports(true);
  deck.set(0, "Play", false);  // the deck is playing: pressing play toggles, the preview becomes play
  deck.set(0, "Play", true);
  EXPECT_TRUE(deck.on(0, "Play"));
  // Counted after play was pressed, so any call added later can only come from releasing the cue
  // button.
  const size_t before = deck.transport().size();
  deck.set(0, "CueAction", false);
  EXPECT_EQ(deck.transport().size(), before) << "the release changes nothing";
  EXPECT_TRUE(deck.on(0, "Play"));
}

// Here the deck was started by play and not by a preview, so the press itself ends playback. It
// pauses first and then goes to the cue point, the reverse of the order at a preview's end.
TEST(PlayCueControl, CueWhilePlayingStopsAtTheCuePointAndTheReleaseDoesNothingMore) {
  CueDeck deck(441000, 1000, 1000);
  deck.set(0, "Play", true);
  deck.engineReports(true);
  deck.listener->positionChanged(0, 90000, 0.0, 0.0);
  // Drops the play call of the setup; otherwise the count of zero at the end could not show that
  // cue started nothing.
  deck.device->log.clear();
  deck.set(0, "CueAction", true);
  EXPECT_EQ(deck.transport(), (std::vector<std::string>{"deck0.pause", "deck0.setPosition 1000"}));
  EXPECT_FALSE(deck.on(0, "Play"));
  deck.set(0, "CueAction", false);
  EXPECT_FALSE(deck.on(0, "Play"));
  EXPECT_EQ(deck.transport().back(), "deck0.setPosition 1000") << "still stopped at the cue point";
  EXPECT_EQ(deck.device->log.count("deck0.play"), 0);
}

// Stopped 2 seconds away from the cue point, the lamp flashes and a press stores the current
// position as the new cue. The quantize preference travels along as the call's argument, 1 for on
// and 0 for off.
TEST(PlayCueControl, CueAwayFromTheCuePointSetsANewOneAndTheLampTurnsSteadyOnItsReport) {
  for (bool snap : {true, false}) {
    CueDeck deck(441000, 1000 + 88200, 1000);
    deck.own("/Engine/Preferences/QuantizeTo16th", TwoStateTranslator::createInitialState(snap, snap, "No", "Yes"));
    EXPECT_TRUE(deck.lampFlashes());
    deck.set(0, "CueAction", true);
    EXPECT_EQ(deck.transport(), (std::vector<std::string>{std::string("deck0.setCuePoint ") + (snap ? "1" : "0")}));
    // The press alone does not settle the lamp. The deck reports the new cue at 89200, which is
    // where it stands, and only then is the light expected to be steady.
    deck.listener->cuePointChanged(0, 89200, false);
    EXPECT_TRUE(deck.lampOn());
    EXPECT_FALSE(deck.lampFlashes());
  }
}

/// The time fields as seconds.
double seconds(Property* property) {
  // Hours, minutes, seconds and hundredths, so the sum is exact to 0.01 s and no finer.
  uint8_t h = 0, m = 0, s = 0, c = 0;
  property->translatorAs<TimeTranslator>()->time(h, m, s, c);
  return h * 3600.0 + m * 60.0 + s + c * 0.01;
}

// A speed state of 0.54 on the range -100 to 100 is 0.54 * 200 - 100 = 8 percent. The 240 seconds
// then last 240 / 1.08 = 222.22 seconds.
TEST(PlayCueControl, TheRemainingTimeFollowsThePitch) {
  DeckTree tree(1);
  tree.own("/Engine/Deck1/Deck/SpeedState",
           NormalizedFloatTranslator::createInitialState(0.54f, 0.5f, -100.0f, 100.0f, -1.0f, "%.1f"));
  tree.listener->trackLengthChanged(0, 240 * 44100, 44100.0);
  tree.listener->trackDecoded(0);
  // The tolerance is smaller than one hundredth, so no neighbouring display value such as 222.21
  // or 222.23 passes.
  EXPECT_NEAR(seconds(tree.state(0, "RemainingTime")), 222.22, 0.006);
  EXPECT_TRUE(tree.state(0, "RemainingTime")->translatorAs<TimeTranslator>()->valid());
  tree.listener->trackUnloaded(0);
  EXPECT_FALSE(tree.state(0, "ElapsedTime")->translatorAs<TimeTranslator>()->valid());
}

TEST(PlayCueControl, OnlyATrackLongerThanTwoMinutesFlashesInItsLastThirtySeconds) {
  struct Case {
    int seconds;
    bool flashes;
  };
  for (const Case& c : {Case{180, true}, Case{90, false}}) {
    DeckTree tree(1);
    tree.listener->trackLengthChanged(0, c.seconds * 44100, 44100.0);
    tree.listener->trackDecoded(0);
    // For the 180 second track this is second 149 with 31 left, just outside the warning; the next
    // report, second 151, leaves 29. The 90 second track gets the same remaining times and must
    // stay steady.
    tree.listener->positionChanged(0, (c.seconds - 31) * 44100, 0.0, 0.0);
    EXPECT_FALSE(Velk::isFlashing(tree.state(0, "SongPosition"))) << c.seconds;
    tree.listener->positionChanged(0, (c.seconds - 29) * 44100, 0.0, 0.0);
    EXPECT_EQ(Velk::isFlashing(tree.state(0, "SongPosition")), c.flashes) << c.seconds;
    EXPECT_EQ(Velk::isFlashing(tree.state(0, "RemainingTime")), c.flashes) << c.seconds;
  }
}

// Taking timecode control locks play and sync, switches sync off and forces relative mode on a
// playing deck. Giving it back undoes the locks and the forced mode.
TEST(PlayCueControl, TimecodeControlLocksPlayAndSyncAndHandsPlayBackByTheRecordsSpeed) {
  struct Case {
    double recordSpeed;
    bool playsOn;
  };
  for (const Case& c : {Case{1.0, true}, Case{0.1, false}}) {
    CueDeck deck(441000, 1000, 1000);
    deck.set(0, "Play", true);
    deck.engineReports(true);
    deck.set(0, "Sync", true);
    deck.set(0, "ExternalControl", true);
    EXPECT_FALSE(Velk::isEditable(deck.state(0, "Play")));
    EXPECT_FALSE(deck.on(0, "Sync"));
    EXPECT_FALSE(Velk::isEditable(deck.state(0, "Sync")));
    EXPECT_TRUE(Velk::isEditable(deck.state(0, "RelativeMode")));
    EXPECT_TRUE(deck.on(0, "RelativeMode")) << "forced while the deck plays";
    EXPECT_EQ(deck.device->log.last("device.setExternalControl").args, (std::vector<double>{0, 1, 0}));

    // The last reported speed of the record decides whether the deck plays on: at 1.0 it does, at
    // 0.1 it counts as stopped.
    deck.listener->externalSpeedChanged(0, c.recordSpeed);
    deck.set(0, "ExternalControl", false);
    EXPECT_EQ(deck.on(0, "Play"), c.playsOn) << c.recordSpeed;
    EXPECT_TRUE(Velk::isEditable(deck.state(0, "Play")));
    EXPECT_FALSE(deck.on(0, "RelativeMode")) << "the forced relative mode ends with timecode control";
  }
}

TEST(PlayCueControl, SetDeckToSyncMasterPicksThisDeckOrNoneOnTheMaster) {
  DeckTree tree(2);
  const QStringList decks{"Deck 1", "Deck 2", "Deck 3", "Deck 4", "External"};
  tree.own("/Engine/Master/MasterDeckSet", StringListTranslator::createInitialState(0, 0, decks));
  tree.own("/Engine/Master/MasterDeck", StringListTranslator::createInitialState(0, 0, decks));
  // The entries are zero-based, so the deck with index 1 selects entry 1, "Deck 2".
  tree.set(1, "SetDeckToSyncMaster", true);
  EXPECT_EQ(Velk::selectedEntry(tree.map->getProperty("/Engine/Master/MasterDeckSet")), 1);
  // MasterDeck still names index 0, so this deck is the current master and its button gives the
  // role up by choosing entry 4, "External". MasterDeckSet holds 1 at this point, so the choice
  // follows MasterDeck and not the last request.
  tree.set(0, "SetDeckToSyncMaster", true);
  EXPECT_EQ(Velk::selectedEntry(tree.map->getProperty("/Engine/Master/MasterDeckSet")), 4);
  EXPECT_TRUE(tree.on(0, "DeckIsMaster"));
  EXPECT_TRUE(tree.on(0, "SyncLEDState"));
}

}  // namespace PlayCueControlTestLocal
