// The "Resonator" effect: the comb's tuning and ring per knob and button, noise through it in a real
// rack peaking at the note's harmonics, and the note names.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "engine/effects/Resonator.h"
#include "tests/engine/effects/OneEffectRack.h"

namespace {

/// |out / in| at hz, from the cross spectrum of Hann windows of two seconds, half overlapping, over
/// frames [from, to): the effect's gain at that frequency, steady against the noise's own dips.
double gainAt(const std::vector<double>& in, const std::vector<double>& out, int from, int to, double hz) {
  constexpr int kWindow = 2 * 44100;
  std::complex<double> cross = 0.0;
  double power = 0.0;
  const std::complex<double> turn = std::polar(1.0, -2.0 * M_PI * hz / 44100.0);
  static const std::vector<double> hann = [] {
    std::vector<double> w(kWindow);
    for (int i = 0; i < kWindow; ++i)
      w[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / kWindow);
    return w;
  }();
  for (int start = from; start + kWindow <= to; start += kWindow / 2) {
    std::complex<double> phasor = 1.0, x = 0.0, y = 0.0;
    for (int i = 0; i < kWindow; ++i, phasor *= turn) {
      x += hann[i] * in[start + i] * phasor;
      y += hann[i] * out[start + i] * phasor;
    }
    cross += y * std::conj(x);
    power += std::norm(x);
  }
  return std::abs(cross) / power;
}

/// The frequency of the largest gain between low and high Hz: in steps of 0.5 Hz, then of 0.05 Hz
/// around the best step.
double peakGain(const std::vector<double>& in, const std::vector<double>& out, int from, int to, double low,
                double high) {
  double best = low, bestGain = -1.0;
  auto scan = [&](double a, double b, double step) {
    for (double hz = a; hz <= b; hz += step)
      if (const double gain = gainAt(in, out, from, to, hz); gain > bestGain) {
        best = hz;
        bestGain = gain;
      }
  };
  scan(low, high, 0.5);
  scan(best - 0.5, best + 0.5, 0.05);
  return best;
}

TEST(ResonatorEffect, KnobAndButtonSetDelayFeedbackAndScale) {
  struct Case {
    double knob;
    bool longRing;
    int delay;
    double feedback, scale;
  } cases[] = {
      {0.0, false, 1070, 0.7, 0.85},
      {0.0, true, 1070, 0.9, 0.5},
      {12.0 / 32.0, false, 534, 1.0 - 0.3 * 534.9 / 1070.0, 0.5},
      {1.0, false, 168, 1.0 - 0.3 * 0.15749, 0.5},
  };
  for (const Case& c : cases) {
    ResonatorImp unit(44100.0, nullptr);
    ASSERT_EQ(unit.lineLength(), 1070);
    unit.update(c.longRing, c.knob, 0.0);
    EXPECT_EQ(unit.delay(), c.delay) << c.knob;
    EXPECT_NEAR(unit.feedbackTarget(), c.feedback, 1e-4) << c.knob;
    EXPECT_NEAR(unit.outputScale(), c.scale, 1e-7) << c.knob;
  }
}

TEST(ResonatorEffect, AtMixZeroTheUnitPassesItsInput) {
  ResonatorImp unit(44100.0, nullptr);
  unit.update(true, 1.0, 0.0);
  const std::vector<double> in = noise(8192, 5);
  std::vector<double> left(in.size()), right(in.size());
  unit.process(in.data(), in.data(), left.data(), right.data(), static_cast<int>(in.size()), 0.0, false);
  EXPECT_EQ(left, in);
}

TEST(ResonatorEffect, NoiseRingsAtTheHarmonicsOfTheNote) {
  struct Case {
    double knob;
    int delay;
    const char* text;
  } cases[] = {{1.0, 168, "C3"}, {0.0, 1070, "E0"}};
  for (const Case& c : cases) {
    OneEffectRack resonator("Resonator");
    EXPECT_EQ(resonator.valueText(c.knob), c.text);
    const std::vector<double> in = noise(13 * 44100, 17, 0.5);
    // The mix settles within the first second, which the measure leaves out.
    const std::vector<double> out = resonator.render.runMono(in);
    const double fundamental = 44100.0 / c.delay;
    for (int k = 1; k <= 4; ++k) {
      const double found = peakGain(in, out, 44100, 13 * 44100, 0.97 * k * fundamental, 1.03 * k * fundamental);
      EXPECT_NEAR(found, k * fundamental, 0.01 * k * fundamental) << c.text << " " << k;
    }
  }
  OneEffectRack resonator("Resonator");
  for (const char* line : {"knobLabel 0 0 Pitch", "knobToolTip 0 0 Pitch", "buttonLabel 0 0 S/L",
                           "buttonToolTip 0 0 Short/Long", "knobValue 0 0 E0"})
    EXPECT_TRUE(resonator.noted(line)) << line;
}

}  // namespace
