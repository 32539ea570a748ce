// The "Compressor" effect: the unit's gain curve, detector and time constants, and a loud tone held
// at the ceiling in a real rack.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/effects/Compressor.h"
#include "tests/engine/effects/OneEffectRack.h"

namespace CompressorEffectTestLocal {

constexpr double kRate = 44100.0;

TEST(CompressorEffect, AtMixZeroAQuietInputIsScaledByTheKneeAtTheEnvelopeFloor) {
  CompressorImp unit(kRate, nullptr);
  unit.update(false, 0.5, 0.0);
  const std::vector<double> in = noise(4096, 3, 0.2);
  std::vector<double> outLeft(in.size()), outRight(in.size());
  unit.process(in.data(), in.data(), outLeft.data(), outRight.data(), static_cast<int>(in.size()), 0.0, false);
  for (size_t i = 0; i < in.size(); ++i)
    ASSERT_NEAR(outLeft[i], in[i] * 0.48148148148148145, 1e-12) << i;
  EXPECT_EQ(unit.envelope(), 0.5);
}

TEST(CompressorEffect, DetectorAttacksFastOrAtOnceAndReleasesToTheFloor) {
  struct Case {
    bool instant;
    double afterOneFrame;  // the envelope after one frame of 0.9
  } cases[] = {{false, 0.5 + 0.4 * (1.0 - std::exp(-1500.0 / kRate))}, {true, 0.9}};
  for (const Case& c : cases) {
    CompressorImp unit(kRate, nullptr);
    unit.update(c.instant, 0.5, 0.0);
    const double loud = 0.9, silence = 0.0;
    double out = 0.0;
    unit.process(&loud, &loud, &out, &out, 1, 0.0, false);
    EXPECT_DOUBLE_EQ(unit.envelope(), c.afterOneFrame) << c.instant;
    // Knob 0.5: a release time constant of exp(-0.9) s, shown as 0.41 s.
    EXPECT_NEAR(-1.0 / (kRate * std::log(1.0 - unit.releaseCoefficient())), 0.41, 0.005);
    for (int i = 0; i < 10 * 44100; ++i)
      unit.process(&silence, &silence, &out, &out, 1, 0.0, false);
    EXPECT_NEAR(unit.envelope(), 0.5, 1e-9) << c.instant;
    EXPECT_GE(unit.envelope(), 0.5) << c.instant;
  }
}

TEST(CompressorEffect, AtMixOneAFullScaleToneIsHeldAtHalfScaleWithinASecond) {
  OneEffectRack compressor("Compressor");
  // The slowest release: a faster one lets the envelope sag between the tone's peaks.
  compressor.rack.setEffectKnob(0, 0, 1.0);
  std::vector<double> tone(2 * 44100);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = std::sin(2.0 * M_PI * 1000.0 * i / kRate);
  const std::vector<double> out = compressor.render.runMono(tone);
  for (int second = 1; second < 2; ++second) {
    double peak = 0.0;
    for (int i = second * 44100; i < (second + 1) * 44100; ++i)
      peak = std::max(peak, std::fabs(out[i]));
    EXPECT_NEAR(peak, 0.5, 0.005);
  }
  EXPECT_TRUE(compressor.noted("knobLabel 0 0 Release"));
  EXPECT_TRUE(compressor.noted("buttonLabel 0 0 Attack"));
  EXPECT_TRUE(compressor.noted("buttonToolTip 0 0 Fast Attack"));
  EXPECT_TRUE(compressor.noted("knobToolTip 0 0 Release"));
  EXPECT_EQ(compressor.valueText(0.5), "50%");
}

}  // namespace CompressorEffectTestLocal
