// The deck equaliser: the three bands' gains against the designed sections, the silence shortcut,
// the smallest gain, audio before the rate is known, and samples and settings that are not finite.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "common/analysis/SecondOrderSection.h"
#include "engine/core/Decibels.h"
#include "engine/effects/DeckEqualizer.h"

namespace DeckEqualizerTestLocal {

using Velk::BiquadCoefficients;
using Kind = BiquadCoefficients::Kind;

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;

/// The response of one section at hz.
std::complex<double> response(const BiquadCoefficients& c, double hz) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * hz / kRate);
  const std::complex<double> z2 = z1 * z1;
  return (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
}

/// The level in dB that the three-band split with these crossovers and gains gives a sine at hz.
double expectedDb(double hz, double lowHz, double highHz, double lowDb, double midDb, double highDb) {
  auto fourth = [hz](Kind kind, double fc) {
    const std::complex<double> h = response(BiquadCoefficients::design(kind, kRate, fc, 0.7071), hz);
    return h * h;
  };
  const std::complex<double> total =
      Velk::decibelsToGain(lowDb) * fourth(Kind::LowPass, lowHz) +
      Velk::decibelsToGain(midDb) * fourth(Kind::HighPass, lowHz) * fourth(Kind::LowPass, highHz) +
      Velk::decibelsToGain(highDb) * fourth(Kind::HighPass, highHz);
  return 20.0 * std::log10(std::abs(total));
}

/// Runs frames of a sine through the equaliser and returns the output level in dB over the last
/// second half.
double measuredDb(DeckEqualizer& eq, double hz, int frames) {
  std::vector<double> left(frames), right(frames);
  for (int i = 0; i < frames; ++i)
    left[i] = right[i] = 0.5 * std::sin(2.0 * M_PI * hz * i / kRate);
  for (int done = 0; done < frames; done += kBlock)
    eq.process(left.data() + done, right.data() + done, std::min(kBlock, frames - done));
  double peak = 0.0;
  for (int i = frames / 2; i < frames; ++i) {
    EXPECT_DOUBLE_EQ(left[i], right[i]);
    peak = std::max(peak, std::fabs(left[i]));
  }
  return 20.0 * std::log10(peak / 0.5);
}

TEST(DeckEqualizer, BandsComeOutAtTheGainsOfTheDesignedSections) {
  const double lowHz = 100.0, highHz = 5000.0, lowDb = -26.0, midDb = -12.0, highDb = 6.0;
  for (double hz : {30.0, 700.0, 12000.0}) {
    DeckEqualizer eq;
    eq.setSampleRate(kRate);
    eq.setLowFrequency(lowHz);
    eq.setHighFrequency(highHz);
    eq.setLowGain(lowDb);
    eq.setMidGain(midDb);
    eq.setHighGain(highDb);
    const double expected = expectedDb(hz, lowHz, highHz, lowDb, midDb, highDb);
    EXPECT_NEAR(measuredDb(eq, hz, 4 * 44100), expected, 0.1) << hz;
  }
}

TEST(DeckEqualizer, SilenceAfterMusicGivesExactZerosFromTheNineteenthBlock) {
  DeckEqualizer eq;
  eq.setSampleRate(kRate);
  eq.setLowGain(3.0);
  measuredDb(eq, 440.0, 8 * kBlock);
  std::vector<double> left(kBlock), right(kBlock);
  for (int block = 1; block <= 25; ++block) {
    std::fill(left.begin(), left.end(), 1e-7);
    std::fill(right.begin(), right.end(), 1e-7);
    eq.process(left.data(), right.data(), kBlock);
    const bool zeros = std::all_of(left.begin(), left.end(), [](double x) { return x == 0.0; }) &&
                       std::all_of(right.begin(), right.end(), [](double x) { return x == 0.0; });
    EXPECT_EQ(zeros, block >= 19) << block;
  }
  // The next louder block is filtered again.
  measuredDb(eq, 440.0, kBlock);
}

TEST(DeckEqualizer, SmallestGainIsTheFactorPlusItsOffset) {
  DeckEqualizer eq;
  eq.setSampleRate(kRate);
  for (auto set : {&DeckEqualizer::setLowGain, &DeckEqualizer::setMidGain, &DeckEqualizer::setHighGain})
    (eq.*set)(-60.0);
  // Constant input: only the low band passes it, at its gain.
  std::vector<double> left(kBlock), right(kBlock);
  for (int block = 0; block < 200; ++block) {
    std::fill(left.begin(), left.end(), 0.5);
    std::fill(right.begin(), right.end(), 0.5);
    eq.process(left.data(), right.data(), kBlock);
  }
  EXPECT_NEAR(left.back(), 0.5 * (0.001 + 1e-8), 1e-13);
}

TEST(DeckEqualizer, AudioBeforeTheRatePassesUnchangedAndLeavesNoNaN) {
  DeckEqualizer eq;
  eq.setLowGain(-20.0);
  std::vector<double> left(kBlock), right(kBlock);
  for (int i = 0; i < kBlock; ++i)
    left[i] = right[i] = std::sin(i * 0.1);
  const std::vector<double> in = left;
  eq.process(left.data(), right.data(), kBlock);
  EXPECT_EQ(left, in);
  eq.setSampleRate(kRate);
  EXPECT_TRUE(std::isfinite(measuredDb(eq, 30.0, 44100)));
  EXPECT_NEAR(measuredDb(eq, 30.0, 44100), expectedDb(30.0, 100.0, 500.0, -20.0, 0.0, 0.0), 0.1);
}

// One sample that is not a finite number (a plug-in's NaN, say) once left the banks' states broken
// for good: every later sample came out NaN. It is replaced and counted, and the next blocks are the
// equaliser's usual output; gains and crossovers that are not finite are refused.
TEST(DeckEqualizer, ASampleOrSettingThatIsNotFiniteLeavesTheOutputFinite) {
  const double inf = std::numeric_limits<double>::infinity();
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), inf, -inf}) {
    DeckEqualizer eq, twin;
    for (DeckEqualizer* each : {&eq, &twin}) {
      each->setSampleRate(kRate);
      each->setLowGain(-12.0);
      each->setHighGain(6.0);
    }
    eq.setMidGain(bad);
    eq.setLowFrequency(bad);
    eq.setHighFrequency(bad);
    double largest = 0.0;
    for (int block = 0; block < 340; ++block) {  // about four seconds
      std::vector<double> left(kBlock), right(kBlock);
      for (int i = 0; i < kBlock; ++i)
        left[i] = right[i] = 0.5 * std::sin(2.0 * M_PI * 440.0 * (block * kBlock + i) / kRate);
      std::vector<double> twinLeft = left, twinRight = right;
      if (block == 2) {
        left[100] = bad;
        right[200] = bad;
        twinLeft[100] = twinRight[200] = 0.0;  // what the replacement gives
      }
      eq.process(left.data(), right.data(), kBlock);
      twin.process(twinLeft.data(), twinRight.data(), kBlock);
      for (int i = 0; i < kBlock; ++i) {
        ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << bad << " block " << block << " frame " << i;
        largest = std::max({largest, std::fabs(left[i] - twinLeft[i]), std::fabs(right[i] - twinRight[i])});
      }
    }
    EXPECT_LT(largest, 1e-12) << bad;
    EXPECT_EQ(eq.replacedSampleCount(), 2u) << bad;
  }
}

}  // namespace DeckEqualizerTestLocal
