// The loop part of a deck's node: the beat-loop buttons in both quick-loop modes and sizes (new
// loops, halving and doubling, the shortest loop, the factor a refused doubling puts back), their
// lamps, loop in and out, relative mode before every loop call, and what a new track, an unload,
// a mode switch and another deck's notifications do to the lamps.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <string>
#include <vector>

#include "common/state/files/StateSerializer.h"
#include "tests/engine/controls/DeckTree.h"

namespace {

/// One deck with the loop preferences as their node would create them.
struct LoopDeck : DeckTree {
  // The defaults give cut and grow, sizes in bars, snapping on and smart loop out. The log is
  // cleared last, so that calls made while the tree and its preferences are set up don't count in
  // the tests.
  explicit LoopDeck(bool direct = false, bool inBeats = false, bool snap = true, bool smart = true) : DeckTree(1) {
    preference("QuickloopMode", direct, "Cut And Grow", "Direct");
    preference("QuickloopSize", inBeats, "Bar", "Beat");
    preference("QuantizeTo16th", snap, "No", "Yes");
    preference("LoopOutMode", smart, "16th", "Smart");
    device->log.clear();
  }
  void preference(const char* name, bool on, const char* offText, const char* onText) {
    own(std::string("/Engine/Preferences/") + name, TwoStateTranslator::createInitialState(on, on, offText, onText));
  }
  // Switches a preference that already exists, so that the node sees a change. preference() is the
  // one that creates it.
  void setPreference(const char* name, bool on) {
    Velk::setSwitch(map->getProperty(std::string("/Engine/Preferences/") + name), on);
  }
  /// The deck's loop calls (and relative-mode switches), in order.
  std::vector<std::string> loopCalls() {
    // Calls outside this list are dropped, so a test can compare the whole sequence without naming
    // unrelated deck calls.
    static const std::vector<std::string> kept = {"setLoop",     "loopIn",        "loopOut",
                                                  "setBeatLoop", "setLoopFactor", "setRelativeMode"};
    std::vector<std::string> lines;
    for (const Call& call : device->log.calls())
      if (call.target == "deck0" && std::find(kept.begin(), kept.end(), call.name) != kept.end())
        lines.push_back(call.line());
    return lines;
  }
  /// The lamps as a string: the four button lamps, a bar, the four factor lamps ("0100|1000").
  std::string lamps() {
    // Buttons and factors both run 1, 2, 4, 8 from left to right. "0001|0100" means that the
    // button for 8 is lit together with the lamp for factor 2.
    std::string shown;
    for (const char* name : {"SetLoop1State", "SetLoop2State", "SetLoop4State", "SetLoop8State"})
      shown += on(0, name) ? '1' : '0';
    shown += '|';
    for (const char* name : {"CurrentLoopFactor1", "CurrentLoopFactor2", "CurrentLoopFactor4", "CurrentLoopFactor8"})
      shown += on(0, name) ? '1' : '0';
    return shown;
  }
};

TEST(LoopControl, BeatLoopButtonsInEachModeAndSize) {
  struct Case {
    const char* what;
    bool direct, inBeats, snap;
    std::vector<const char*> presses;
    std::vector<std::string> calls;  // setRelativeMode left out
    std::string lamps;
  };
  // The arguments of setBeatLoop are the length in beats, 1 if a running loop is changed or 0 if a
  // new one starts, and the snapping preference. In bars a button stands for four times as many
  // beats, so SetLoop4 asks for 16. In direct mode the starting button's length is divided by the
  // pressed button's number: after SetLoop8, SetLoop2 gives 8 / 2 = 4 and SetLoop1 gives 8 / 1 =
  // 8.
  const Case cases[] = {
      {"cut and grow, bars: new, halved, doubled back",
       false,
       false,
       true,
       {"SetLoop4", "SetLoop4", "SetLoop4Shift"},
       {"deck0.setBeatLoop 16 0 1", "deck0.setBeatLoop 8 1 1", "deck0.setBeatLoop 16 1 1"},
       "0010|0000"},
      {"cut and grow, beats: shift on an unlit button ends at the play position; another button starts anew",
       false,
       true,
       false,
       {"SetLoop2Shift", "SetLoop2", "SetLoop8"},
       {"deck0.setLoopFactor 2 0 0", "deck0.setBeatLoop 1 1 0", "deck0.setBeatLoop 8 0 0"},
       "0001|0000"},
      {"direct, beats: the pressed button divides the starting button's loop",
       true,
       true,
       true,
       {"SetLoop8", "SetLoop2", "SetLoop1"},
       {"deck0.setBeatLoop 8 0 1", "deck0.setBeatLoop 4 1 1", "deck0.setBeatLoop 8 1 1"},
       "0001|1000"},
      {"direct, beats, shift: always ends at the play position",
       true,
       true,
       true,
       {"SetLoop8Shift", "SetLoop4Shift"},
       {"deck0.setLoopFactor 8 0 1", "deck0.setLoopFactor 2 1 1"},
       "0001|0010"},
      {"direct, bars", true, false, false, {"SetLoop1"}, {"deck0.setBeatLoop 4 0 0"}, "1000|1000"},
  };
  for (const Case& c : cases) {
    LoopDeck deck(c.direct, c.inBeats, c.snap);
    for (const char* button : c.presses)
      deck.press(0, button);
    std::vector<std::string> calls;
    // Relative mode is switched on before the first loop call, which has a test of its own below.
    // Leaving it out keeps the table to the loops themselves.
    for (const std::string& line : deck.loopCalls())
      if (line.find("setRelativeMode") == std::string::npos)
        calls.push_back(line);
    EXPECT_EQ(calls, c.calls) << c.what;
    EXPECT_EQ(deck.lamps(), c.lamps) << c.what;
    EXPECT_TRUE(deck.on(0, "Loop")) << c.what;
  }
}

TEST(LoopControl, DirectModeLampsFollowTheLoopButtonAndTheFactor) {
  LoopDeck deck(true, true);
  deck.press(0, "SetLoop8");
  EXPECT_EQ(deck.lamps(), "0001|1000");
  // The second press doesn't start a 2-beat loop. It divides the 8 beats of the lit button by 2,
  // so the factor lamp moves and the button lamp doesn't.
  deck.press(0, "SetLoop2");
  EXPECT_EQ(deck.lamps(), "0001|0100") << "the starting button stays lit";
  deck.press(0, "SetLoop1");
  EXPECT_EQ(deck.lamps(), "0001|1000");
  // Factor 1 gives the full 8 beats back. The 1 in the middle says that the running loop is
  // changed and not started again.
  EXPECT_EQ(deck.device->log.last("deck0.setBeatLoop").args, (std::vector<double>{8, 1, 1}));
}

TEST(LoopControl, HalvingStopsAtTheShortestLoop) {
  LoopDeck deck(false, true);
  // The first press starts a 1-beat loop and the next eight halve it down to 1/256. That makes
  // nine presses, and the last two find the loop at its limit.
  for (int press = 0; press < 11; ++press)
    deck.press(0, "SetLoop1");
  std::vector<double> beats;
  for (const Call& call : deck.device->log.calls())
    if (call.id() == "deck0.setBeatLoop")
      beats.push_back(call.args.at(0));
  std::vector<double> expected;
  // Powers of two halve exactly in a double, so this loop ends on exactly 1/256 and the lists can
  // be compared without a tolerance.
  for (double b = 1.0; b >= 1.0 / 256; b /= 2)
    expected.push_back(b);
  expected.push_back(1.0 / 256);
  expected.push_back(1.0 / 256);
  EXPECT_EQ(beats, expected);
  // Had the node gone on halving inside while it sent 1/256, this doubling would give a shorter
  // loop than 1/128.
  deck.press(0, "SetLoop1Shift");
  EXPECT_EQ(deck.device->log.last("deck0.setBeatLoop").args.at(0), 1.0 / 128) << "doubling starts from 1/256";
}

TEST(LoopControl, ARefusedDoublingPutsTheFactorBack) {
  LoopDeck deck(false, true);
  deck.press(0, "SetLoop2");       // 2 beats
  // The node counts on 4 beats as soon as it has asked for them. The refusal arrives later as
  // loopChanged, which is why the node must remember what to go back to.
  deck.press(0, "SetLoop2Shift");  // asks for 4 beats: the deck refuses
  deck.listener->loopChanged(1);   // another deck's refusal
  // Halving gives 4 / 2 = 2. Had deck 1's report been taken for this deck's, the node would have
  // gone back to 2 beats and would now send 1.
  deck.press(0, "SetLoop2");
  EXPECT_EQ(deck.device->log.last("deck0.setBeatLoop").args.at(0), 2.0) << "another deck's refusal counts not";
  deck.press(0, "SetLoop2Shift");
  // Now the report names this deck: the factor returns from 4 to 2 beats, and the next press
  // halves that to 1.
  deck.listener->loopChanged(0);
  deck.press(0, "SetLoop2");
  EXPECT_EQ(deck.device->log.last("deck0.setBeatLoop").args.at(0), 1.0) << "halved from 2 beats, not from 4";
}

TEST(LoopControl, EveryLoopActionSwitchesRelativeModeOnFirst) {
  struct Case {
    const char* state;
    std::string call;
  };
  const Case cases[] = {
      {"SetLoop1", "deck0.setBeatLoop 4 0 1"},
      {"SetLoop8Shift", "deck0.setLoopFactor 32 0 1"},
      {"LoopIn", "deck0.loopIn 1"},
      {"LoopOut", "deck0.loopOut 1"},
      {"Loop", "deck0.setLoop 1"},
  };
  for (const Case& c : cases) {
    // A new deck for each case, because relative mode stays on after the first loop action and
    // would hide the switch in the next one. With the default preferences the lengths are in bars:
    // SetLoop1 is 4 beats and SetLoop8Shift 8 * 4 = 32.
    LoopDeck deck;
    deck.set(0, c.state, true);
    // Relative mode has to come first in the list. Its call carries 0 although the RelativeMode
    // state ends up on.
    EXPECT_EQ(deck.loopCalls(), (std::vector<std::string>{"deck0.setRelativeMode 0", c.call})) << c.state;
    EXPECT_TRUE(deck.on(0, "RelativeMode")) << c.state;
  }
  LoopDeck relative;
  relative.set(0, "RelativeMode", true);
  // Drops the call that switching relative mode on has just made, so that a second one would show.
  relative.device->log.clear();
  relative.press(0, "SetLoop1");
  EXPECT_EQ(relative.loopCalls(), (std::vector<std::string>{"deck0.setBeatLoop 4 0 1"})) << "already relative";
}

TEST(LoopControl, LoopInLightsItsLampUntilLoopOutClosesTheLoop) {
  for (bool preferences : {true, false}) {
    // Snapping and the loop-out mode get the same value in a round, so loopIn and loopOut are
    // expected to carry the same flag: 1 when both are on, 0 when both are off.
    LoopDeck deck(false, false, preferences, preferences);
    // Switched on beforehand, so that no setRelativeMode appears in the lists compared below.
    deck.set(0, "RelativeMode", true);
    deck.device->log.clear();
    deck.press(0, "LoopIn");
    EXPECT_TRUE(deck.on(0, "LoopInState"));
    deck.press(0, "LoopOut");
    EXPECT_FALSE(deck.on(0, "LoopInState"));
    EXPECT_TRUE(deck.on(0, "Loop"));
    const std::string flag = preferences ? "1" : "0";
    EXPECT_EQ(deck.loopCalls(), (std::vector<std::string>{"deck0.loopIn " + flag, "deck0.loopOut " + flag}))
        << "switching Loop on after loop out calls nothing more";
    // The silence after loop out holds for that one change of "Loop". Switching it off by hand
    // does reach the deck.
    deck.set(0, "Loop", false);
    EXPECT_EQ(deck.loopCalls().back(), "deck0.setLoop 0");
  }
}

TEST(LoopControl, LoopActionsAndAModeSwitchPutTheLampsOut) {
  LoopDeck deck(true, true);
  deck.press(0, "SetLoop4");
  ASSERT_EQ(deck.lamps(), "0010|1000");
  // Writing the value that is already there must not count as a mode switch, or the lamps of a
  // running loop would go out for no reason.
  deck.setPreference("QuickloopMode", true);  // unchanged
  EXPECT_EQ(deck.lamps(), "0010|1000");
  deck.setPreference("QuickloopMode", false);
  EXPECT_EQ(deck.lamps(), "0000|0000");

  // The node is in cut and grow mode from here on. Each of the next two resets starts from a lit
  // button, so that there is a lamp to put out.
  deck.press(0, "SetLoop4");
  deck.set(0, "Loop", false);
  EXPECT_EQ(deck.lamps(), "0000|0000");
  deck.press(0, "SetLoop4");
  deck.press(0, "LoopIn");
  EXPECT_EQ(deck.lamps(), "0000|0000");
}

TEST(LoopControl, UnloadPutsOutTheLoopAndButtonLampsButKeepsTheFactorLamps) {
  LoopDeck deck(true, true);
  deck.press(0, "SetLoop8");
  deck.press(0, "SetLoop2");
  deck.press(0, "LoopIn");  // a loop action: resets the lamps
  deck.press(0, "SetLoop8");
  deck.press(0, "SetLoop2");
  ASSERT_EQ(deck.lamps(), "0001|0100");
  deck.device->log.clear();
  deck.set(0, "Unload", true);
  // The starting button's lamp goes out, but the lamp for factor 2 stays. A new track clears the
  // factor lamps as well, as the next test shows.
  EXPECT_EQ(deck.lamps(), "0000|0100");
  EXPECT_FALSE(deck.on(0, "Loop"));
  EXPECT_FALSE(deck.on(0, "LoopInState"));
  // "Loop" going off sends this one call. The lamps and the LoopIn state go out without a loop
  // call to the deck.
  EXPECT_EQ(deck.loopCalls(), (std::vector<std::string>{"deck0.setLoop 0"}));
}

TEST(LoopControl, ANewTrackClearsTheLampsAndTheFactorAndTakesTheDecksLoop) {
  LoopDeck deck(false, true);
  deck.press(0, "SetLoop1");
  deck.press(0, "SetLoop1");  // half a beat
  deck.press(0, "LoopIn");
  // The LoopIn before it has put the lamps out, so this press lights the button again. The deck
  // now has a lit button and a lit LoopIn lamp for the new track to clear.
  deck.press(0, "SetLoop1");
  deck.listener->trackInfoChanged(1, "/music/other.wav", false, true);
  EXPECT_EQ(deck.lamps(), "1000|0000") << "another deck's track";
  EXPECT_TRUE(deck.on(0, "LoopInState"));

  // The last argument tells whether the track brings a loop. With false, "Loop" goes off together
  // with the lamps.
  deck.listener->trackInfoChanged(0, "/music/b.wav", false, false);
  EXPECT_EQ(deck.lamps(), "0000|0000");
  EXPECT_FALSE(deck.on(0, "Loop"));
  EXPECT_FALSE(deck.on(0, "LoopInState"));
  // Had the old loop or its factor survived, this press would halve it. A cleared deck starts a
  // new loop at the button's full length, with 0 as the second argument.
  deck.press(0, "SetLoop1");
  EXPECT_EQ(deck.device->log.last("deck0.setBeatLoop").args, (std::vector<double>{1, 0, 1})) << "a new 1-beat loop";

  // A track that brings its own loop reaches the deck like any change of "Loop", also while "Loop"
  // shows on already; the switch then turns it off.
  deck.device->log.clear();
  deck.listener->trackInfoChanged(0, "/music/c.wav", false, true);
  EXPECT_TRUE(deck.on(0, "Loop"));
  EXPECT_EQ(deck.loopCalls(), (std::vector<std::string>{"deck0.setLoop 1"}));
  deck.set(0, "Loop", false);
  EXPECT_EQ(deck.loopCalls().back(), "deck0.setLoop 0");
}

TEST(LoopControl, ADoublingsCopiedLampsSurviveTheNewTrack) {
  LoopDeck deck(true, true);
  // While this state is on, the lamps and "Loop" set below count as copied from another deck, and
  // the new track must leave them alone.
  deck.set(0, "InstantDoubling", true);
  deck.set(0, "SetLoop4State", true);
  deck.set(0, "CurrentLoopFactor2", true);
  deck.set(0, "Loop", true);
  EXPECT_EQ(deck.lamps(), "0010|0100");
  deck.listener->trackInfoChanged(0, "/music/copy.wav", false, true);
  EXPECT_EQ(deck.lamps(), "0010|0100");
  deck.set(0, "InstantDoubling", false);
  // The copied button lamp counts as lit, but no button of this node started the loop.
  deck.press(0, "SetLoop2");
  // SetLoop4State is lit, and in direct mode a button this node had started would give 4 / 2 = 2
  // with 1 as the second argument. The 0 shows that a new 2-beat loop starts instead, which also
  // moves the lamp to button 2.
  EXPECT_EQ(deck.device->log.last("deck0.setBeatLoop").args, (std::vector<double>{2, 0, 1}));
  EXPECT_EQ(deck.lamps(), "0100|1000");
}

TEST(LoopControl, NothingReachesTheDeckWithoutTheDevice) {
  LoopDeck deck;
  // The wrapper lets go of the device, but the tree still holds it, so its log can be read
  // afterwards to show that nothing arrived.
  deck.wrapper->setDevice(nullptr);
  deck.press(0, "SetLoop4");
  deck.set(0, "Loop", true);
  deck.press(0, "LoopIn");
  EXPECT_TRUE(deck.loopCalls().empty());
  // The lamps stay out too: without a device there is no loop that they could stand for.
  EXPECT_EQ(deck.lamps(), "0000|0000");
}

TEST(LoopControl, ASavedStateStartsWithTheLoopAndTheFactorLampsOff) {
  QTemporaryDir folder;
  const QString file = folder.filePath("VelkEngineState.xml");
  {
    // The inner scope ends this tree before the second one is built, so the two share nothing but
    // the file.
    LoopDeck first(true, true);
    first.press(0, "SetLoop8");
    first.press(0, "SetLoop4");
    // Both kinds of lamp are lit before saving: button 8 and factor 4. Without that, finding them
    // off after the restart would prove nothing.
    ASSERT_EQ(first.lamps(), "0001|0010");
    ASSERT_TRUE(StateSerializer(first.map.map.get()).write(file, "/Engine/"));
  }
  // A plain DeckTree read from the file. The loop and its lamps describe a loop that no longer
  // runs after a restart, so they must not come back from the saved state.
  DeckTree restarted(1, file);
  EXPECT_FALSE(restarted.on(0, "Loop"));
  EXPECT_FALSE(restarted.on(0, "CurrentLoopFactor4"));
  EXPECT_FALSE(restarted.on(0, "SetLoop8State"));
}

}  // namespace
