// The "Flanger" effect in a real rack: the comb of its fixed delay, the period of its LFO sweep,
// and master settings that wait for the next knob change while the phaser's apply at once.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/effects/dsp/DXEFlanger.h"
#include "tests/engine/effects/OneEffectRack.h"
#include "tests/engine/effects/Spectrum.h"

namespace FlangerEffectTestLocal {

constexpr double kRate = RackRender::kRate;

/// The frequency of the largest magnitude of h within [low, high], refined between bins.
double peakBetween(const std::vector<Complex>& h, double low, double high, bool lowest = false) {
  const double binHz = kRate / (2.0 * static_cast<double>(h.size() - 1));
  size_t best = static_cast<size_t>(low / binHz);
  for (size_t k = best; k <= static_cast<size_t>(high / binHz); ++k)
    if (lowest ? std::abs(h[k]) < std::abs(h[best]) : std::abs(h[k]) > std::abs(h[best]))
      best = k;
  const double a = std::abs(h[best - 1]), b = std::abs(h[best]), c = std::abs(h[best + 1]);
  const double shift = 0.5 * (a - c) / (a - 2.0 * b + c);
  return (static_cast<double>(best) + shift) * binHz;
}

TEST(FlangerEffect, FixedDelayCombPeaksAtMultiplesOfItsFrequency) {
  OneEffectRack flanger("Flanger");
  flanger.rack.setEffectKnob(0, 0, 0.5);  // LFO off, default limits: feedback 0.9
  const std::vector<double> input = noise(12 * 44100, 21);
  const std::vector<double> output = flanger.render.runMono(input);
  const std::vector<Complex> h = transferFunction(input, output, 22050, 16384);
  const double combHz = 60.0 * std::sqrt(133.33333333333334);  // 692.8 Hz
  for (int k = 1; k <= 5; ++k)
    EXPECT_NEAR(peakBetween(h, (k - 0.2) * combHz, (k + 0.2) * combHz), k * combHz, 0.01 * k * combHz) << k;
  // The comb (1 + m) / (1 - m) with m = 0.9: its first peak 19 times its first notch.
  const double notchHz = peakBetween(h, 0.3 * combHz, 0.7 * combHz, true);
  const double ratio = magnitudeAt(h, combHz, kRate) / magnitudeAt(h, notchHz, kRate);
  EXPECT_NEAR(ratio, 19.0, 1.9);
}

TEST(FlangerEffect, TheLfoSweepsTheDelayWithItsPeriod) {
  OneEffectRack flanger("Flanger");
  // Feedback 0.5: the echoes of one impulse have died out before the next.
  flanger.master("FlangerLowFeedbackLimit", 0.5f);
  flanger.master("FlangerHighFeedbackLimit", 0.5f);
  flanger.rack.setEffectButton(0, 0, true);
  flanger.rack.setEffectKnob(0, 0, 1.0);
  flanger.settle();
  constexpr int kSpacing = 1024;
  std::vector<double> input(3 * 44100, 0.0);
  for (size_t i = 0; i < input.size(); i += kSpacing)
    input[i] = 1.0;
  const std::vector<double> output = flanger.render.runMono(input);

  // The first echo after each impulse, at the delay: a pair of frames around its fractional position.
  std::vector<double> times, logDelays;
  for (size_t start = 0; start + kSpacing <= output.size(); start += kSpacing) {
    size_t best = start + 3;
    for (size_t i = start + 3; i < start + 400; ++i)
      if (output[i] + output[i + 1] > output[best] + output[best + 1])
        best = i;
    const double delay = best - start + output[best + 1] / (output[best] + output[best + 1]);
    times.push_back((start + delay) / kRate);
    logDelays.push_back(std::log(delay));
  }
  // The LFO moves the log of the delay as a sine: the period whose sine fits best.
  double bestPeriod = 0.0, bestResidual = std::numeric_limits<double>::max();
  for (double period = 0.15; period <= 0.25; period += 0.0001) {
    // Least squares over sin, cos and a constant (normal equations, 3 x 3).
    double m[3][4] = {};
    for (size_t k = 0; k < times.size(); ++k) {
      const double row[3] = {std::sin(2.0 * M_PI * times[k] / period), std::cos(2.0 * M_PI * times[k] / period), 1.0};
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
          m[r][c] += row[r] * row[c];
        m[r][3] += row[r] * logDelays[k];
      }
    }
    for (int p = 0; p < 3; ++p)
      for (int r = 0; r < 3; ++r)
        if (r != p) {
          const double f = m[r][p] / m[p][p];
          for (int c = 0; c < 4; ++c)
            m[r][c] -= f * m[p][c];
        }
    const double fit[3] = {m[0][3] / m[0][0], m[1][3] / m[1][1], m[2][3] / m[2][2]};
    double residual = 0.0;
    for (size_t k = 0; k < times.size(); ++k) {
      const double model = fit[0] * std::sin(2.0 * M_PI * times[k] / period) +
                           fit[1] * std::cos(2.0 * M_PI * times[k] / period) + fit[2];
      residual += (model - logDelays[k]) * (model - logDelays[k]);
    }
    if (residual < bestResidual) {
      bestResidual = residual;
      bestPeriod = period;
    }
  }
  EXPECT_NEAR(bestPeriod, 0.2, 0.004);
  // The sweep spans rate / 8000 to rate / 250 samples.
  const auto [low, high] = std::minmax_element(logDelays.begin(), logDelays.end());
  EXPECT_LT(std::exp(*low), 8.0);
  EXPECT_GT(std::exp(*high), 150.0);
}

struct MasterCase {
  const char* effect;
  const char* setting;
  float value;
  bool appliesAtOnce;
};

TEST(EffectMasterSettings, ThePhaserAppliesAtOnceAndTheFlangerAtTheNextKnobChange) {
  const MasterCase cases[] = {
      {"Flanger", "FlangerHighFeedbackLimit", 0.5f, false},
      {"Phaser", "PhaserResonance", 0.8f, true},
  };
  const std::vector<double> input = noise(40 * RackRender::kBlock, 8);
  for (const MasterCase& c : cases) {
    SCOPED_TRACE(c.setting);
    OneEffectRack changed(c.effect), kept(c.effect);
    for (OneEffectRack* rack : {&changed, &kept}) {
      rack->rack.setEffectKnob(0, 0, 0.3);
      rack->settle();
    }
    changed.master(c.setting, c.value);
    const std::vector<double> block(input.begin(), input.begin() + RackRender::kBlock);
    EXPECT_EQ(changed.render.runMono(block) != kept.render.runMono(block), c.appliesAtOnce);
    for (OneEffectRack* rack : {&changed, &kept})
      rack->rack.setEffectKnob(0, 0, 0.3);
    EXPECT_NE(changed.render.runMono(input), kept.render.runMono(input));
  }
}

}  // namespace FlangerEffectTestLocal
