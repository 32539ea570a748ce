// The master node's timing: the user's master choice against the engine's automatic one and the
// MIDI clock input, the master tempo by knob, held step buttons and taps, the beat and downbeat
// displays, the phase alignment of deck pairs, the hand-over of a control input, and the engine
// modes that belong to timing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/engine/controls/MasterTree.h"

namespace {

// The clock input list belongs to another node, so it is fetched from the map by its absolute
// path. Entry 0 means no input.
Property* clockInputs(MasterTree& tree) {
  return tree.map->getProperty("/Engine/ControllerDevicesControl/MCInDevices");
}

/// Runs the engine timer on to the engine time `until` in audio blocks of 1/32 s, ticking after each.
void runTimerTo(MasterTree& tree, double until) {
  // The time is tested before each block, so the clock stops at the first multiple of 1/32 s that
  // is not below the target: 1.0 is met exactly, while 4.05 ends at 4.0625. Since 1/32 is exact in
  // binary, the steps add up without rounding drift.
  while (tree.timer->time() < until) {
    tree.timer->audioTick(0.03125);
    tree.timer->tick();
  }
}

// Three settings exclude one another here: a chosen master deck, the automatic choice and a clock
// input. Each part first switches one on and then checks that choosing another has taken it off.
TEST(MasterControlTiming, ChoosingTheMasterDeckEndsTheAutomaticChoiceAndTheClockInput) {
  MasterTree tree;
  EXPECT_TRUE(tree.on("AutoMasterDeck")) << "standalone";
  tree.select("MasterDeckSet", 4);  // "External"
  // The list entry and the number sent differ: entry 4 goes out as -1 to both the device and the
  // sequencer, while a deck's entry goes out unchanged, as 2 does for Deck C below.
  EXPECT_EQ(tree.deviceCalls("setMasterDeck"), (std::vector<std::string>{"device.setMasterDeck -1"}));
  EXPECT_EQ(tree.sequencer->log.lines(), (std::vector<std::string>{"sequencer.setMidiClockSource -1 0"}));
  EXPECT_FALSE(tree.on("AutoMasterDeck"));
  EXPECT_EQ(tree.text("MasterDeck"), "MBC");

  Velk::setSelectedEntry(clockInputs(tree), 2);
  tree.select("MasterDeckSet", 2);  // "Deck C"
  EXPECT_EQ(tree.device->log.last("device.setMasterDeck").line(), "device.setMasterDeck 2");
  EXPECT_EQ(tree.sequencer->log.last("sequencer.setMidiClockSource").line(), "sequencer.setMidiClockSource 2 0");
  EXPECT_EQ(Velk::selectedEntry(clockInputs(tree)), 0) << "a deck as master takes the clock input off";

  // Choosing a clock input makes the clock the master and ends the automatic choice.
  tree.set("AutoMasterDeck", true);
  // The automatic choice was switched back on just before, so finding it off afterwards can only
  // come from choosing the clock input.
  Velk::setSelectedEntry(clockInputs(tree), 1);
  EXPECT_EQ(tree.text("MasterDeck"), "MBC");
  EXPECT_FALSE(tree.on("AutoMasterDeck"));
  // The automatic choice takes the clock input off in turn.
  tree.set("AutoMasterDeck", true);
  EXPECT_EQ(Velk::selectedEntry(clockInputs(tree)), 0);
  EXPECT_EQ(tree.device->log.last("device.setAutoMasterDeck").line(), "device.setAutoMasterDeck 1");
}

// Reports arrive from the engine through masterDeckChanged, and the display must follow without
// sending the choice back. The empty logs also rely on the tree starting with no calls recorded.
TEST(MasterControlTiming, TheEnginesOwnMasterChoiceIsShownWithoutACallBack) {
  MasterTree tree;
  tree.master->masterDeckChanged(2);
  EXPECT_EQ(tree.text("MasterDeck"), "Deck C");
  EXPECT_TRUE(tree.device->log.calls().empty());
  EXPECT_TRUE(tree.sequencer->log.calls().empty());
  // The lock follows whoever is master: with deck 2 reported the tempo and its step buttons are
  // locked, and with -1 they open again.
  EXPECT_FALSE(tree.editable("MasterTempo")) << "a deck is master";
  EXPECT_FALSE(tree.editable("IncrementMasterTempo"));
  tree.master->masterDeckChanged(-1);
  EXPECT_EQ(tree.text("MasterDeck"), "MBC");
  EXPECT_TRUE(tree.editable("MasterTempo"));
  EXPECT_TRUE(tree.editable("DecrementMasterTempo"));
  EXPECT_TRUE(tree.editable("TapMasterTempo")) << "tapping is never locked";
  EXPECT_TRUE(tree.device->log.calls().empty());
}

TEST(MasterControlTiming, UnderAForeignMixerTheAutomaticChoiceStartsOffAndLocked) {
  MasterTreeOptions options;
  options.standalone = false;
  MasterTree tree(options);
  EXPECT_FALSE(tree.on("AutoMasterDeck"));
  EXPECT_FALSE(tree.editable("AutoMasterDeck"));
}

// The press steps at once, from 120 to 121, and the repeats come from timer ticks. The wait starts
// at the first tick, 0.03125, so at 1.0 only 0.96875 s have passed, and the second is full at
// 1.03125. The next tick is 0.03125 s later, too early for the 0.05 s interval, so the following
// step falls on 1.09375.
TEST(MasterControlTiming, AHeldStepButtonStepsAtOnceAfterOneSecondAndThenEveryFiftiethOfASecond) {
  MasterTree tree;
  tree.master->masterDeckChanged(-1);
  EXPECT_NEAR(tree.unnormalized("MasterTempo"), 120.0f, 1e-3);
  tree.set("IncrementMasterTempo", true);
  EXPECT_NEAR(tree.unnormalized("MasterTempo"), 121.0f, 1e-3);
  EXPECT_NEAR(tree.sequencer->log.last("sequencer.setTempo").args.at(0), 121.0, 1e-3);
  // The first tick after the press (at 1/32 s) starts the second's wait.
  runTimerTo(tree, 1.0);
  EXPECT_NEAR(tree.unnormalized("MasterTempo"), 121.0f, 1e-3);
  runTimerTo(tree, 1.03125);
  EXPECT_NEAR(tree.unnormalized("MasterTempo"), 122.0f, 1e-3);
  runTimerTo(tree, 1.0625);
  EXPECT_NEAR(tree.unnormalized("MasterTempo"), 122.0f, 1e-3) << "less than 0.05 s later";
  runTimerTo(tree, 1.09375);
  EXPECT_NEAR(tree.unnormalized("MasterTempo"), 123.0f, 1e-3);
  tree.set("IncrementMasterTempo", false);
  runTimerTo(tree, 3.0);
  EXPECT_NEAR(tree.unnormalized("MasterTempo"), 123.0f, 1e-3) << "released";

  // The decrement does the same downwards; releasing one button keeps the other repeating.
  tree.set("DecrementMasterTempo", true);
  // Pressing both moves 123 down to 122 and back to 123. The decrement's wait starts at 3.03125
  // and ends at 4.03125, giving 122. The run stops at 4.0625, before another repeat is due. Had
  // releasing the increment stopped both buttons, the value would still be 123.
  tree.set("IncrementMasterTempo", true);
  tree.set("IncrementMasterTempo", false);
  EXPECT_NEAR(tree.unnormalized("MasterTempo"), 123.0f, 1e-3);
  runTimerTo(tree, 4.05);
  EXPECT_NEAR(tree.unnormalized("MasterTempo"), 122.0f, 1e-3);
  tree.set("DecrementMasterTempo", false);
}

TEST(MasterControlTiming, TapsAndTheFinalTapResultSetTheTempoOnlyStrictlyBetweenTenAndFourHundred) {
  MasterTree tree;
  // One estimate is used per tap, in this order. 400 and 10 lie on the excluded bounds and leave
  // 120 standing, 130 is taken, and -1 leaves 130 in place.
  tree.tempoTap->estimates = {400.0, 10.0, 130.0, -1.0};
  for (double expected : {120.0, 120.0, 130.0, 130.0}) {
    tree.press("TapMasterTempo");
    EXPECT_NEAR(tree.unnormalized("MasterTempo"), expected, 1e-3);
  }
  EXPECT_EQ(tree.tempoTap->taps, 4) << "the release is no tap";
  EXPECT_NEAR(tree.sequencer->log.last("sequencer.setTempo").args.at(0), 130.0, 1e-3);
  struct Case {
    double bpm;
    bool finished;
    double shown;
  };
  // The cases build on each other, starting from the 130 left by the taps. An unfinished 128
  // changes nothing, the same value marked finished is taken, and 400 and -1 are refused even when
  // finished.
  for (const Case& c :
       {Case{128.0, false, 130.0}, Case{128.0, true, 128.0}, Case{400.0, true, 128.0}, Case{-1.0, true, 128.0}}) {
    tree.master->tempoTapped(c.bpm, 0, c.finished);
    EXPECT_NEAR(tree.unnormalized("MasterTempo"), c.shown, 1e-3) << c.bpm << " " << c.finished;
  }
}

TEST(MasterControlTiming, TheEnginesTempoIsShownWithoutBeingSentBack) {
  MasterTree tree;
  tree.listener->masterTempoChanged(126.5);
  EXPECT_NEAR(tree.unnormalized("MasterTempo"), 126.5f, 1e-3);
  // A NaN must be dropped: had it reached the property, the comparison below would fail, because
  // NaN is not near any number.
  tree.listener->masterTempoChanged(std::nan(""));
  EXPECT_NEAR(tree.unnormalized("MasterTempo"), 126.5f, 1e-3);
  EXPECT_EQ(tree.sequencer->log.count("sequencer.setTempo"), 0);
}

TEST(MasterControlTiming, TheBeatDisplayAndTheMidiClockButtons) {
  MasterTree tree;
  tree.listener->masterBeatChanged(0, 0, 120.0, 0.0);
  EXPECT_EQ(tree.text("MasterPhase"), "Off") << "the first beat 0 is no change";
  // Beats are counted from 0 but shown from 1, so 2 reads "3", and a negative beat switches the
  // display off.
  tree.listener->masterBeatChanged(0, 2, 120.0, 0.0);
  EXPECT_EQ(tree.text("MasterPhase"), "3");
  tree.listener->masterBeatChanged(0, -1, 120.0, 0.0);
  EXPECT_EQ(tree.text("MasterPhase"), "Off");

  tree.press("SendMidiDownBeat");
  EXPECT_TRUE(tree.on("WaitingForDownbeat"));
  tree.listener->midiClockStartPendingChanged(0);
  EXPECT_FALSE(tree.on("WaitingForDownbeat"));
  // The waiting light has two ways out: the sequencer's report that the start is no longer
  // pending, tested above, and a stop, tested here without any such report.
  tree.press("SendMidiDownBeat");
  tree.press("SendMidiStop");
  EXPECT_FALSE(tree.on("WaitingForDownbeat"));
  EXPECT_EQ(tree.sequencer->log.lines(),
            (std::vector<std::string>{"sequencer.sendMidiBeatClock 1", "sequencer.sendMidiBeatClock 1",
                                      "sequencer.sendMidiStop"}));
}

// The shown value is smoothed. Each round of two deck reports makes one step that closes a fifth
// of the gap to 1: 0.5 + 0.2 * 0.5 = 0.6, then 0.6 + 0.2 * 0.4 = 0.68, then 0.68 + 0.2 * 0.32 =
// 0.744.
TEST(MasterControlTiming, PhaseAlignmentIsAHalfInPhaseAndRisesTowardsOneForADeckABeatAhead) {
  MasterTree tree;
  auto phase = [&](int deck, float beats) { Velk::setUnnormalized(tree.deckState(deck, "/Deck/Phase"), beats); };
  // Equal phases are repeated for several rounds to show that the value rests at 0.5 and does not
  // drift.
  for (int round = 0; round < 5; ++round) {
    phase(0, 1.5f);
    phase(1, 1.5f);
  }
  EXPECT_NEAR(tree.value("PhaseAlignmentDeck12"), 0.5f, 1e-6);
  EXPECT_NEAR(tree.value("PhaseAlignmentDeckSwitch"), 0.5f, 1e-6) << "the switches stand on decks 1 and 2";
  float last = 0.5f;
  for (float expected : {0.6f, 0.68f, 0.744f}) {
    phase(0, 1.0f);
    phase(1, 2.0f);
    EXPECT_NEAR(tree.value("PhaseAlignmentDeck12"), expected, 1e-5);
    EXPECT_GT(tree.value("PhaseAlignmentDeck12"), last);
    last = tree.value("PhaseAlignmentDeck12");
  }
  EXPECT_NEAR(tree.value("PhaseAlignmentDeck34"), 0.5f, 1e-6) << "the other pair did not report";
  // Across the bar line: deck 4 at beat 0.1 is a little ahead of deck 3 at beat 3.9.
  phase(2, 3.9f);
  // The plain difference, 0.1 - 3.9 = -3.8, would put deck 4 far behind. Wrapped over a bar of
  // four beats it is +0.2, hence a value above 0.5.
  phase(3, 0.1f);
  EXPECT_GT(tree.value("PhaseAlignmentDeck34"), 0.5f);
}

TEST(MasterControlTiming, ADeckClaimingItsControlInputTakesItFromTheDecksOnTheSameInput) {
  MasterTree tree;
  // Deck index 2 is moved to input 0, the one deck index 0 then claims. Only index 2 may get the
  // steal flag: not the claiming deck, nor the two on other inputs.
  Velk::setSelectedEntry(tree.deckState(2, "/Deck/TimecodeChannel"), 0);
  Velk::setSwitch(tree.deckState(0, "/Deck/DeckOwnsTimeCodeChannel"), true);
  for (int deck = 0; deck < 4; ++deck)
    EXPECT_EQ(Velk::switchState(tree.deckState(deck, "/Deck/StealExternalControl")), deck == 2) << deck;
}

TEST(MasterControlTiming, EngineModesReachTheDevice) {
  MasterTree tree;
  // Quality is on after start-up, so it is switched off first to make switching it on a change
  // that gets sent. The full log is compared, which fixes the order and rules out extra calls.
  tree.set("Quality", false);
  tree.set("Quality", true);
  tree.set("AnchorEditMode", true);
  tree.set("TripletMode", true);
  tree.set("Metronome", true);
  EXPECT_EQ(tree.device->log.lines(),
            (std::vector<std::string>{"device.setQuality 0", "device.setQuality 1", "device.setAnchorEditMode 1",
                                      "device.setTripletMode 1", "device.setMetronome 1"}));
}

}  // namespace
