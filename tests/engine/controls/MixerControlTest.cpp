// The mixer node: each channel state reaches the deck's channel in its units, attribute changes and
// changes before the Device do not, the meters in deck and combined mode write each value once, and
// the automatic gain sets the gain knob from the loudest level of the deck's own track.
#include <gtest/gtest.h>

#include <vector>

#include "tests/engine/controls/MixerTree.h"

namespace {

// Each case changes one state of the deck with index 1 and expects exactly one call on that deck,
// in the unit its channel takes. States live under one-based paths such as "/Engine/Deck2", while
// the calls carry the zero-based name "deck1".
TEST(MixerControl, EachChannelStateReachesItsDecksChannelInItsUnits) {
  struct Case {
    const char* state;
    float value;
    const char* call;
  };
  // The band knobs have 0 dB at their centre and two slopes: the lower half spans 26 dB and the
  // upper half 6 dB. So 0.25 gives -13 and 0.75 gives 3. The gain knob is even on both sides, from
  // -12 at 0 to 6 at 0.75. Volume and the switches pass through unscaled.
  const Case cases[] = {
      {"EqHigh", 0.0f, "deck1.setEqHigh -26"},
      {"EqHigh", 1.0f, "deck1.setEqHigh 6"},
      {"EqMid", 0.25f, "deck1.setEqMid -13"},
      {"EqLow", 0.75f, "deck1.setEqLow 3"},
      {"EqGain", 0.0f, "deck1.setEqGain -12"},
      {"EqGain", 0.75f, "deck1.setEqGain 6"},
      {"Volume", 0.5f, "deck1.setVolume 0.5"},
      {"GainKill", 1.0f, "deck1.setGainKill 1"},
      {"EqHighKill", 1.0f, "deck1.setEqHighKill 1"},
      {"EqMidKill", 1.0f, "deck1.setEqMidKill 1"},
      {"EqLowKill", 1.0f, "deck1.setEqLowKill 1"},
      {"Line", 1.0f, "deck1.setClockMode 1"},
      {"PFL", 1.0f, "deck1.setPfl 1"},
  };
  for (const Case& c : cases) {
    // A fresh tree per case keeps an earlier case's value from leaking in, and its log is cleared
    // because the start-up notification has already sent every state to the channels.
    MixerTree tree;
    tree.device->log.clear();
    Velk::setControllerValue(tree.state(1, c.state), c.value);
    EXPECT_EQ(tree.deckCalls(1), (std::vector<std::string>{c.call})) << c.state << " " << c.value;
    EXPECT_TRUE(tree.deckCalls(0).empty()) << c.state;
  }
}

TEST(MixerControl, TheGainKnobsCentreIsZeroDecibels) {
  MixerTree tree;
  // The knob goes to its low end first so that the move to 0.5 is a real change that calls the
  // channel. The log is cleared in between, which leaves only the call for 0 dB to compare.
  Velk::setControllerValue(tree.state(0, "EqGain"), 0.0f);
  tree.device->log.clear();
  Velk::setControllerValue(tree.state(0, "EqGain"), 0.5f);
  EXPECT_EQ(tree.deckCalls(0), (std::vector<std::string>{"deck0.setEqGain 0"}));
  EXPECT_EQ(Velk::textOf(tree.state(0, "EqGain")), "0.00 dB");
}

// The preference is a single state outside the decks, so one change must reach all four racks,
// each through its own deck's mixer node. Switching it on, to "Chain", arrives as mode 0.
TEST(MixerControl, TheEffectsModeSetsEveryRacksDefaultMode) {
  MixerTree tree;
  tree.device->log.clear();
  Velk::setSwitch(tree.master("/Engine/Preferences/EffectsMode"), true);
  for (int deck = 0; deck < 4; ++deck)
    EXPECT_EQ(tree.deckCalls(deck),
              (std::vector<std::string>{"deck" + std::to_string(deck) + ".setEffectRackDefaultMode 0"}));
}

// Editable and flashing are attributes of a state, so changing them must not send the volume
// again. The clip lamp does change its value, but it is only a display and has no counterpart on
// the channel.
TEST(MixerControl, AttributeChangesAndTheClipLampCallNothing) {
  MixerTree tree;
  tree.device->log.clear();
  Velk::setEditable(tree.state(0, "Volume"), false);
  Velk::setFlashing(tree.state(0, "Volume"), true);
  Velk::setSwitch(tree.state(0, "VolumeClipped"), true);
  EXPECT_TRUE(tree.device->log.calls().empty());
  // The next clip report that differs overwrites the user's value.
  tree.mixers[0]->volumeClipped(0, false);
  EXPECT_FALSE(Velk::switchState(tree.state(0, "VolumeClipped")));
  tree.mixers[0]->volumeClipped(1, true);
  EXPECT_FALSE(Velk::switchState(tree.state(0, "VolumeClipped"))) << "another deck's report";
}

TEST(MixerControl, AChangeBeforeTheDeviceReachesTheChannelAtStartUp) {
  MixerTree tree(false);
  // Without a Device the state still takes the value and converts it to -26 dB; only the call is
  // missing. The notification in start() then delivers it.
  Velk::setControllerValue(tree.state(0, "EqLow"), 0.0f);
  EXPECT_TRUE(tree.device->log.calls().empty());
  EXPECT_FLOAT_EQ(Velk::unnormalizedValue(tree.state(0, "EqLow")), -26.0f);
  tree.start();
  const std::vector<std::string> calls = tree.deckCalls(0);
  // Start-up sends the other states of the deck as well, so the test looks for this one call among
  // them and does not compare the whole list.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "deck0.setEqLow -26"), calls.end());
}

TEST(MixerControl, CombinedModeShowsTheMasterLevelInHundredthsWrittenOnce) {
  MixerTree tree;
  Velk::setSwitch(tree.master("/Engine/Master/MeterMode"), true);
  MixerControl& mixer = *tree.mixers[0];
  // The master level is limited to 1 and shown in hundredths: 1.7 becomes 1.0, and 0.004 is less
  // than half a hundredth and becomes 0.
  mixer.masterLevelChanged(1.7);
  EXPECT_FLOAT_EQ(tree.meter(0, "VolumeMeterCombined"), 1.0f);
  mixer.masterLevelChanged(0.004);
  EXPECT_FLOAT_EQ(tree.meter(0, "VolumeMeterCombined"), 0.0f);

  RecordingObserver combined;
  tree.state(0, "VolumeMeterCombined")->addObserver(&combined);
  mixer.masterLevelChanged(0.6);
  // One write may notify the observer more than once, so the test remembers the count after the
  // first 0.6 and expects it to stay there. 0.601 falls on the same hundredth, 60, and must not be
  // written.
  const size_t written = combined.events.size();
  EXPECT_GT(written, 0u);
  mixer.masterLevelChanged(0.6);
  mixer.masterLevelChanged(0.601);  // the same hundredth
  EXPECT_EQ(combined.events.size(), written);

  // The deck's own level still reaches its meter, also when it equals the master value shown.
  mixer.volumeMeter(0, 0.6);
  EXPECT_NEAR(tree.meter(0, "VolumeMeter"), 0.6f, 1.0f / 255);
  EXPECT_EQ(combined.events.size(), written) << "the combined meter follows the master";
  // The observer is declared after the tree and so is destroyed before it; it has to leave the
  // state while both still exist.
  tree.state(0, "VolumeMeterCombined")->removeObserver(&combined);
}

TEST(MixerControl, DeckModeIgnoresTheMasterLevelAndWritesARepeatOnce) {
  MixerTree tree;
  MixerControl& mixer = *tree.mixers[0];
  // The meter mode starts as "Deck Volume", so a master level of 0.8 leaves the combined meter at
  // 0. Below, a deck level of 0.4 reaches both the deck's meter and the combined one.
  mixer.masterLevelChanged(0.8);
  EXPECT_FLOAT_EQ(tree.meter(0, "VolumeMeterCombined"), 0.0f);

  RecordingObserver deckMeter;
  tree.state(0, "VolumeMeter")->addObserver(&deckMeter);
  mixer.volumeMeter(0, 0.4);
  const size_t written = deckMeter.events.size();
  EXPECT_GT(written, 0u);
  mixer.volumeMeter(0, 0.4);
  mixer.volumeMeter(1, 0.9);  // another deck's level
  EXPECT_EQ(deckMeter.events.size(), written);
  EXPECT_NEAR(tree.meter(0, "VolumeMeter"), 0.4f, 1.0f / 255);
  EXPECT_NEAR(tree.meter(0, "VolumeMeterCombined"), 0.4f, 1.0f / 255);
  tree.state(0, "VolumeMeter")->removeObserver(&deckMeter);
}

// The loudest level counts, wherever it stands in the block. A peak of 0.5 needs no correction, so
// setting 1 gives just -1 dB; a peak of 1.0 costs 6 dB more. The result is held within the knob's
// -12 to 12 dB.
TEST(MixerControl, AutoGainAimsTheTracksPeakWithinTheKnobsRange) {
  struct Case {
    int setting;  // index of "AutoGain": 0 "Off", i is -i dB
    std::vector<float> levels;
    float gainDb;
  };
  const Case cases[] = {
      {1, {0.1f, 0.5f, 0.25f}, -1.0f},
      {6, {1.0f}, -12.0f},      // -6 dB for the peak and -6 more: clamped to the knob's end
      {1, {0.05f}, 12.0f},      // +20 dB would be needed: clamped
      {1, {0.0f, 0.0f}, 0.0f},  // silence so far: nothing changes
      {0, {0.5f}, 0.0f},        // off
  };
  // The peak is remembered between blocks, so each case needs a new tree to start without one.
  for (const Case& c : cases) {
    MixerTree tree;
    Velk::setSelectedEntry(tree.master("/Engine/Preferences/AutoGain"), c.setting);
    tree.mixers[0]->levelsChanged(0, c.levels.data(), static_cast<int>(c.levels.size()));
    EXPECT_NEAR(Velk::unnormalizedValue(tree.state(0, "EqGain")), c.gainDb, 0.001f) << c.setting;
  }
}

// Traced with setting 1: a peak of 1.0 gives -6 - 1 = -7 dB. The later 0.5 is quieter than the
// remembered peak and changes nothing. Once the node's own deck gets a new track the peak is
// forgotten, and the same 0.5 gives -1 dB.
TEST(MixerControl, AutoGainReachesTheChannelAndKeepsItsPeakUntilItsOwnDeckLoads) {
  MixerTree tree;
  Velk::setSelectedEntry(tree.master("/Engine/Preferences/AutoGain"), 1);
  const float loud[] = {1.0f};
  const float half[] = {0.5f};
  tree.device->log.clear();
  tree.mixers[0]->levelsChanged(0, loud, 1);
  ASSERT_EQ(tree.device->log.calls().size(), 1u);
  EXPECT_EQ(tree.device->log.calls()[0].id(), "deck0.setEqGain");
  EXPECT_NEAR(tree.device->log.calls()[0].args.at(0), -7.0, 0.001);
  tree.mixers[0]->levelsChanged(1, half, 1);  // another deck's levels
  // Every mixer hears of every deck's new track and has to compare the deck number; a load on
  // index 2 must not reset the peak of index 0.
  for (auto& mixer : tree.mixers)
    mixer->trackLengthChanged(2, 44100, 44100.0);  // deck 3's new track
  tree.mixers[0]->levelsChanged(0, half, 1);
  EXPECT_NEAR(Velk::unnormalizedValue(tree.state(0, "EqGain")), -7.0f, 0.001f) << "deck 1's peak is kept";
  for (auto& mixer : tree.mixers)
    mixer->trackLengthChanged(0, 44100, 44100.0);
  tree.mixers[0]->levelsChanged(0, half, 1);
  EXPECT_NEAR(Velk::unnormalizedValue(tree.state(0, "EqGain")), -1.0f, 0.001f);
}

}  // namespace
