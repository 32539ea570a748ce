// The trellis symbol decoders against the encoder driven by the same code tables: random words come
// back exactly, with and without noise; the tie rule and the unterminated best path are pinned by
// crafted frames.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <random>

#include "TrellisEncoder.h"
#include "engine/signalpath/timecode/SymbolDecoder.h"
#include "engine/signalpath/timecode/TrellisCode.h"

namespace SymbolDecoderTestLocal {

struct DecoderCase {
  const char* name;
  std::function<std::unique_ptr<SymbolDecoder>()> make;
  std::function<TrellisCode()> code;
  int symbols;
  int tail;
  int wordBits;
};

void PrintTo(const DecoderCase& c, std::ostream* out) {
  *out << c.name;
}

std::unique_ptr<SymbolDecoder> tableDriven() {
  const TrellisCode code = TrellisCode::tableDriven();
  return std::make_unique<TrellisDecoder>(8, 16, 4, code.pointI.data(), code.pointQ.data(), code.pointOf.data(),
                                          code.nextState.data());
}

// The frame shapes the generations use: 10 symbols with 3 tail (17 bits), 11 with 2 (18 bits),
// 8 with 2 (20 bits) and 11 with 2 (18 bits).
const DecoderCase kDecoders[] = {
    {"8-PSK 8 states", [] { return std::make_unique<TcmDecoder8Psk>(8); }, TrellisCode::psk8States, 10, 3, 17},
    {"8-PSK 16 states", [] { return std::make_unique<TcmDecoder8Psk>(16); }, TrellisCode::psk16States, 11, 2, 18},
    {"16-QAM", [] { return std::make_unique<TcmDecoder16Qam>(); }, TrellisCode::qam16States, 8, 2, 20},
    {"table-driven", tableDriven, TrellisCode::tableDriven, 11, 2, 18},
};

class SymbolDecoderRoundTrip : public ::testing::TestWithParam<DecoderCase> {
protected:
  // Decodes 10,000 random words, with Gaussian noise of sigma per coordinate; returns the mismatches.
  int mismatches(double sigma, double* worstMetric) {
    const DecoderCase& c = GetParam();
    auto decoder = c.make();
    const TrellisCode code = c.code();
    std::mt19937 random(42);
    std::uniform_int_distribution<unsigned> word(0, (1u << c.wordBits) - 1);
    std::normal_distribution<double> noise(0.0, sigma > 0.0 ? sigma : 1.0);
    std::array<double, 16> symbolsI{}, symbolsQ{}, metrics{};
    std::array<int, 16> survivors{};
    int wrong = 0;
    *worstMetric = 0.0;
    for (int n = 0; n < 10000; ++n) {
      const unsigned w = word(random);
      encodeTrellis(code, w, c.symbols, c.tail, symbolsI.data(), symbolsQ.data());
      if (sigma > 0.0) {
        for (int t = 0; t < c.symbols; ++t) {
          symbolsI[t] += noise(random);
          symbolsQ[t] += noise(random);
        }
      }
      const unsigned decoded =
          decoder->decode(symbolsI.data(), symbolsQ.data(), c.symbols, c.tail, metrics.data(), survivors.data());
      wrong += decoded != w;
      *worstMetric = std::max(*worstMetric, metrics[0]);
    }
    return wrong;
  }
};

TEST_P(SymbolDecoderRoundTrip, NoiseFreeWordsComeBackExactlyWithMetricZero) {
  double worst = -1.0;
  EXPECT_EQ(mismatches(0.0, &worst), 0);
  EXPECT_LT(worst, 1e-12);
}

TEST_P(SymbolDecoderRoundTrip, NoisyWordsComeBackExactly) {
  double worst = -1.0;
  EXPECT_EQ(mismatches(0.05, &worst), 0);
}

INSTANTIATE_TEST_SUITE_P(Codes, SymbolDecoderRoundTrip, ::testing::ValuesIn(kDecoders));

// A symbol at the origin is equally far from every point: of two transitions into one state the lower
// transition index stays. From state 0 of the 8-state code, inputs 0 and 1 reach state 0, inputs 2
// and 3 state 1.
TEST(SymbolDecoder, OnATieTheLowerTransitionStays) {
  TcmDecoder8Psk decoder(8);
  const double zero[1] = {0.0};
  std::array<double, 8> metrics{};
  std::array<int, 8> survivors{};
  EXPECT_EQ(decoder.decode(zero, zero, 1, 0, metrics.data(), survivors.data()), 0u);
  EXPECT_EQ(survivors[0], 0);
  EXPECT_EQ(survivors[1], 2);
  EXPECT_DOUBLE_EQ(metrics[0], 1.0);
  EXPECT_DOUBLE_EQ(metrics[1], 1.0);
}

// Without tail symbols the best path may end anywhere: a symbol on point 2 (input 1 from state 0 of
// the 16-state code, which leads to state 1) decodes as input 1, and the metric of state 0 is larger.
TEST(SymbolDecoder, AnUnterminatedBestPathReturnsItsOwnBits) {
  TcmDecoder8Psk decoder(16);
  const double i[1] = {0.0}, q[1] = {1.0};
  std::array<double, 16> metrics{};
  std::array<int, 16> survivors{};
  EXPECT_EQ(decoder.decode(i, q, 1, 0, metrics.data(), survivors.data()), 1u);
  EXPECT_DOUBLE_EQ(metrics[1], 0.0);
  EXPECT_GT(metrics[0], metrics[1]);
}

TEST(SymbolDecoder, NoDataSymbolsGiveWordZero) {
  auto decoder = tableDriven();
  const double i[2] = {0.0, 1.0}, q[2] = {1.0, 0.0};
  std::array<double, 16> metrics{};
  std::array<int, 16> survivors{};
  EXPECT_EQ(decoder->decode(i, q, 2, 2, metrics.data(), survivors.data()), 0u);
  EXPECT_EQ(decoder->getStates(), 16);
}

}  // namespace SymbolDecoderTestLocal
