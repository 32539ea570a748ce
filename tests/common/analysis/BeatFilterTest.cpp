// The filter blocks of the beat detection: the section design, the energy they return, mono and
// stereo input, and the states that carry over between blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/analysis/BandPassFilter.h"
#include "common/analysis/Filter.h"
#include "common/analysis/SecondOrderSection.h"

namespace {

using Velk::BiquadCoefficients;

// At a quarter of the rate the cosine term is 0 and the sine 1, so alpha = 1 / (2 * 0.707) =
// 0.7072. Hence b0 = 0.5 / 1.7072 = 0.29287, a2 = 0.2928 / 1.7072 = 0.1715 and a1 = 0; low and
// high pass differ just in the sign of b1.
TEST(BeatFilters, SectionDesignAtAQuarterOfTheRate) {
  const auto low = BiquadCoefficients::design(BiquadCoefficients::Kind::LowPass, 44100.0, 11025.0, 0.707);
  const auto high = BiquadCoefficients::design(BiquadCoefficients::Kind::HighPass, 44100.0, 11025.0, 0.707);
  for (const auto& [c, sign] : {std::pair{low, 1.0}, std::pair{high, -1.0}}) {
    EXPECT_NEAR(c.b0, 0.29287, 5e-6);
    EXPECT_NEAR(c.b1, sign * 0.58575, 5e-6);
    EXPECT_NEAR(c.b2, 0.29287, 5e-6);
    EXPECT_NEAR(c.a1, 0.0, 1e-12);
    EXPECT_NEAR(c.a2, 0.17150, 5e-6);
  }
}

TEST(BeatFilters, EnergyOfConstantInput) {
  const std::vector<float> dc(441, 0.25f);
  Filter low(44100.0, 200.0, Filter::LowPass, 2);
  Filter high(44100.0, 6000.0, Filter::HighPass, 2);
  EXPECT_EQ(low.process(dc.data(), dc.data(), 0), 0.0);
  // This first block sets the bound for the loop. The energy can fall from block to block only
  // because the filter keeps its state between calls.
  double highEnergy = high.process(dc.data(), dc.data(), 441);
  double lowEnergy = 0.0;
  for (int block = 0; block < 40; ++block) {
    lowEnergy = low.process(dc.data(), dc.data(), 441);
    const double next = high.process(dc.data(), dc.data(), 441);
    EXPECT_LE(next, highEnergy);
    highEnergy = next;
  }
  EXPECT_LT(highEnergy, 1e-12);
  // The channels are added before squaring, so each settled frame gives (0.25 + 0.25)^2 and the
  // block 441 * 0.25 = 110.25.
  EXPECT_NEAR(lowEnergy, 441 * (2 * 0.25) * (2 * 0.25), 1e-6);
}

TEST(BeatFilters, ChannelsAreSummed) {
  std::vector<float> sine(4410);
  for (size_t i = 0; i < sine.size(); ++i)
    sine[i] = static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / 44100.0));
  for (int order : {1, 2}) {
    BandPassFilter mono(44100.0, 250.0, 4000.0, order);
    BandPassFilter stereo(44100.0, 250.0, 4000.0, order);
    // A null right channel means mono. The same sine on both channels doubles the amplitude and so
    // makes four times the energy.
    const double one = mono.process(sine.data(), nullptr, 4410);
    EXPECT_GT(one, 0.0);
    EXPECT_NEAR(stereo.process(sine.data(), sine.data(), 4410), 4.0 * one, 1e-9 * one) << order;
  }
}

}  // namespace
