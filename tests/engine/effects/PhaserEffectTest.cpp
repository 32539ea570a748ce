// The "Phaser" effect in a real rack: its measured response against the transfer function of the
// phaser's difference equations (with the delay pass behind it, which changes nothing without a tap).
#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/effects/OneEffectRack.h"
#include "tests/engine/effects/Spectrum.h"

namespace PhaserEffectTestLocal {

constexpr double kRate = RackRender::kRate;

/// The phaser without LFO and resonance, both channels alike, at sweep frequency f: per channel
/// t = 0.6 x + 0.3 y[-1] + 0.1 x (the mono leak), y = (t + A^6 t) / 2 with the first-order
/// all-pass A, times the output gain 1.6.
Complex phaserResponse(double hz, double sweepHz) {
  const Complex z1 = std::polar(1.0, -2.0 * M_PI * hz / kRate);
  const double w = 2.0 * M_PI * sweepHz / kRate;
  const double r = (2.0 - w) / (2.0 + w);
  const Complex allPass = (r - z1) / (1.0 - r * z1);
  const Complex chain = 1.0 + std::pow(allPass, 6);
  return 1.6 * 0.35 * chain / (1.0 - 0.15 * chain * z1);
}

TEST(PhaserEffect, MeasuredResponseMatchesItsDifferenceEquations) {
  const std::vector<double> input = noise(10 * 44100, 61);
  for (double knob : {0.0, 0.5}) {
    SCOPED_TRACE(knob);
    OneEffectRack phaser("Phaser");
    phaser.rack.setEffectKnob(0, 0, knob);
    phaser.settle();
    const std::vector<double> output = phaser.render.runMono(input);
    const std::vector<Complex> measured = transferFunction(input, output, 4096, 16384);
    const double sweepHz = 20.0 * std::pow(1000.0, knob);
    int compared = 0;
    for (double hz : logFrequencies(50.0, 10000.0, 40)) {
      const double expectedDb = toDecibels(std::abs(phaserResponse(hz, sweepHz)));
      if (expectedDb < -30.0)
        continue;  // the bottom of a notch, where the estimate's noise floor shows
      ++compared;
      EXPECT_NEAR(toDecibels(magnitudeAt(measured, hz, kRate)), expectedDb, 0.5) << hz << " Hz";
    }
    EXPECT_GE(compared, 35);
  }
}

}  // namespace PhaserEffectTestLocal
