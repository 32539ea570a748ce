// The master node's mixing section: cueing through the crossfader parks and restores the mix
// position, the style buttons and the style list drive one crossfader algorithm without feeding
// back, inversion swaps the decks' sides, the combined listening knob cues the switched decks, and
// the meters and limiters show the Device's reports.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/engine/controls/MasterTree.h"

namespace {

TEST(MasterControlMixing, CueingThroughTheCrossfaderParksTheMixPositionAndRestoresIt) {
  MasterTree tree;
  // The cue switch can be used just near an end of the crossfader: it is locked at 0.5 and free at
  // 0.01.
  tree.setValue("Crossfader", 0.5f);
  EXPECT_FALSE(tree.editable("CrossFaderPFL")) << "away from the ends";
  tree.setValue("Crossfader", 0.01f);
  EXPECT_TRUE(tree.editable("CrossFaderPFL"));
  // Cueing keeps the mix position of that moment in CrossfaderMasterValue. The crossfader can then
  // move freely, and the curve is locked until cueing ends.
  tree.set("CrossFaderPFL", true);
  EXPECT_FLOAT_EQ(tree.value("CrossfaderMasterValue"), 0.01f);
  EXPECT_FALSE(tree.editable("CrossfaderCurve"));
  tree.setValue("Crossfader", 0.7f);
  EXPECT_TRUE(tree.editable("CrossFaderPFL")) << "cueing keeps the switch usable while the crossfader moves";
  // The moves to 0.01 and 0.7 have been logged too. Only what ending the cueing sends is of
  // interest below.
  tree.device->log.clear();
  tree.set("CrossFaderPFL", false);
  EXPECT_FLOAT_EQ(tree.value("Crossfader"), 0.01f);
  EXPECT_FALSE(tree.editable("CrossFaderPFL")) << "cueing ended at 0.7, away from the ends";
  EXPECT_TRUE(tree.editable("CrossfaderCurve"));
  // The preview ends before the parked position is sent again. The position is the float 0.01
  // printed with nine digits.
  EXPECT_EQ(tree.device->log.lines(), (std::vector<std::string>{"device.setCrossfaderCuePreview 0",
                                                                "device.setCrossfaderPosition 0.00999999978"}));
}

TEST(MasterControlMixing, TheCurveSendsTheCurrentPositionAgainAndShowsAWholePercent) {
  MasterTree tree;
  tree.setValue("Crossfader", 0.25f);
  tree.device->log.clear();
  tree.setValue("CrossfaderCurve", 0.75f);
  // The position follows the curve although it hasn't changed, so that the new curve takes effect
  // at once and not at the next move of the crossfader. 0.75 and 0.25 are exact in binary, which
  // is why they print without extra digits.
  EXPECT_EQ(tree.device->log.lines(),
            (std::vector<std::string>{"device.setCrossfaderCurve 0.75", "device.setCrossfaderPosition 0.25"}));
  EXPECT_EQ(tree.text("CrossfaderCurve"), "75 %");
  tree.setValue("CueMix", 0.5f);
  EXPECT_EQ(tree.text("CueMix"), "50 %");
}

TEST(MasterControlMixing, EachStyleButtonSendsItsAlgorithmAndSelectsItsListEntry) {
  struct Case {
    const char* button;
    const char* typeList;
    int type;
    int algorithm;
    int listEntry;
  };
  // The button alone decides the list entry, while the algorithm also depends on the button's type
  // list. Cut with type 0 sends 5 and with type 2 sends 7, and both select entry 3. The duck types
  // run the other way: type 0 sends 9 and type 1 sends 8.
  const Case cases[] = {
      {"CrossfaderStyleCut", "CrossfaderCutType", 0, 5, 3},
      {"CrossfaderStyleCut", "CrossfaderCutType", 2, 7, 3},
      {"CrossfaderStyleFreq", "CrossfaderFilterType", 0, 1, 1},
      {"CrossfaderStyleFreq", "CrossfaderFilterType", 1, 2, 1},
      {"CrossfaderStyleDuck", "CrossfaderDuckType", 1, 8, 2},  // "Band-Duck"
      {"CrossfaderStyleDuck", "CrossfaderDuckType", 0, 9, 2},  // "Standard"
      {"CrossfaderStyleMorph", "CrossfaderMorphType", 0, 3, 4},
      {"CrossfaderStyleMorph", "CrossfaderMorphType", 1, 4, 4},
  };
  for (const Case& c : cases) {
    MasterTree tree;
    // The type is chosen before the style goes on, and the log is cleared between the two, so the
    // single call expected below comes from the button.
    tree.select(c.typeList, c.type);
    tree.device->log.clear();
    tree.set(c.button, true);
    // Exactly one call. If the button's change of the list came back as a choice of its own, the
    // algorithm would be sent twice.
    EXPECT_EQ(tree.deviceCalls("setCrossfaderStyle"),
              (std::vector<std::string>{"device.setCrossfaderStyle " + std::to_string(c.algorithm)}))
        << c.button << " " << c.type;
    EXPECT_EQ(Velk::selectedEntry(tree.state("CrossfaderStyleSelect")), c.listEntry) << c.button;
    // The curve is locked while a style is on and is free again with algorithm 0.
    EXPECT_FALSE(tree.editable("CrossfaderCurve")) << c.button;
    tree.device->log.clear();
    tree.set(c.button, false);
    EXPECT_EQ(tree.deviceCalls("setCrossfaderStyle"), (std::vector<std::string>{"device.setCrossfaderStyle 0"}))
        << "switching the style off returns to Standard";
    EXPECT_EQ(Velk::selectedEntry(tree.state("CrossfaderStyleSelect")), 0);
    EXPECT_TRUE(tree.editable("CrossfaderCurve"));
  }
}

TEST(MasterControlMixing, TheStyleListSwitchesItsButtonOnceWithoutReenteringItself) {
  MasterTree tree;
  // Cut with type 1 is algorithm 6, between the 5 and 7 of the table above.
  tree.select("CrossfaderCutType", 1);
  tree.device->log.clear();
  tree.select("CrossfaderStyleSelect", 3);
  EXPECT_TRUE(tree.on("CrossfaderStyleCut"));
  EXPECT_EQ(tree.deviceCalls("setCrossfaderStyle"), (std::vector<std::string>{"device.setCrossfaderStyle 6"}));
  EXPECT_EQ(Velk::selectedEntry(tree.state("CrossfaderStyleSelect")), 3);

  // Another button takes over: the previous one goes off and its handler leaves the style alone.
  tree.device->log.clear();
  tree.set("CrossfaderStyleDuck", true);
  // The Cut button goes off as a result of Duck going on. If its handler treated that like a user
  // switching the style off, a call with 0 would follow and the list would fall back to entry 0.
  EXPECT_FALSE(tree.on("CrossfaderStyleCut"));
  EXPECT_EQ(tree.deviceCalls("setCrossfaderStyle"), (std::vector<std::string>{"device.setCrossfaderStyle 8"}));
  EXPECT_EQ(Velk::selectedEntry(tree.state("CrossfaderStyleSelect")), 2);

  tree.device->log.clear();
  // Entry 0 has no button of its own, so choosing it has to switch the lit one off, and that still
  // sends a single call.
  tree.select("CrossfaderStyleSelect", 0);
  EXPECT_FALSE(tree.on("CrossfaderStyleDuck"));
  EXPECT_EQ(tree.deviceCalls("setCrossfaderStyle"), (std::vector<std::string>{"device.setCrossfaderStyle 0"}));
}

TEST(MasterControlMixing, InvertingSwapsEveryDecksSidesAndTogglesTheInvertedAlgorithm) {
  MasterTree tree;
  // The state names count decks from 1: deck 0 and "Left" give "Deck1CrossfaderLeft".
  auto side = [&](int deck, const char* which) {
    return tree.on("Deck" + std::to_string(deck + 1) + "Crossfader" + which);
  };
  // A and C start on the left, B and D on the right.
  for (int deck = 0; deck < 4; ++deck) {
    EXPECT_EQ(side(deck, "Left"), deck % 2 == 0) << deck;
    EXPECT_EQ(side(deck, "Right"), deck % 2 == 1) << deck;
  }
  tree.press("CrossfaderInverted");
  for (int deck = 0; deck < 4; ++deck) {
    EXPECT_EQ(side(deck, "Left"), deck % 2 == 1) << deck;
    EXPECT_EQ(side(deck, "Right"), deck % 2 == 0) << deck;
  }
  EXPECT_TRUE(tree.on("CrossfaderStyleInverted"));
  EXPECT_EQ(tree.deviceCalls("setCrossfaderOption"), (std::vector<std::string>{"device.setCrossfaderOption 1"}));
  // The decks are swapped in order, so the last call is for deck 3. It started on the right and is
  // now switched on for the left.
  EXPECT_EQ(tree.device->log.last("device.setDeckCrossfaderLeft").line(), "device.setDeckCrossfaderLeft 3 1");

  // A side switched on takes the deck off the other side; both may be off.
  tree.set("Deck1CrossfaderLeft", true);
  EXPECT_FALSE(tree.on("Deck1CrossfaderRight"));
  // Switching a side off doesn't bring the other one back, which leaves the deck on neither side.
  tree.set("Deck1CrossfaderLeft", false);
  EXPECT_FALSE(tree.on("Deck1CrossfaderRight"));
}

TEST(MasterControlMixing, TheTransformsOpenTheirSideAndReleaseIt) {
  MasterTree tree;
  tree.set("CrossfaderTransformLeft", true);
  tree.set("CrossfaderTransformLeft", false);
  tree.set("CrossfaderTransformRight", true);
  // The left side is sent as 1 and the right as 0. A release clears the transform without naming a
  // side.
  EXPECT_EQ(tree.device->log.lines(),
            (std::vector<std::string>{"device.setCrossfaderTransform 1", "device.clearCrossfaderTransform",
                                      "device.setCrossfaderTransform 0"}));
}

TEST(MasterControlMixing, ExclusiveCueingLeavesOneDeckListening) {
  for (bool exclusive : {false, true}) {
    MasterTree tree;
    Velk::setSwitch(tree.map->getProperty("/Engine/Preferences/CueExclusive"), exclusive);
    // Decks 0, 1 and 3 go on first and deck 2 last. With exclusive cueing the last one switched on
    // has to turn the others off; without it all four stay on.
    for (int deck : {0, 1, 3})
      Velk::setSwitch(tree.deckState(deck, "/Mixer/PFL"), true);
    Velk::setSwitch(tree.deckState(2, "/Mixer/PFL"), true);
    for (int deck = 0; deck < 4; ++deck)
      EXPECT_EQ(tree.pfl(deck), deck == 2 || !exclusive) << deck << " exclusive " << exclusive;
  }
}

TEST(MasterControlMixing, TheCombinedKnobCuesTheSwitchedDeckOfItsHalf) {
  struct Case {
    float knob;
    bool headphoneMaster;
    int listening;
    float cueMix;
  };
  // Up to and including 0.5 the knob cues the left deck and its position is the cue mix. Above
  // that it cues the right deck and the mix runs back: 0.8 gives 1 - 0.8 = 0.2. In headphone
  // master mode the mix is 1.0 on either half.
  const Case cases[] = {
      {0.3f, false, 0, 0.3f}, {0.8f, false, 1, 0.2f}, {0.5f, false, 0, 0.5f},
      {0.3f, true, 0, 1.0f},  {0.8f, true, 1, 1.0f},
  };
  // Without reported deck switches the knob has to fall back on the same two decks, 0 and 1.
  for (bool switchesReported : {true, false}) {
    for (const Case& c : cases) {
      MasterTreeOptions options;
      options.deckSwitches = switchesReported;
      MasterTree tree(options);
      // Deck 3 belongs to neither half. It is cued beforehand so that the check below also shows
      // the knob taking other decks off the headphones.
      Velk::setSwitch(tree.deckState(3, "/Mixer/PFL"), true);
      tree.set("HeadPhoneMasterMode", c.headphoneMaster);
      tree.device->log.clear();
      tree.setValue("CombinedPFL", c.knob);
      for (int deck = 0; deck < 4; ++deck)
        EXPECT_EQ(tree.pfl(deck), deck == c.listening) << c.knob << " deck " << deck;
      // A tolerance is needed because 1 - 0.8 in floats is not exactly the float 0.2.
      EXPECT_NEAR(tree.value("CueMix"), c.cueMix, 1e-6) << c.knob << " " << c.headphoneMaster;
      EXPECT_NEAR(tree.device->log.last("device.setCueMix").args.at(0), c.cueMix, 1e-6);
    }
  }
}

TEST(MasterControlMixing, TheDeckSwitchesChooseTheCuedDecksAndIgnoreOtherIndexes) {
  MasterTree tree;
  // The switches now put deck 2 on the left half and deck 3 on the right, in place of decks 0 and
  // 1.
  Velk::setSelectedEntry(tree.map->getProperty("/Engine/ControllerDevicesControl/DeckSwitchLeft"), 2);
  Velk::setSelectedEntry(tree.map->getProperty("/Engine/ControllerDevicesControl/DeckSwitchRight"), 3);
  tree.setValue("CombinedPFL", 0.2f);
  EXPECT_TRUE(tree.pfl(2));
  tree.setValue("CombinedPFL", 0.9f);
  EXPECT_TRUE(tree.pfl(3));
  EXPECT_FALSE(tree.pfl(2));

  // A switch list longer than the four decks: its fifth entry names no deck and changes nothing.
  tree.own("/Engine/ControllerDevicesControl/DeckSwitchRight",
           StringListTranslator::createInitialState(4, 4, {"Deck A", "Deck B", "Deck C", "Deck D", "All"}));
  // Makes sure that the switch really stands on the fifth entry, index 4, before the knob is
  // turned. Decks go from 0 to 3, so that index names none of them.
  ASSERT_EQ(Velk::selectedEntry(tree.map->getProperty("/Engine/ControllerDevicesControl/DeckSwitchRight")), 4);
  tree.setValue("CombinedPFL", 0.8f);
  // Deck 3 was cued by the earlier turn to 0.9 and stays so. An index outside the four decks must
  // neither cue a deck nor clear the present one.
  EXPECT_TRUE(tree.pfl(3));
}

TEST(MasterControlMixing, LevelsAndVolumesReachTheDeviceAsNormalizedValues) {
  MasterTree tree;
  tree.setValue("CueVolume", 0.5f);
  tree.setValue("MasterVolume", 0.25f);
  tree.set("CueSplit", true);
  EXPECT_EQ(
      tree.device->log.lines(),
      (std::vector<std::string>{"device.setCueVolume 0.5", "device.setMasterVolume 0.25", "device.setCueSplit 1"}));
  // The device gets the plain 0.25, while the text shows it in decibels: 20 * log10(0.25) is about
  // -12.04.
  EXPECT_EQ(tree.text("MasterVolume"), "-12.04 dB");
}

/// Counts the changes of one property from now on.
class ChangeCounter : public Property::Observer {
public:
  explicit ChangeCounter(Property* property) {
    property->addObserver(this);  // which reports the present state once
    changes = 0;
  }
  // Counts notifications and not values, so a second write that changes nothing would show if it
  // were passed on.
  void stateChanged(Property*) override { ++changes; }
  int changes = 0;
};

TEST(MasterControlMixing, MetersShowHundredthsOnceAndLimitersFollowTheirReports) {
  MasterTree tree;
  struct Case {
    double level;
    float shown;
    int writes;  // changes of the meter so far
  };
  for (const char* meter : {"MasterMeter", "CueMeter"}) {
    ChangeCounter counter(tree.state(meter));
    auto report = [&](double level) {
      if (std::string(meter) == "MasterMeter")
        tree.listener->masterLevelChanged(level);
      else
        tree.listener->cueLevelChanged(level);
    };
    // The meter keeps a level byte: 0.12 reads back as 30/255.
    for (const Case& c : {Case{1.7, 1.0f, 1}, Case{0.123, 0.12f, 2}, Case{0.121, 0.12f, 2}, Case{0.004, 0.0f, 3},
                          Case{std::nan(""), 0.0f, 3}}) {
      // 1.7 is cut to 1.0. 0.123 and 0.121 both round to 0.12, so the second one writes nothing.
      // 0.004 rounds to 0, and a level that is not a number leaves the meter at 0 without another
      // write.
      report(c.level);
      // One step of the stored byte is allowed as the difference, because 30 / 255 is about 0.118
      // and not 0.12.
      EXPECT_NEAR(tree.meter(meter), c.shown, 1.0 / 255.0) << meter << " " << c.level;
      EXPECT_EQ(counter.changes, c.writes) << meter << " " << c.level;
    }
  }
  tree.listener->masterLimiterChanged(1);
  tree.listener->cueLimiterChanged(0);
  EXPECT_TRUE(tree.on("MasterLimiter"));
  EXPECT_FALSE(tree.on("CueLimiter"));
}

TEST(MasterControlMixing, ChangesBeforeTheDeviceWaitForTheStartUpPassAndAttributeChangesCallNothing) {
  MasterTreeOptions options;
  // The tree is built without starting the device, so the changes below are made while there is
  // nothing to send them to.
  options.start = false;
  MasterTree tree(options);
  tree.setValue("Crossfader", 0.3f);
  tree.set("CrossfaderStyleCut", true);
  EXPECT_TRUE(tree.device->log.calls().empty());
  tree.wrapper->setDevice(tree.device.get());
  // The device has been set by now, and this pass notifies every property again. That is how the
  // states changed earlier reach it.
  tree.map->notifyAllProperties();
  EXPECT_EQ(tree.device->log.last("device.setCrossfaderPosition").line(), "device.setCrossfaderPosition 0.300000012");
  EXPECT_EQ(tree.device->log.last("device.setCrossfaderStyle").line(), "device.setCrossfaderStyle 5");
  EXPECT_EQ(Velk::selectedEntry(tree.state("CrossfaderStyleSelect")), 3);
  // Decks A and C start on the left, B and D on the right: each end of the crossfader hears a deck.
  for (int deck = 0; deck < 4; ++deck) {
    // Counted and not just looked up, so that a side sent twice during the pass would fail as
    // well.
    EXPECT_EQ(tree.device->log.countStarting("device.setDeckCrossfaderLeft " + std::to_string(deck) +
                                             (deck % 2 == 0 ? " 1" : " 0")),
              1)
        << deck;
    EXPECT_EQ(tree.device->log.countStarting("device.setDeckCrossfaderRight " + std::to_string(deck) +
                                             (deck % 2 == 0 ? " 0" : " 1")),
              1)
        << deck;
  }
  tree.device->log.clear();
  // Locking or flashing a control changes its state but not its value. Observers may hear of it,
  // but the device must not be called.
  Velk::setEditable(tree.state("Crossfader"), false);
  Velk::setFlashing(tree.state("MasterVolume"), true);
  EXPECT_TRUE(tree.device->log.calls().empty());
}

}  // namespace
