// The output limiter with its tuning constants: the gain a full-scale square settles at and the one
// notification it gives, quiet peaks, broken input, and how long a peak is held by default and with
// "/Constants/LimiterHoldTime" (which must reach the hold, not the release).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/effects/OutputLimiter.h"
#include "tests/engine/effects/EffectRender.h"

namespace LimiterTestLocal {

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;

/// Notes the limiter notifications as "master 1", "cue 0", ...
class LimiterNotes : public EngineObserver {
public:
  void masterLimiterChanged(int limiting) override { lines.push_back("master " + std::to_string(limiting)); }
  void cueLimiterChanged(int limiting) override { lines.push_back("cue " + std::to_string(limiting)); }
  std::vector<std::string> lines;
};

struct LimiterRig : EffectRig {
  LimiterRig() { listener->addObserver(&limits); }
  /// The master limiter at 44.1 kHz, made after the constants set so far.
  std::unique_ptr<OutputLimiter> make(bool master = true) {
    auto limiter = std::make_unique<OutputLimiter>(master, listener.get());
    limiter->setSampleRate(kRate);
    return limiter;
  }
  LimiterNotes limits;
};

/// Runs signal through the limiter in blocks, in place, with the engine tick's report after each.
void run(OutputLimiter& limiter, std::vector<double>& left, std::vector<double>& right) {
  for (size_t done = 0; done < left.size(); done += kBlock) {
    const int count = static_cast<int>(std::min<size_t>(kBlock, left.size() - done));
    limiter.process(left.data() + done, right.data() + done, count);
    limiter.reportLimiting();
  }
}

TEST(Limiter, AFullScaleSquareSettlesJustBelowTheThresholdWithOneNotification) {
  LimiterRig rig;
  auto limiter = rig.make();
  limiter->reportLimiting();
  EXPECT_TRUE(rig.limits.lines.empty()) << "a first report of no limiting is never sent";
  std::vector<double> left(100 * kBlock), right;
  for (size_t i = 0; i < left.size(); ++i)
    left[i] = (i / 50) % 2 ? -1.0 : 1.0;
  right = left;
  run(*limiter, left, right);
  EXPECT_NEAR(std::fabs(left.back()), std::pow(10.0, -0.3 / 20.0), 0.001);
  EXPECT_NEAR(limiter->dsp().gain(), 0.966, 0.001);
  EXPECT_EQ(rig.limits.lines, std::vector<std::string>{"master 1"}) << "100 ticks, one change";

  auto cue = rig.make(false);
  std::vector<double> loud(kBlock, 2.0), quiet(kBlock, 0.1);
  std::vector<double> loudRight = loud, quietRight = quiet;
  run(*cue, loud, loudRight);
  run(*cue, quiet, quietRight);
  EXPECT_EQ(rig.limits.lines, (std::vector<std::string>{"master 1", "cue 1", "cue 0"}));
}

TEST(Limiter, QuietPeaksNeverLimitAndBrokenInputLeavesFinite) {
  LimiterRig rig;
  auto limiter = rig.make();
  std::vector<double> left = noise(20 * kBlock, 3, 0.99 / 1024.0), right = noise(20 * kBlock, 4, 0.99 / 1024.0);
  const std::vector<double> input = left;
  run(*limiter, left, right);
  EXPECT_EQ(left, input) << "below 1/1024 the level reads as minus infinity";
  EXPECT_TRUE(rig.limits.lines.empty());

  for (double broken : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    auto fresh = rig.make();
    std::vector<double> l(4 * kBlock, 0.5), r(4 * kBlock, 0.5);
    l[10] = broken;
    r[700] = -broken;
    run(*fresh, l, r);
    for (size_t i = 0; i < l.size(); ++i) {
      ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << broken << " at " << i;
    }
    EXPECT_NEAR(l.back(), 0.5, 1e-3) << "the gain comes back after the broken sample";
  }
}

TEST(Limiter, APeakIsHeldForTheHoldTimeTheConstantSets) {
  // The "LimiterHoldTime" text ("" leaves the default) and the frames the gain stays down after one peak.
  const struct {
    const char* hold;
    int frames;
  } cases[] = {{"", 441}, {"5", 221}, {"20", 882}};
  for (const auto& c : cases) {
    LimiterRig rig;
    if (*c.hold)
      rig.constant("/Constants/LimiterHoldTime", c.hold);
    auto limiter = rig.make();
    std::vector<double> left(4 * kBlock, 0.1), right;
    left[0] = 1.0;
    right = left;
    run(*limiter, left, right);
    // The gain is output / input; find where it first rises again after the peak pulled it down.
    int rise = -1;
    for (int i = 2; i < static_cast<int>(left.size()); ++i)
      if (left[i] / 0.1 > left[i - 1] / 0.1 + 1e-6) {
        rise = i;
        break;
      }
    EXPECT_NEAR(rise, c.frames, 10) << "hold " << c.hold;
    EXPECT_NEAR(limiter->dsp().releaseTime(), 2.01, 1e-9) << "the release keeps its default";
  }
}

TEST(Limiter, AConstantChangedAfterTheStartWaitsForTheNextRate) {
  LimiterRig rig;
  auto limiter = rig.make();
  EXPECT_EQ(limiter->dsp().holdSamples(), 441);
  EXPECT_NEAR(limiter->dsp().attackTime(), 0.01, 1e-12);
  rig.constant("/Constants/LimiterHoldTime", "5");
  rig.constant("/Constants/LimiterReleaseTime", "7");
  limiter->setSampleRate(kRate);
  EXPECT_EQ(limiter->dsp().holdSamples(), 441) << "the same rate changes nothing";
  limiter->setSampleRate(48000.0);
  EXPECT_EQ(limiter->dsp().holdSamples(), 240);
  EXPECT_NEAR(limiter->dsp().releaseTime(), 7.01, 1e-6);
}

}  // namespace LimiterTestLocal
