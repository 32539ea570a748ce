// The effect base, through a real rack: the mix ramp over short and long blocks, a new effect at mix
// 0, switching on and off, the texts for the GUI, and which control a block's applyParameters sees
// moved.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "tests/engine/effects/EffectRender.h"

namespace EffectTestLocal {

constexpr int kOne = 1;  // "Reverb": the test effect that outputs 1.0

// Scale 0 and offset 1 make the effect put out 1.0 whatever comes in, so with an input of 0 the
// rack's output is the mix level itself. The effect is on, but its mix stays 0 until a test sets
// it.
struct OneEffectRack {
  explicit OneEffectRack(double scale = 0.0, double offset = 1.0)
      : rack(0, rig.listener.get(), linearEffects({{kOne, {scale, offset}}})), render(rack) {
    rack.setEffect(0, "Reverb");
    rack.setEffectEnabled(0, true);
  }
  // The order matters: rack takes the rig's listener and render takes rack, so they are built in
  // this order and destroyed in reverse.
  EffectRig rig;
  DeckEffectsRack rack;
  RackRender render;
};

TEST(Effect, MixRampCoversCountOverAThousandOfTheDistancePerShortBlock) {
  OneEffectRack one;
  one.rack.setEffectMix(0, 1.0);
  std::vector<std::vector<double>> blocks;
  for (int block = 0; block < 11; ++block)
    blocks.push_back(one.render.runConstant(0.0, RackRender::kBlock));
  // A 512-frame block covers 512 / 1000 of what is left: 0.512 from 0, then 0.512 + 0.512 x 0.488
  // = 0.761856.
  EXPECT_NEAR(blocks[0].back(), 0.512, 1e-12);
  EXPECT_NEAR(blocks[1].back(), 0.761856, 1e-12);
  // 0.488^10 of the distance is left after ten blocks: under 0.001, so the eleventh block is at 1.
  EXPECT_LT(blocks[9].back(), 1.0);
  EXPECT_GT(1.0 - blocks[9].back(), 0.0007);
  for (double x : blocks[10])
    ASSERT_EQ(x, 1.0);
}

TEST(Effect, MixRampReachesItsTargetAtTheLastFrameOfALongBlock) {
  OneEffectRack one;
  one.rack.setEffectMix(0, 1.0);
  // With more than 1000 frames count / 1000 would overshoot, so the ramp spreads over the whole
  // block: frame i stands at (i + 1) / 2048.
  const std::vector<double> out = one.render.runConstant(0.0, 2048, 2048);
  EXPECT_EQ(out[2047], 1.0);
  EXPECT_LT(out[2046], 1.0);
  EXPECT_DOUBLE_EQ(out[1023], 1024.0 / 2048.0);
}

TEST(Effect, NewEnabledEffectAtMixZeroLeavesTheBlockBitIdentical) {
  OneEffectRack one(3.0, 0.25);
  std::vector<double> left = noise(4096, 5), right = noise(4096, 6);
  // run works in place, so the input is copied before it.
  const std::vector<double> inLeft = left, inRight = right;
  one.render.run(left, right);
  EXPECT_EQ(left, inLeft);
  EXPECT_EQ(right, inRight);
}

TEST(Effect, SwitchedOffKeepsTheBlockAndItsMixLevel) {
  OneEffectRack one;
  one.rack.setEffectMix(0, 1.0);
  one.render.runConstant(0.0, RackRender::kBlock);
  // A share m of the effect left in the block would show as 0.25 + 0.75 m.
  one.rack.setEffectEnabled(0, false);
  const std::vector<double> off = one.render.runConstant(0.25, RackRender::kBlock);
  EXPECT_EQ(off.back(), 0.25);
  one.rack.setEffectEnabled(0, true);
  // The ramp goes on from 0.512: 0.512 + 0.488 x 0.512 after this block.
  EXPECT_NEAR(one.render.runConstant(0.0, RackRender::kBlock).back(), 0.761856, 1e-12);
}

TEST(Effect, TextsAreCutToThirtyOneBytesAndGoNowhereFromPlaceMinusOne) {
  EffectRig rig;
  struct Texts : LinearTestEffect {
    using LinearTestEffect::LinearTestEffect;
    void send() { setKnobToolTip(QString(40, QLatin1Char('x'))); }
  };
  Texts shown(EffectRecipe{kOne, 1, 2, 44100.0, rig.listener.get(), 0}, 1.0, 0.0);
  Texts hidden(EffectRecipe{kOne, 1, -1, 44100.0, rig.listener.get(), 0}, 1.0, 0.0);
  shown.send();
  hidden.send();
  // Comparing the whole list also proves that the effect at place -1 noted nothing. The two empty
  // labels come before the tooltip, so they date from construction.
  EXPECT_EQ(rig.notes.lines, (std::vector<std::string>{"knobLabel 1 2 ", "buttonLabel 1 2 ",
                                                       "knobToolTip 1 2 " + std::string(31, 'x')}));
}

TEST(Effect, ApplyParametersSeesTheKnobOrButtonThatMovedSinceTheBlockBefore) {
  // knob and button are the numbers applyParameters should see, -1 where none moved.
  struct Case {
    const char* name;
    std::function<void(Effect&)> change;
    int knob, button;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"knob 7", [](Effect& e) { e.setKnob(7, 0.5); }, 7, -1},
      {"button 2", [](Effect& e) { e.setButton(2, true); }, -1, 2},
      {"knob and button", [](Effect& e) { e.setKnob(1, 0.5), e.setButton(0, false); }, 1, 0},
      {"two knobs: the last", [](Effect& e) { e.setKnob(1, 0.5), e.setKnob(4, 0.25); }, 4, -1},
      {"knob then mix", [](Effect& e) { e.setKnob(3, 0.5), e.setMix(0.5); }, 3, -1},
      {"mix", [](Effect& e) { e.setMix(0.5); }, -1, -1},
      {"tap", [](Effect& e) { e.setTap(500.0); }, -1, -1},
      {"send mode", [](Effect& e) { e.setSendMode(true); }, -1, -1},
      {"refused knob, then mix", [nan](Effect& e) { e.setKnob(3, nan), e.setMix(0.5); }, -1, -1},
  };
  struct Watching : LinearTestEffect {
    using LinearTestEffect::LinearTestEffect;
    // The moved controls are read inside the call, since they are gone again after the block.
    void applyParameters() override {
      LinearTestEffect::applyParameters();
      seen.emplace_back(changedKnob(), changedButton());
    }
    void block() {
      beginBlock();
      endBlock();
    }
    std::vector<std::pair<int, int>> seen;
  };
  EffectRig rig;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Watching effect(EffectRecipe{kOne, 0, 0, 44100.0, rig.listener.get(), 0}, 1.0, 0.0);
    effect.block();  // the units made at construction
    effect.seen.clear();
    c.change(effect);
    effect.block();
    // One entry means one call for the block, even after two changes. The refused NaN leaves no
    // trace: the mix alone brings that call.
    EXPECT_EQ(effect.seen, (std::vector<std::pair<int, int>>{{c.knob, c.button}}));
    // Taken once: a later change from elsewhere sees no control moved.
    effect.block();
    effect.setMix(0.75);
    effect.block();
    // Two entries for three blocks: the block without a change does not call applyParameters.
    EXPECT_EQ(effect.seen, (std::vector<std::pair<int, int>>{{c.knob, c.button}, {-1, -1}}));
  }
}

}  // namespace EffectTestLocal
