// The delay line unit: where a delay of D samples reads, the longest delay, the output limit,
// saturating regeneration, and audio before the rate is known.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/effects/dsp/DXEDelay.h"
#include "tests/engine/effects/EffectRender.h"

namespace DelayLineTestLocal {

constexpr double kRate = 44100.0;

/// The frame at which an impulse at frame 0 comes out of a line set to ms (after the line settled).
int echoFrame(double ms, int frames) {
  DXEDelay line(kRate, nullptr);
  line.setDelayTime(ms);
  std::vector<double> settle(4096, 0.0);
  line.process(settle.data(), settle.data(), 4096);  // the crossfade to ms ends here
  std::vector<double> block(frames, 0.0);
  block[0] = 0.5;
  line.process(block.data(), block.data(), frames);
  for (int i = 0; i < frames; ++i)
    if (block[i] != 0.0)
      return block[i] == 0.5 ? i : -i;
  return -1;
}

TEST(DelayLine, DelayOfDSamplesReadsTheValueWrittenDPlusOneSamplesEarlier) {
  const struct {
    double ms;
    int frame;
  } cases[] = {{0.0, 1}, {1.0, 45}, {375.0, 16538}, {5000.0, DXEDelay::kLineLength}};
  for (const auto& c : cases)
    EXPECT_EQ(echoFrame(c.ms, DXEDelay::kLineLength + 10), c.frame) << c.ms;
  EXPECT_NEAR(DXEDelay(kRate, nullptr).maximumDelayTime(), 131072.0 / 44.1, 1e-9);
}

TEST(DelayLine, OutputAtOrAboveOneIsOneAndBelowZeroIsNotLimited) {
  DXEDelay line(kRate, nullptr);
  line.setDelayTime(0.0);
  std::vector<double> settle(4096, 0.0);
  line.process(settle.data(), settle.data(), 4096);
  std::vector<double> block = {1.5, -3.0, 0.25, 0.0};
  line.process(block.data(), block.data(), 4);
  EXPECT_EQ(block[1], 1.0);
  EXPECT_EQ(block[2], -3.0);
  EXPECT_EQ(block[3], 0.25);
}

TEST(DelayLine, FeedbackAboveOneStaysBoundedAndOneIsLinear) {
  for (double feedback : {1.0, 4.0 / 3.0}) {
    DXEDelay line(kRate, nullptr);
    line.setDelayTime(10.0);
    line.setFeedback(feedback);
    double peak = 0.0;
    for (int b = 0; b < 200; ++b) {
      std::vector<double> block = feedback > 1.0 ? noise(4410, b) : std::vector<double>(4410, b == 0 ? 0.001 : 0.0);
      line.process(block.data(), block.data(), static_cast<int>(block.size()));
      for (double x : block) {
        ASSERT_TRUE(std::isfinite(x));
        peak = std::max(peak, std::fabs(x));
      }
    }
    if (feedback > 1.0)
      EXPECT_LT(peak, 10.0);
    else
      EXPECT_NEAR(peak, 0.001 * 4410 / 442, 0.002);  // a linear loop keeps the echoes' sum
  }
}

TEST(DelayLine, AudioBeforeTheRatePassesUnchanged) {
  DXEDelay line(0.0, nullptr);
  std::vector<double> block = {0.1, -0.2, 0.3};
  const std::vector<double> in = block;
  line.process(block.data(), block.data(), 3);
  EXPECT_EQ(block, in);
}

}  // namespace DelayLineTestLocal
