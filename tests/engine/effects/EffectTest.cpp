// The effect base, through a real rack: the mix ramp over short and long blocks, a new effect at mix
// 0, switching on and off, and the texts for the GUI.
#include <gtest/gtest.h>

#include "tests/engine/effects/EffectRender.h"

namespace {

constexpr int kOne = 1;  // "Reverb": the test effect that outputs 1.0

struct OneEffectRack {
  explicit OneEffectRack(double scale = 0.0, double offset = 1.0)
      : rack(0, rig.listener.get(), linearEffects({{kOne, {scale, offset}}})), render(rack) {
    rack.setEffect(0, "Reverb");
    rack.setEffectEnabled(0, true);
  }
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
  const std::vector<double> out = one.render.runConstant(0.0, 2048, 2048);
  EXPECT_EQ(out[2047], 1.0);
  EXPECT_LT(out[2046], 1.0);
  EXPECT_DOUBLE_EQ(out[1023], 1024.0 / 2048.0);
}

TEST(Effect, NewEnabledEffectAtMixZeroLeavesTheBlockBitIdentical) {
  OneEffectRack one(3.0, 0.25);
  std::vector<double> left = noise(4096, 5), right = noise(4096, 6);
  const std::vector<double> inLeft = left, inRight = right;
  one.render.run(left, right);
  EXPECT_EQ(left, inLeft);
  EXPECT_EQ(right, inRight);
}

TEST(Effect, SwitchedOffKeepsTheBlockAndItsMixLevel) {
  OneEffectRack one;
  one.rack.setEffectMix(0, 1.0);
  one.render.runConstant(0.0, RackRender::kBlock);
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
  EXPECT_EQ(rig.notes.lines, (std::vector<std::string>{"knobLabel 1 2 ", "buttonLabel 1 2 ",
                                                       "knobToolTip 1 2 " + std::string(31, 'x')}));
}

}  // namespace
