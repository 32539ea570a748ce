// The "Dual-Filter" effect in a real rack: its measured response against the designed sections at
// both filter halves, the open middle and the band-pass; gliding and jumping coefficients; and a
// rate below twice the 20 kHz limit.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/effects/DualFilter.h"
#include "tests/engine/effects/OneEffectRack.h"
#include "tests/engine/effects/Spectrum.h"

namespace {

using Velk::BiquadCoefficients;

// Checks the "Dual-Filter" effect from outside, by comparing the spectrum of noise sent through a
// rack with the response of sections designed separately. The knob's lower half moves the low-pass
// and its upper half the high-pass, both along 20 x 1000^x Hz, and the button turns the middle
// into a band-pass. A probe subclass put in through the effect factory exposes the running
// coefficients, which separates gliding from jumping. The last test repeats the comparison at 32
// kHz, where 20 kHz lies above half the rate.
struct ResponseCase {
  const char* name;
  double knob;
  bool bandPass;
  double highPassHz, lowPassHz;
};

TEST(DualFilterEffect, MeasuredResponseMatchesTheDesignedSections) {
  // The cut-off is 20 x 1000^(2 x knob) in the lower half: 0.25 gives 20 x 1000^0.5 = 632.46 Hz.
  // In the upper half the exponent is 2 x (knob - 0.5), so 0.75 gives the same figure for the
  // high-pass.
  const ResponseCase cases[] = {
      {"knob 0.25: low-pass at 632 Hz", 0.25, false, 20.0, 632.4555320336759},
      {"knob 0.75: high-pass at 632 Hz", 0.75, false, 632.4555320336759, 20000.0},
      {"knob 0.5: open", 0.5, false, 20.0, 20000.0},
      {"knob 0.5 with the button: 266.4 Hz to 832.6 Hz", 0.5, true, 266.4, 832.6},
  };
  const double rate = RackRender::kRate;
  const std::vector<double> input = noise(10 * 44100, 52);
  for (const ResponseCase& c : cases) {
    SCOPED_TRACE(c.name);
    OneEffectRack filter("Dual-Filter");
    filter.rack.setEffectKnob(0, 0, c.knob);
    filter.rack.setEffectButton(0, 0, c.bandPass);
    // The measurement assumes a fixed filter, so the mix and the coefficient glide must have ended
    // before the noise starts.
    filter.settle();
    const std::vector<double> output = filter.render.runMono(input);
    const std::vector<Complex> measured = transferFunction(input, output, 4096, 4096);

    const BiquadCoefficients high =
        BiquadCoefficients::design(BiquadCoefficients::Kind::HighPass, rate, c.highPassHz, 0.707);
    const BiquadCoefficients low =
        BiquadCoefficients::design(BiquadCoefficients::Kind::LowPass, rate, c.lowPassHz, 0.85);
    int compared = 0;
    // From 60 Hz on: lower, the 10.8 Hz bins smear the 20 Hz high-pass's slope.
    for (double hz : logFrequencies(60.0, 18000.0, 40)) {
      const Complex h = sectionResponse(high, hz, rate) * sectionResponse(low, hz, rate);
      // Doubling the decibels squares the magnitude: each section counts twice, which makes the
      // slopes fourth order.
      const double expectedDb = 2.0 * toDecibels(std::abs(h));
      if (expectedDb < -40.0)
        continue;
      ++compared;
      EXPECT_NEAR(toDecibels(magnitudeAt(measured, hz, rate)), expectedDb, 0.5) << hz << " Hz";
    }
    // Keeps the -40 dB cut from emptying the comparison. The 632 Hz low-pass falls about 80 dB a
    // decade, so its points above roughly 2 kHz are skipped.
    EXPECT_GE(compared, 20);
  }
}

/// A dual filter that notes its left unit's low-pass coefficients after every block.
class ProbedDualFilter : public DualFilter {
public:
  using DualFilter::DualFilter;
  BiquadCoefficients lowPass;

protected:
  void processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight,
                    int count) override {
    // The base class runs first, so the copy shows the coefficients as they stand after the
    // block's last sample.
    DualFilter::processBlock(inLeft, inRight, outLeft, outRight, count);
    lowPass = left().lowPassCoefficients();
  }
};

