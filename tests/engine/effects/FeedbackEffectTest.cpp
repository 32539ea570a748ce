// The "Feedback" effect: the loop's length at two rates, the ringing of its harmonics after an
// impulse, bounded by the soft limit, and the value text.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/effects/Feedback.h"
#include "support/DominantFrequency.h"
#include "tests/engine/effects/OneEffectRack.h"

namespace {

TEST(FeedbackEffect, TheLoopLastsOneFiftyFifthOfASecond) {
  EXPECT_EQ(FeedbackImp(44100.0, nullptr).lineLength(), 802);
  EXPECT_EQ(FeedbackImp(48000.0, nullptr).lineLength(), 873);
  EXPECT_EQ(FeedbackImp(0.0, nullptr).lineLength(), 0);
}

TEST(FeedbackEffect, AfterAnImpulseTheLoopRingsAtItsHarmonicsAndAddsAtMostTheLimit) {
  OneEffectRack feedback("Feedback");
  feedback.rack.setEffectKnob(0, 0, 0.5);
  std::vector<double> in(6 * 44100, 0.0);
  in[20 * RackRender::kBlock] = 1.0;  // once the mix has reached 1
  const std::vector<double> out = feedback.render.runMono(in);
  for (size_t i = 0; i < out.size(); ++i)
    ASSERT_LE(std::fabs(out[i] - in[i]), 0.2 + 1e-9) << i;
  // The loop rings where the filter lets most through, on the harmonics of its length: its
  // strongest line and the strongest line of the square wave's third harmonic.
  const double fundamental = 44100.0 / 802.0;
  const double strongest = TestSupport::dominantFrequency(out, 2 * 44100, 6 * 44100, 100.0, 3000.0);
  const double third = TestSupport::dominantFrequency(out, 2 * 44100, 6 * 44100, 2.5 * strongest, 3.5 * strongest);
  for (double found : {strongest, third}) {
    const double k = std::round(found / fundamental);
    EXPECT_NEAR(found, k * fundamental, 0.01 * k * fundamental) << found;
  }
  EXPECT_TRUE(feedback.noted("knobLabel 0 0 Drive"));
  EXPECT_EQ(feedback.valueText(0.5), "Drive: 50 %");
}

}  // namespace
