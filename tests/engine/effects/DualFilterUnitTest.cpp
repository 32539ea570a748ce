// The one design rule's limits and the dual filter unit: transparent when new, the 3 ms coefficient
// glide, a cut-off above the design limit, and a long run of noise through it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/analysis/SecondOrderSection.h"
#include "engine/effects/dsp/DXEDualFilter.h"
#include "tests/engine/effects/EffectRender.h"

namespace DualFilterUnitTestLocal {

using Velk::BiquadCoefficients;
using Kind = BiquadCoefficients::Kind;

// Checks the shared section design and the dual filter unit directly, without a rack around them.
// Coefficients are read back after process calls and compared with freshly designed ones, so the
// tests set a cut-off, run at least one sample and only then look. Smoothing decides whether that
// sample lands on the design or only starts towards it. The remaining tests judge the audio
// itself, for transparency and for staying bounded.
constexpr double kRate = 44100.0;

// Allows only a few units in the last place, so both sets must come from practically the same
// calculation. A mismatch is reported without ending the test.
void expectSame(const BiquadCoefficients& a, const BiquadCoefficients& b) {
  EXPECT_DOUBLE_EQ(a.b0, b.b0);
  EXPECT_DOUBLE_EQ(a.b1, b.b1);
  EXPECT_DOUBLE_EQ(a.b2, b.b2);
  EXPECT_DOUBLE_EQ(a.a1, b.a1);
  EXPECT_DOUBLE_EQ(a.a2, b.a2);
}

TEST(DesignRule, CutOffsOutsideTheStableRangeAreHeldOrPassed) {
  const BiquadCoefficients passThrough;
  for (Kind kind : {Kind::LowPass, Kind::HighPass}) {
    // At or above half the rate the section is designed at 0.49 x the rate.
    const BiquadCoefficients held = BiquadCoefficients::design(kind, kRate, 0.49 * kRate, 0.707);
    expectSame(BiquadCoefficients::design(kind, kRate, 30000.0, 0.707), held);
    expectSame(BiquadCoefficients::design(kind, kRate, kRate / 2.0, 0.707), held);
    // a2 is the product of the section's two poles, so a value of 1 or more would put a pole on or
    // outside the unit circle and the output would not die away.
    EXPECT_LT(std::fabs(held.a2), 1.0);
    // No cut-off, or no rate: pass-through.
    expectSame(BiquadCoefficients::design(kind, kRate, 0.0, 0.707), passThrough);
    expectSame(BiquadCoefficients::design(kind, kRate, -50.0, 0.707), passThrough);
    expectSame(BiquadCoefficients::design(kind, 0.0, 1000.0, 0.707), passThrough);
  }
  EXPECT_DOUBLE_EQ(0.49 * kRate, 21609.0);
}

TEST(DualFilterUnit, NewUnitIsTransparent) {
  const std::vector<double> in = noise(2048, 1);
  // A rate of 0 must be transparent too, because the design rule then returns pass-through
  // sections.
  for (double rate : {kRate, 0.0}) {
    DXEDualFilter filter(rate, nullptr);
    std::vector<double> out(in.size());
    filter.process(in.data(), out.data(), static_cast<int>(in.size()));
    for (size_t i = 0; i < in.size(); ++i)
      ASSERT_NEAR(out[i], in[i], 1e-12) << rate << " " << i;
  }
}

TEST(DualFilterUnit, CoefficientsGlideWithAThreeMillisecondTimeConstant) {
  DXEDualFilter filter(kRate, nullptr);
  filter.setLowPassFrequency(100.0, true);
  // With smoothing off, one sample puts the unit exactly on the 100 Hz design, which gives the
  // glide a known start.
  filter.setSmoothing(false);
  std::vector<double> block(1, 0.0);
  filter.process(block.data(), block.data(), 1);
  // Taken as a copy, because the unit's own coefficients move on during the next process call.
  const BiquadCoefficients from = filter.lowPassCoefficients();
  const BiquadCoefficients to = BiquadCoefficients::design(Kind::LowPass, kRate, 1000.0, 0.707);

  filter.setSmoothing(true);
  filter.setLowPassFrequency(1000.0, true);
  const int frames = static_cast<int>(0.003 * kRate);  // 132 samples
  block.assign(frames, 0.0);
  filter.process(block.data(), block.data(), frames);
  const BiquadCoefficients& now = filter.lowPassCoefficients();
  for (auto member :
       {&BiquadCoefficients::b0, &BiquadCoefficients::b1, &BiquadCoefficients::a1, &BiquadCoefficients::a2}) {
    // The share of the way from the old design to the new one. After 132 of 132.3 samples, one
    // time constant, it should be 1 - 1/e = 0.632 for each coefficient listed, as all of them
    // glide at the same pace.
    const double covered = (now.*member - from.*member) / (to.*member - from.*member);
    EXPECT_NEAR(covered, 1.0 - std::exp(-1.0), 0.01);
  }

  // Without smoothing the next sample uses the design.
  filter.setSmoothing(false);
  filter.setLowPassFrequency(5000.0, true);
  filter.process(block.data(), block.data(), 1);
  expectSame(filter.lowPassCoefficients(), BiquadCoefficients::design(Kind::LowPass, kRate, 5000.0, 0.707));
}

TEST(DualFilterUnit, ResonanceZeroSelectsTheDefaultQualities) {
  DXEDualFilter filter(kRate, nullptr);
  filter.setSmoothing(false);
  // Setting 0 is not the same as leaving the resonance alone: the low-pass quality becomes 0.85,
  // while the untouched unit in the glide test uses 0.707.
  filter.setResonance(0.0, false);
  filter.setLowPassFrequency(2000.0, true);
  std::vector<double> block(1, 0.0);
  filter.process(block.data(), block.data(), 1);
  expectSame(filter.lowPassCoefficients(), BiquadCoefficients::design(Kind::LowPass, kRate, 2000.0, 0.85));
}

TEST(DualFilterUnit, CutOffAboveHalfTheRateStaysBoundedOverTenSecondsOfNoise) {
  DXEDualFilter filter(kRate, nullptr);
  filter.setHighPassFrequency(20.0, false);
  filter.setResonance(4.0, false);
  // 30 kHz is held at 21,609 Hz by the design rule. Together with resonance 4 this is a harsh
  // setting for stability.
  filter.setLowPassFrequency(30000.0, true);
  const int seconds = 10;
  double peak = 0.0;
  // One filter runs through all ten seconds and keeps its state between calls, so slow growth
  // would add up. Only the noise seed changes.
  for (int s = 0; s < seconds; ++s) {
    std::vector<double> block = noise(static_cast<int>(kRate), 7 + s);
    filter.process(block.data(), block.data(), static_cast<int>(block.size()));
    for (double x : block) {
      ASSERT_TRUE(std::isfinite(x));
      peak = std::max(peak, std::fabs(x));
    }
  }
  EXPECT_LT(peak, 20.0);
}

}  // namespace DualFilterUnitTestLocal