TEST(DualFilterEffect, CoefficientsGlideWithinAHalfAndJumpAcrossTheMiddle) {
  std::shared_ptr<ProbedDualFilter> probe;
  // The rack and the test share one instance. The probe is null until the rack calls this factory,
  // and it must be declared before the rack because the lambda writes to it by reference.
  OneEffectRack filter("Dual-Filter", 120.0, [&probe](const EffectRecipe& recipe) -> std::shared_ptr<Effect> {
    probe = std::make_shared<ProbedDualFilter>(recipe.deck, recipe.place, recipe.sampleRate, recipe.listener);
    return probe;
  });
  const double rate = RackRender::kRate;
  auto lowPassAt = [rate](double hz) {
    return BiquadCoefficients::design(BiquadCoefficients::Kind::LowPass, rate, hz, 0.85);
  };
  const std::vector<double> input = noise(RackRender::kBlock, 3, 0.1);
  auto knobThenOneBlock = [&](double knob) {
    filter.rack.setEffectKnob(0, 0, knob);
    filter.render.runMono(input);
    return probe->lowPass;
  };
  knobThenOneBlock(0.3);
  filter.settle();
  EXPECT_NEAR(probe->lowPass.b0, lowPassAt(20.0 * std::pow(1000.0, 0.6)).b0, 1e-12);

  // 0.3 to 0.35: one block later the coefficients are still on their way (a 3 ms glide).
  const BiquadCoefficients before = probe->lowPass;
  const BiquadCoefficients target = lowPassAt(20.0 * std::pow(1000.0, 0.7));
  const BiquadCoefficients glided = knobThenOneBlock(0.35);
  // The knob moves the cut-off from about 1262 Hz to 2518 Hz. A block lasts 11.6 ms, nearly four
  // time constants, so about 2% of the way remains: more than the 0.0001 that would mean a jump,
  // less than the 0.1 of a slower glide.
  EXPECT_GT(std::fabs(glided.b0 - target.b0), 1e-4 * std::fabs(target.b0 - before.b0));
  EXPECT_LT(std::fabs(glided.b0 - target.b0), 0.1 * std::fabs(target.b0 - before.b0));
  filter.settle();

  // Settling just below the middle first means that any distance left after the next step could
  // only come from a glide across it.
  knobThenOneBlock(0.45);
  filter.settle();
  // 0.45 to 0.55, across the middle: the next block already runs on the new design.
  const BiquadCoefficients jumped = knobThenOneBlock(0.55);
  // Exact equality is intended, since a glide would still be about 2% short after one block.
  EXPECT_EQ(jumped.b0, lowPassAt(20000.0).b0);
  EXPECT_EQ(jumped.a1, lowPassAt(20000.0).a1);
}

TEST(DualFilterEffect, TheTopHighPassStaysStableAtARateBelowTwiceTheLimit) {
  constexpr double kRate = 32000.0;
  EffectRig rig;
  DeckEffectsRack rack(0, rig.listener.get());
  RackRender render(rack);
  // Must follow the renderer, whose constructor sets 44.1 kHz, and comes before the effect is
  // chosen, so that the effect is made for 32 kHz.
  rack.setSampleRate(kRate);
  rack.setEffect(0, "Dual-Filter");
  rack.setEffectMix(0, 1.0);
  rack.setEffectKnob(0, 0, 1.0);
  rack.setEffectEnabled(0, true);
  const std::vector<double> input = noise(10 * 32000, 7);
  const std::vector<double> output = render.runMono(input);
  for (double x : output)
    ASSERT_TRUE(std::isfinite(x) && std::fabs(x) < 4.0);
  // Both 20 kHz cut-offs are designed at 0.49 x 32 kHz = 15,680 Hz.
  const BiquadCoefficients high = BiquadCoefficients::design(BiquadCoefficients::Kind::HighPass, kRate, 15680.0, 0.707);
  const BiquadCoefficients low = BiquadCoefficients::design(BiquadCoefficients::Kind::LowPass, kRate, 15680.0, 0.85);
  const std::vector<Complex> measured = transferFunction(input, output, 32000, 4096);
  for (double hz : {9000.0, 12000.0, 14000.0, 15000.0}) {
    const double expectedDb =
        2.0 * toDecibels(std::abs(sectionResponse(high, hz, kRate) * sectionResponse(low, hz, kRate)));
    EXPECT_NEAR(toDecibels(magnitudeAt(measured, hz, kRate)), expectedDb, 0.5) << hz << " Hz";
  }
}

}  // namespace
