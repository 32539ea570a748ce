// The "Brake" effect in a real rack: a held brake slows a tone linearly to a stop and fades the held
// level, a release returns to the live tone within a millisecond without a click, new rings after a
// change of rate, and the texts.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/effects/OneEffectRack.h"

namespace BrakeEffectTestLocal {

constexpr double kRate = 44100.0;
constexpr int kBlock = RackRender::kBlock;
constexpr double kBrakeKnob = 0.5654;  // 1.00 s
const double kBrakeTime = 10.0 * std::exp(5.29832 * (kBrakeKnob - 1.0));

/// frames of a tone of hz from frame `from` on.
std::vector<double> tone(int from, int frames, double hz = 1000.0, double amplitude = 0.5) {
  std::vector<double> x(frames);
  for (int i = 0; i < frames; ++i)
    x[i] = amplitude * std::sin(2.0 * M_PI * hz * (from + i) / kRate);
  return x;
}

/// The frequency of out around frame centre, from its rising zero crossings over ±width frames.
double frequencyAt(const std::vector<double>& out, int centre, int width) {
  int first = -1, last = -1, crossings = 0;
  for (int n = centre - width; n < centre + width; ++n)
    if (out[n] <= 0.0 && out[n + 1] > 0.0) {
      const int at = n;
      if (first < 0)
        first = at;
      else
        ++crossings;
      last = at;
    }
  return crossings > 0 ? crossings * kRate / (last - first) : 0.0;
}

struct Braking : OneEffectRack {
  Braking() : OneEffectRack("Brake") {
    rack.setEffectKnob(0, 0, kBrakeKnob);
    lead = tone(0, 20 * kBlock);
    render.runMono(lead);  // the mix is 1 from here on
  }
  std::vector<double> lead;
};

TEST(BrakeEffect, AHeldBrakeSlowsLinearlyToAStopAndFadesTheHeldLevel) {
  Braking brake;
  EXPECT_TRUE(brake.noted("knobValue 0 0 1.00 s"));
  brake.rack.setEffectButton(0, 0, 1);  // taken at the start of the next block
  const int from = 20 * kBlock;
  const std::vector<double> in = tone(from, 2 * 44100);
  const std::vector<double> out = brake.render.runMono(in);
  EXPECT_NEAR(out[0], in[0], 1e-12) << "playback starts with the live signal";
  EXPECT_NEAR(frequencyAt(out, 22050, 1100), 500.0, 10.0);
  EXPECT_NEAR(frequencyAt(out, 11025, 1100), 750.0, 15.0);
  // The speed reaches 0 after T + 1 ms; the held level is gone 45 frames later.
  const int stop = static_cast<int>(std::ceil((kBrakeTime + 0.001) * kRate));
  for (int n = stop + 46; n < static_cast<int>(out.size()); ++n)
    ASSERT_EQ(out[n], 0.0) << n;
}

TEST(BrakeEffect, AReleaseReturnsToTheLiveToneWithinAMillisecondWithoutAClick) {
  Braking brake;
  brake.rack.setEffectButton(0, 0, 1);
  const int from = 20 * kBlock;
  const int release = 26 * kBlock;  // about 0.3 s
  std::vector<double> in = tone(from, release), out = brake.render.runMono(in);
  brake.rack.setEffectButton(0, 0, 0);
  const std::vector<double> after = tone(from + release, 44100);
  const std::vector<double> rest = brake.render.runMono(after);
  in.insert(in.end(), after.begin(), after.end());
  out.insert(out.end(), rest.begin(), rest.end());
  for (size_t n = release + 45; n < out.size(); ++n)
    ASSERT_EQ(out[n], in[n]) << n;
  double toneStep = 0.0, outStep = 0.0;
  for (size_t n = 1; n < out.size(); ++n) {
    toneStep = std::max(toneStep, std::fabs(in[n] - in[n - 1]));
    outStep = std::max(outStep, std::fabs(out[n] - out[n - 1]));
  }
  EXPECT_LE(outStep, toneStep);
}

TEST(BrakeEffect, ANewRateEmptiesTheRings) {
  Braking brake;
  brake.rack.setEffectButton(0, 0, 1);
  brake.render.runMono(tone(20 * kBlock, 8 * kBlock));
  // Braking over the tone, the rings are renewed and silence follows: nothing of the tone is left.
  brake.rack.setSampleRate(RackRender::kRate);
  const std::vector<double> out = brake.render.runConstant(0.0, 8 * kBlock);
  for (double y : out)
    ASSERT_EQ(y, 0.0);
}

TEST(BrakeEffect, Texts) {
  OneEffectRack brake("Brake");
  for (const char* line : {"knobLabel 0 0 Speed", "knobToolTip 0 0 Speed", "buttonLabel 0 0 Brake!",
                           "buttonToolTip 0 0 Brake", "knobValue 0 0 0.19 s"})
    EXPECT_TRUE(brake.noted(line)) << line;
  EXPECT_EQ(brake.valueText(0.0), "0.05 s");
  EXPECT_EQ(brake.valueText(1.0), "10.00 s");
}

}  // namespace BrakeEffectTestLocal
