// A deck's quick cues through the real deck node and facade to a recording signal path: jumps to
// set and missing cues with and without the Control modifier, the switch to relative mode under
// absolute timecode, storing with quantize, the reset, and the indicators following the deck's
// reports (handed to the engine tick) and the unload.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "tests/engine/controls/DeckTree.h"

namespace QuickCueControlTestLocal {

// Creates the states outside the deck's node that these tests switch: quantize, the Control
// modifier and the deck's quick cue mode. All start at their first entry, so buttons jump and
// nothing snaps.
struct CueDeck : DeckTree {
  CueDeck() : DeckTree(1) {
    own("/Engine/Preferences/QuantizeTo16th", TwoStateTranslator::createInitialState(false, false, "No", "Yes"));
    own("/Engine/ControlStates/Control", StringListTranslator::createInitialState(0, 0, {"Off", "On"}));
    own("/Engine/ControlStates/QuickCueModeDeck1", StringListTranslator::createInitialState(0, 0, {"Jump", "Set"}));
    timer->tick();  // the node joins the timer
    device->log.clear();
  }
  /// The deck reports a cue (from any thread), then the engine tick.
  void report(int index, int position) {
    // A position of -1 stands for no cue and is passed with the exists flag off. Position 0 is a
    // valid cue.
    listener->quickCueChanged(0, index, position, position != -1);
    timer->tick();
  }
  void modifier(bool held) {
    ilx::RefPtr<StringListTranslator> control =
        map->getProperty("/Engine/ControlStates/Control")->translatorAs<StringListTranslator>();
    // The modifier is a list with the entries "Off" and "On", so the bool serves as the index 0 or
    // 1.
    control->setState(held);
  }
  /// The deck's calls without the play and cue part's own.
  std::vector<std::string> calls() { return deckCalls(0, "setQuantizeTo16th"); }
  // State names count the cues from 1 while reports count from 0: report(2, ...) lights exists(3).
  bool exists(int n) { return on(0, ("QuickCue" + std::to_string(n) + "Exists").c_str()); }
};

// The same button is pressed three times: with no cue stored it sends nothing, with a cue it jumps
// and plays, and with Control held it jumps without a play call.
TEST(QuickCueControl, AJumpReachesOnlyASetCueAndPlaysUnlessControlIsHeld) {
  CueDeck deck;
  deck.press(0, "JumpToQuickCue3");
  EXPECT_TRUE(deck.calls().empty()) << "cue 3 is not set";
  deck.report(2, 44100);
  EXPECT_TRUE(deck.exists(3));
  deck.press(0, "JumpToQuickCue3");
  EXPECT_EQ(deck.calls(), (std::vector<std::string>{"deck0.jumpToQuickCue 2", "deck0.play"}));
  deck.device->log.clear();
  deck.modifier(true);
  deck.press(0, "JumpToQuickCue3");
  EXPECT_EQ(deck.calls(), (std::vector<std::string>{"deck0.jumpToQuickCue 2"}));
}

// Absolute timecode ties the position to the record, so the deck has to be in relative mode before
// the jump reaches it. The test therefore checks the order of the two calls and not just that both
// are there.
TEST(QuickCueControl, UnderAbsoluteTimecodeRelativeModeGoesOnBeforeTheJump) {
  CueDeck deck;
  deck.report(0, 1000);
  deck.set(0, "ExternalControl", true);
  deck.device->log.clear();
  deck.press(0, "JumpToQuickCue1");
  EXPECT_TRUE(deck.on(0, "RelativeMode"));
  const std::vector<std::string> calls = deck.calls();
  const auto relative = std::find_if(
      calls.begin(), calls.end(), [](const std::string& call) { return call.rfind("deck0.setRelativeMode", 0) == 0; });
  const auto jump = std::find(calls.begin(), calls.end(), "deck0.jumpToQuickCue 0");
  // Both searches must have found something before the comparison: a missing jump would be end(),
  // which lies after every call and would let the order check pass.
  ASSERT_NE(jump, calls.end());
  ASSERT_NE(relative, calls.end());
  EXPECT_LT(relative, jump);
}

TEST(QuickCueControl, StoringSnapsWithQuantizeAndTheResetKeepsTheMainCue) {
  CueDeck deck;
  Velk::setSelectedEntry(deck.map->getProperty("/Engine/ControlStates/QuickCueModeDeck1"), 1);
  Velk::setSwitch(deck.map->getProperty("/Engine/Preferences/QuantizeTo16th"), true);
  deck.device->log.clear();
  deck.press(0, "SetQuickCue2");
  // The first argument is the zero-based cue, the second the quantize flag.
  EXPECT_EQ(deck.calls(), (std::vector<std::string>{"deck0.setQuickCue 1 1"}));
  // Storing one cue puts the mode back to "Jump".
  EXPECT_EQ(Velk::selectedEntry(deck.map->getProperty("/Engine/ControlStates/QuickCueModeDeck1")), 0);
  EXPECT_FALSE(deck.exists(2)) << "the indicator waits for the deck's report";
  deck.report(1, 500);
  EXPECT_TRUE(deck.exists(2));

  deck.device->log.clear();
  deck.press(0, "ResetQuickCues");
  EXPECT_EQ(deck.calls(), (std::vector<std::string>{"deck0.clearCuePoints 1"}));
  // Unlike storing, the reset clears the indicators at once; no report or tick comes between the
  // press and this check.
  EXPECT_FALSE(deck.exists(2));
}

TEST(QuickCueControl, IndicatorsFollowTheReportsAndTheUnload) {
  CueDeck deck;
  for (int index = 0; index < 5; ++index)
    deck.report(index, 100 * (index + 1));
  for (int n = 1; n <= 5; ++n)
    EXPECT_TRUE(deck.exists(n)) << n;
  deck.report(3, -1);
  EXPECT_FALSE(deck.exists(4)) << "-1 clears the cue";
  // Valid indices run from 0 to 4, so these two reports lie just outside either end.
  deck.report(5, 100);
  deck.report(-1, 100);
  for (int n : {1, 2, 3, 5})
    EXPECT_TRUE(deck.exists(n)) << "index 5 and -1 change nothing: " << n;

  deck.device->log.clear();
  deck.press(0, "Unload");
  for (int n = 1; n <= 5; ++n)
    EXPECT_FALSE(deck.exists(n)) << n;
  // Unloading darkens the indicators only. The deck must not be told to clear its cue points or to
  // jump.
  EXPECT_EQ(deck.device->log.count("deck0.clearCuePoints"), 0);
  EXPECT_EQ(deck.device->log.count("deck0.jumpToQuickCue"), 0);
}

// Reports may come from any thread, but states change only in the engine tick. One tick takes over
// all five waiting reports, among them cue 0 at position 0, which counts as set.
TEST(QuickCueControl, ReportsFromTheLoaderThreadWaitForTheEngineTick) {
  CueDeck deck;
  std::thread loader([&] {
    for (int index = 0; index < 5; ++index)
      deck.listener->quickCueChanged(0, index, 10 * index, true);
  });
  // Joining first makes sure that all reports have been made, so an indicator that is still off
  // shows waiting and not a slow thread.
  loader.join();
  EXPECT_FALSE(deck.exists(1)) << "nothing changes off the engine thread";
  deck.timer->tick();
  for (int n = 1; n <= 5; ++n)
    EXPECT_TRUE(deck.exists(n)) << n;
  // This report names no single cue: at the next tick it clears all five indicators.
  std::thread analysis([&] { deck.listener->quickCuesChanged(0); });
  analysis.join();
  deck.timer->tick();
  for (int n = 1; n <= 5; ++n)
    EXPECT_FALSE(deck.exists(n)) << "a fresh analysis leaves no cue: " << n;
}

}  // namespace QuickCueControlTestLocal
