// The hyper effect node: the target list, what the touch does by kind of effect and how the release
// restores the slot, the knobs acting only while touched, and the touch staying with the slot it was
// pressed on. The node writes the slot nodes' states, which reach real signal paths' rack doubles.
#include <gtest/gtest.h>

#include "tests/engine/controls/FxTree.h"

namespace {

// A tree of slot nodes with the hyper node's four controls on top. Decks and places count from 0
// in these helpers, while the target list counts from 1 and keeps entry 0 for no target, so slot
// (deck, place) is entry 4 * deck + place + 1. Slot (2, 1) is therefore entry 10.
struct HyperTree : FxTree {
  void target(int index) { Velk::setSelectedEntry(hyperState("HyperFXControlFX"), index); }
  void touch(bool on) { Velk::setSwitch(hyperState("HyperFXControlTouch"), on); }
  void param(float v) { Velk::setControllerValue(hyperState("HyperFXControlParam"), v); }
  void mix(float v) { Velk::setControllerValue(hyperState("HyperFXControlMix"), v); }
  float value(int deck, int place, const char* name) { return Velk::controllerValue(slot(deck, place, name)); }
  bool on(int deck, int place, const char* name) { return Velk::switchState(slot(deck, place, name)); }
};

// "Deck 3 FX 2" is the entry 4 * 2 + 2.
constexpr int kDeck3Fx2 = 10;

TEST(HyperFXControl, TheTargetListNamesEveryDecksFourSlots) {
  HyperTree tree;
  Property* list = tree.hyperState("HyperFXControlFX");
  // One entry for "No" and four slots on four decks: 1 + 4 * 4 = 17, so the last index is 16.
  ASSERT_EQ(StringListTranslator::entryCount(list->state()), 17);
  EXPECT_EQ(StringListTranslator::entryBytes(list->state(), 0), "No");
  EXPECT_EQ(StringListTranslator::entryBytes(list->state(), kDeck3Fx2), "Deck 3 FX 2");
  EXPECT_EQ(StringListTranslator::entryBytes(list->state(), 16), "Deck 4 FX 4");
  EXPECT_EQ(Velk::textOf(tree.hyperState("HyperFXControlParam")), "20.5 s");
}

TEST(HyperFXControl, ATouchOnASwitchedOffFlangerOpensItAndTheReleaseRestoresIt) {
  HyperTree tree;
  tree.choose(2, 1, "Flanger");
  Velk::setSwitch(tree.slot(2, 1, "Enable"), false);
  Velk::setControllerValue(tree.slot(2, 1, "Mix"), 0.3f);
  Velk::setControllerValue(tree.slot(2, 1, "ParamKnob"), 0.2f);
  tree.target(kDeck3Fx2);
  // Choosing the effect and setting its states may already have called the rack. Clearing here
  // leaves just the calls of the touch, the knob and the release for the comparison below.
  tree.device->log.clear();

  tree.touch(true);
  // The slot was off with its mix at 0.3, so both the switch and the mix have to move before the
  // effect is heard in full.
  EXPECT_TRUE(tree.on(2, 1, "Enable"));
  EXPECT_FLOAT_EQ(tree.value(2, 1, "Mix"), 1.0f);
  tree.param(0.9f);
  EXPECT_FLOAT_EQ(tree.value(2, 1, "ParamKnob"), 0.9f);
  tree.mix(0.1f);
  EXPECT_FLOAT_EQ(tree.value(2, 1, "Mix"), 1.0f) << "the mix knob drives knob-and-mix effects only";

  tree.touch(false);
  EXPECT_FALSE(tree.on(2, 1, "Enable"));
  EXPECT_FLOAT_EQ(tree.value(2, 1, "Mix"), 0.3f);
  EXPECT_FLOAT_EQ(tree.value(2, 1, "ParamKnob"), 0.2f);
  // The order counts. The mix goes to full before the effect is enabled, and on release the mix
  // and the knob are put back before it is disabled. The long decimals are the floats 0.9, 0.3 and
  // 0.2 printed with nine digits.
  const std::vector<std::string> calls = tree.allRackCalls();
  EXPECT_EQ(calls, (std::vector<std::string>{"rack2.setEffectMix 1 1", "rack2.setEffectEnabled 1 1",
                                             "rack2.setEffectKnob 1 0 0.899999976", "rack2.setEffectMix 1 0.300000012",
                                             "rack2.setEffectKnob 1 0 0.200000003", "rack2.setEffectEnabled 1 0"}));
}

TEST(HyperFXControl, ADelayKeepsItsMixUntilTheMixKnobMovesAndIsRestored) {
  HyperTree tree;
  tree.choose(0, 0, "Delay");
  Velk::setControllerValue(tree.slot(0, 0, "Mix"), 0.4f);
  // Entry 1 is deck 0, place 0: the first slot of the list.
  tree.target(1);
  tree.touch(true);
  EXPECT_FLOAT_EQ(tree.value(0, 0, "Mix"), 0.4f);
  tree.mix(0.8f);
  tree.param(0.6f);
  EXPECT_FLOAT_EQ(tree.value(0, 0, "Mix"), 0.8f);
  EXPECT_FLOAT_EQ(tree.value(0, 0, "ParamKnob"), 0.6f);
  tree.touch(false);
  EXPECT_FLOAT_EQ(tree.value(0, 0, "Mix"), 0.4f);
  // The test never set this knob before the touch, so 0.0 is the value it had after the effect was
  // chosen.
  EXPECT_FLOAT_EQ(tree.value(0, 0, "ParamKnob"), 0.0f);
  EXPECT_TRUE(tree.on(0, 0, "Enable")) << "it was on before the touch";
}

TEST(HyperFXControl, BrakePressesItsButtonWhileTouchedAndIgnoresTheKnobs) {
  HyperTree tree;
  tree.choose(1, 3, "Brake");
  Velk::setSwitch(tree.slot(1, 3, "Enable"), false);
  tree.target(8);  // Deck 2 FX 4
  tree.device->log.clear();
  tree.touch(true);
  EXPECT_TRUE(tree.on(1, 3, "ParamButtonShift"));
  tree.param(0.9f);
  tree.mix(0.9f);
  // Nothing here has set the Brake's knob or mix, so 0.05 and 1.0 are what it had before the
  // touch. Had the hyper knobs got through, both would read 0.9.
  EXPECT_FLOAT_EQ(tree.value(1, 3, "ParamKnob"), 0.05f);
  EXPECT_FLOAT_EQ(tree.value(1, 3, "Mix"), 1.0f);
  tree.touch(false);
  EXPECT_FALSE(tree.on(1, 3, "ParamButtonShift"));
  EXPECT_FALSE(tree.on(1, 3, "Enable")) << "its switch is left alone";
  // Just the button's press and release reach the rack. An enable, mix or knob call would make the
  // list longer and fail the comparison.
  EXPECT_EQ(tree.allRackCalls(),
            (std::vector<std::string>{"rack1.setEffectButton 3 0 1", "rack1.setEffectButton 3 0 0"}));
}

TEST(HyperFXControl, KnobsWithoutATouchAndTouchesWithoutAnEffectDoNothing) {
  HyperTree tree;
  tree.choose(0, 0, "Flanger");
  tree.target(1);
  tree.device->log.clear();
  // The target holds a Flanger here, so the missing touch is the one thing that keeps the two
  // knobs from acting.
  tree.param(0.9f);
  tree.mix(0.9f);
  tree.target(2);  // an empty slot
  tree.touch(true);
  tree.param(0.1f);
  tree.touch(false);
  tree.target(0);  // no target
  tree.touch(true);
  tree.touch(false);
  // One check at the end covers all three situations: knobs without a touch, a touch on an empty
  // slot and a touch without a target.
  EXPECT_TRUE(tree.allRackCalls().empty());
  EXPECT_FLOAT_EQ(tree.value(0, 0, "ParamKnob"), 0.0f);
}

TEST(HyperFXControl, TheReleaseRestoresTheSlotThatWasTouchedWhateverTheTargetIsThen) {
  struct Case {
    const char* name;
    int newTarget;
  };
  // Entry 6 is 4 * 1 + 1 + 1, the Phaser's slot below. It holds an effect with a mix of its own,
  // so a release that followed the new target would change values that are checked. Entry 0 covers
  // a target taken away during the touch.
  for (const Case& c : {Case{"another slot", 6}, Case{"no target", 0}}) {
    HyperTree tree;
    tree.choose(0, 0, "Flanger");
    Velk::setSwitch(tree.slot(0, 0, "Enable"), false);
    Velk::setControllerValue(tree.slot(0, 0, "Mix"), 0.3f);
    tree.choose(1, 1, "Phaser");  // Deck 2 FX 2
    Velk::setControllerValue(tree.slot(1, 1, "Mix"), 0.6f);
    tree.target(1);
    tree.touch(true);
    // The target changes while the touch is still on. The knob movement after it must not reach
    // the Phaser, whose knob is expected to stay at 0.0.
    tree.target(c.newTarget);
    tree.param(0.8f);
    tree.touch(false);
    EXPECT_FALSE(tree.on(0, 0, "Enable")) << c.name;
    EXPECT_FLOAT_EQ(tree.value(0, 0, "Mix"), 0.3f) << c.name;
    EXPECT_FLOAT_EQ(tree.value(0, 0, "ParamKnob"), 0.0f) << c.name;
    EXPECT_FLOAT_EQ(tree.value(1, 1, "Mix"), 0.6f) << c.name;
    EXPECT_FLOAT_EQ(tree.value(1, 1, "ParamKnob"), 0.0f) << c.name;
    // The touch has ended: a new press acts.
    tree.target(6);
    tree.touch(true);
    // The mix rises from 0.6 to 1.0, which shows that the earlier release left no touch pending
    // that would block this one.
    EXPECT_FLOAT_EQ(tree.value(1, 1, "Mix"), 1.0f) << c.name;
  }
}

}  // namespace
