// The decoder's signal units against first principles: the FFT against a direct DFT, the decimator's
// output counts, the resampler's delay, the shelving filter's pass-through, the arctangent against
// std::atan, the medians, and the state copies that let a second unit carry on where the first stopped.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "engine/signalpath/timecode/BinInterpolator.h"
#include "engine/signalpath/timecode/FastArctangent.h"
#include "engine/signalpath/timecode/Fft256.h"
#include "engine/signalpath/timecode/HalfbandDecimator.h"
#include "engine/signalpath/timecode/LinearResampler.h"
#include "engine/signalpath/timecode/RunningMedian.h"
#include "engine/signalpath/timecode/ShelvingFilter.h"

namespace {

// Feeds each signal unit seeded noise, pure tones, constants or small integer lists, with no
// decoder around it. Complex data lies in interleaved floats, real part at 2n and imaginary part
// at 2n + 1, and the FFT calls with a single argument overwrite it, so references are computed or
// copied beforehand. The direct DFT vouches for the forward transform, which then serves as the
// reference for the inverse and real ones. The state copies at the end run one unit, move its
// state to a second and expect equal output from both on the next block.
constexpr int kN = Fft256::kLength;
using Complex = std::complex<double>;

// A fixed seed makes every run see the same values, so a failure can be repeated; different seeds
// keep two channels distinct.
std::vector<float> randomSignal(int count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<float> out(count);
  for (float& v : out)
    v = value(random);
  return out;
}

// Sums all 256 × 256 products in double precision, without scaling, from an input that must hold 2
// · kN floats.
std::vector<Complex> referenceDft(const std::vector<float>& interleaved) {
  std::vector<Complex> out(kN);
  for (int k = 0; k < kN; ++k) {
    Complex sum = 0.0;
    for (int n = 0; n < kN; ++n)
      sum += Complex(interleaved[2 * n], interleaved[2 * n + 1]) * std::polar(1.0, -2.0 * M_PI * k * n / kN);
    out[k] = sum;
  }
  return out;
}

// ---- FFT ---------------------------------------------------------------------------------------------------

TEST(Fft256, ForwardMatchesADirectDft) {
  std::vector<float> data = randomSignal(2 * kN, 1);
  const std::vector<Complex> expected = referenceDft(data);
  // The tolerance scales with the largest bin, because single-precision rounding error grows with
  // the size of the values summed.
  double peak = 0.0;
  for (const Complex& x : expected)
    peak = std::max(peak, std::abs(x));
  Fft256().forward(data.data());
  for (int k = 0; k < kN; ++k)
    EXPECT_NEAR(std::abs(Complex(data[2 * k], data[2 * k + 1]) - expected[k]), 0.0, 1e-3 * peak) << "bin " << k;
}

class FftExponential : public ::testing::TestWithParam<int> {};

TEST_P(FftExponential, PutsAllOfItsEnergyInOneBin) {
  // A negative k0 is a tone turning the other way.
  const int k0 = GetParam();
  std::vector<float> data(2 * kN);
  for (int n = 0; n < kN; ++n) {
    data[2 * n] = static_cast<float>(std::cos(2.0 * M_PI * k0 * n / kN));
    data[2 * n + 1] = static_cast<float>(std::sin(2.0 * M_PI * k0 * n / kN));
  }
  Fft256().forward(data.data());
  // Negative frequencies sit in the upper half of the output: k0 = -8 is expected in bin 256 - 8 =
  // 248.
  const int peak = k0 >= 0 ? k0 : kN - std::abs(k0);
  for (int k = 0; k < kN; ++k) {
    const double magnitude = std::abs(Complex(data[2 * k], data[2 * k + 1]));
    // 256 unit-length terms line up in the tone's own bin and add to 256, as the forward transform
    // does not divide by the length; in the other bins they cancel.
    EXPECT_NEAR(magnitude, k == peak ? 256.0 : 0.0, 1e-3) << "bin " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Bins, FftExponential, ::testing::Values(0, 1, 8, 17, 127, 128, -1, -8, -100));

// The transforms the decoder does not call yet, each against the complex forward transform.
TEST(Fft256, InverseAndRealTransformsAgreeWithTheComplexOne) {
  Fft256 fft;
  const std::vector<float> original = randomSignal(2 * kN, 2);

  std::vector<float> roundTrip = original;
  fft.forward(roundTrip.data());
  // The inverse has to carry the factor 1/256, or the round trip would return 256 times the input.
  fft.inverse(roundTrip.data());
  for (int i = 0; i < 2 * kN; ++i)
    EXPECT_NEAR(roundTrip[i], original[i], 1e-5) << "value " << i;

  // The real transform of the real parts, packed as Re X0, Re X128, then X1 … X127.
  std::vector<float> real(kN), complexOfReal(2 * kN, 0.0f);
  for (int n = 0; n < kN; ++n)
    real[n] = complexOfReal[2 * n] = original[2 * n];
  fft.forwardReal(real.data());
  fft.forward(complexOfReal.data());
  EXPECT_NEAR(real[0], complexOfReal[0], 1e-3);
  // Bin 128 of the complex result has its real part at index 2 · 128 = kN. Bins 0 and 128 of a
  // real signal have no imaginary part, which frees slot 1 for it.
  EXPECT_NEAR(real[1], complexOfReal[kN], 1e-3);
  for (int k = 1; k < kN / 2; ++k) {
    EXPECT_NEAR(real[2 * k], complexOfReal[2 * k], 1e-3) << "bin " << k;
    EXPECT_NEAR(real[2 * k + 1], complexOfReal[2 * k + 1], 1e-3) << "bin " << k;
  }

  // Two real signals in one transform: a in the real parts, b in the imaginary parts.
  std::vector<float> both = original, a(2 * kN, 0.0f), b(2 * kN, 0.0f), outA(2 * kN), outB(2 * kN);
  for (int n = 0; n < kN; ++n) {
    a[2 * n] = original[2 * n];
    b[2 * n] = original[2 * n + 1];
  }
  fft.forwardTwoReal(both.data(), outA.data(), outB.data());
  fft.forward(a.data());
  fft.forward(b.data());
  // Both outputs are full interleaved spectra of 256 bins, including the mirrored upper half that
  // the packed real transform leaves out.
  for (int i = 0; i < 2 * kN; ++i) {
    EXPECT_NEAR(outA[i], a[i], 1e-3) << "value " << i;
    EXPECT_NEAR(outB[i], b[i], 1e-3) << "value " << i;
  }
}

// ---- decimator -----------------------------------------------------------------------------------------------

struct DecimatorCase {
  // The limit given to the constructor; a larger request in stages does not take effect.
  int maxStages;
  int stages;
  // Each active stage halves the rate: 64 inputs give 32 after one stage and 16 after two.
  int expectedOutputs;
  // One low bit is set per active stage, 2^stages - 1: 0, 1 or 3.
  int expectedMask;
};

class DecimatorCount : public ::testing::TestWithParam<DecimatorCase> {};

TEST_P(DecimatorCount, Turns64InputsIntoTheStageRate) {
  const DecimatorCase c = GetParam();
  HalfbandDecimator decimator(c.maxStages);
  decimator.setStages(c.stages);
  const std::vector<float> left = randomSignal(64, 3), right = randomSignal(64, 4);
  std::vector<float> outLeft(64), outRight(64);
  int produced = -1;
  decimator.process(left.data(), right.data(), outLeft.data(), outRight.data(), 64, &produced);
  EXPECT_EQ(produced, c.expectedOutputs);
  EXPECT_EQ(decimator.getCounterMask(), c.expectedMask);
  if (c.stages == 0) {
    // With no stage active the samples must come through bit for bit, so the comparison is exact.
    EXPECT_EQ(outLeft, left);
    EXPECT_EQ(outRight, right);
  }
}

INSTANTIATE_TEST_SUITE_P(Stages, DecimatorCount,
                         ::testing::Values(DecimatorCase{1, 1, 32, 1}, DecimatorCase{2, 2, 16, 3},
                                           DecimatorCase{1, 0, 64, 0},
                                           // Out of range: the stage count stays at its maximum.
                                           DecimatorCase{1, 2, 32, 1}));

// A quarter-rate sine passes the halfband filter; a sine near the old Nyquist rate is stopped.
TEST(HalfbandDecimator, PassesTheLowBandAndStopsTheHighBand) {
  auto outputLevel = [](double cyclesPerSample) {
    HalfbandDecimator decimator(1);
    std::vector<float> in(4096), out(4096);
    for (size_t n = 0; n < in.size(); ++n)
      in[n] = static_cast<float>(std::sin(2.0 * M_PI * cyclesPerSample * n));
    int produced = 0;
    decimator.process(in.data(), in.data(), out.data(), out.data(), 4096, &produced);
    double peak = 0.0;
    // Only the second half of the output is measured, which leaves out the filter's start from
    // empty state.
    for (int n = produced / 2; n < produced; ++n)
      peak = std::max(peak, std::fabs(static_cast<double>(out[n])));
    return peak;
  };
  EXPECT_NEAR(outputLevel(0.05), 1.0, 0.03);
  // After halving the rate, 0.45 cycles per sample folds to 0.1 cycles per output sample, just
  // where 0.05 lands. Only the filter ahead of the rate change can tell the two apart.
  EXPECT_LT(outputLevel(0.45), 0.03);
}

// ---- resampler, shelving filter, arctangent ------------------------------------------------------------------

TEST(LinearResampler, StepOneAtPhaseOneDelaysByOneSample) {
  LinearResampler resampler;
  resampler.setPhase(1.0);
  const std::vector<float> left = randomSignal(32, 5), right = randomSignal(32, 6);
  std::vector<float> outLeft(64), outRight(64);
  // Both counts go in as limits, inputs available and room for outputs, and come back as inputs
  // used and outputs written.
  int inCount = 32, outCount = 64;
  resampler.process(left.data(), right.data(), outLeft.data(), outRight.data(), &inCount, &outCount, 1.0);
  EXPECT_EQ(inCount, 32);
  // The last input is reached at a phase of exactly 1, which still gives an output.
  ASSERT_EQ(outCount, 33);
  // The first output is the zero a new resampler holds as its previous input; input n - 1 follows
  // at output n.
  EXPECT_EQ(outLeft[0], 0.0f);
  for (int n = 1; n <= 32; ++n) {
    EXPECT_EQ(outLeft[n], left[n - 1]);
    EXPECT_EQ(outRight[n], right[n - 1]);
  }
  // Ten outputs at step 2 advance 20 inputs, and the current phase is added before rounding down.
  EXPECT_EQ(resampler.inputFor(10, 2.0), static_cast<int>(std::floor(20.0 + resampler.getPhase())));
}

TEST(LinearResampler, StateTransfersNeedRoomForTwoValues) {
  LinearResampler resampler;
  float two[2] = {0.25f, 0.5f};
  EXPECT_EQ(resampler.setLeftState(two, 1), -1);
  EXPECT_EQ(resampler.getLeftState(two, 1), -1);
  EXPECT_EQ(resampler.setLeftState(two, 2), 2);
  // Starts at zero, so the 0.5 read below can only have come from the resampler.
  float out[2] = {};
  EXPECT_EQ(resampler.getLeftState(out, 2), 2);
  EXPECT_EQ(out[1], 0.5f);
}

TEST(ShelvingFilter, WithGainOnePassesItsInputThrough) {
  // No low gain is set here, so the result rests on the gain a new filter starts with.
  ShelvingFilter filter(false);
  filter.setCorner(80.0, 22050.0);
  const std::vector<float> in = randomSignal(512, 7);
  std::vector<float> out(512);
  filter.process(in.data(), out.data(), 512);
  for (int n = 0; n < 512; ++n)
    EXPECT_NEAR(out[n], in[n], 1e-6) << "sample " << n;
}

TEST(ShelvingFilter, WithATinyLowGainIsAHighPass) {
  ShelvingFilter filter(false);
  filter.setLowGain(0.0001f);
  filter.setCorner(100.0, 44100.0);
  // A constant is zero frequency, so the output should settle near 1 × 0.0001. At a 100 Hz corner
  // the time constant is about 70 samples, long past by the last of 4096.
  std::vector<float> dc(4096, 1.0f);
  // Input and output are the same buffer, so process has to read each sample before it overwrites
  // it.
  filter.process(dc.data(), dc.data(), 4096);
  EXPECT_LT(std::fabs(dc.back()), 1e-3);
}

TEST(FastArctangent, StaysWithinAMicroradianOfStdAtan) {
  const FastArctangent arctangent;
  double worst = 0.0;
  for (double x = -1000.0; x <= 1000.0; x += 0.0137)
    worst = std::max(worst, std::fabs(arctangent.evaluate(x) - std::atan(x)));
  // The first sweep covers a wide range in coarse steps; this one puts about 400,000 points
  // between -2 and 2.
  for (double x = -2.0; x <= 2.0; x += 1e-5)
    worst = std::max(worst, std::fabs(arctangent.evaluate(x) - std::atan(x)));
  EXPECT_LT(worst, 1e-6);
  EXPECT_EQ(arctangent.evaluate(0.0), 0.0);
  // Compared exactly: a change of sign in the input may change nothing but the sign of the result.
  EXPECT_EQ(arctangent.evaluate(-3.5), -arctangent.evaluate(3.5));
}

// ---- medians -------------------------------------------------------------------------------------------------

TEST(RunningMedian, OfFiveGivesTheMiddleValueAndTheSpreadInAnyOrder) {
  // Must start in ascending order: next_permutation returns false after the last ordering, so only
  // a sorted start visits all 120.
  std::array<int, 5> values = {1, 2, 3, 4, 5};
  do {
    MedianOfFiveInt median;
    std::array<int, 5> out{}, spread{};
    median.process(values.data(), out.data(), spread.data(), 5);
    // The fifth output is the first whose window holds all five values; the spread is largest
    // minus smallest, 5 - 1 = 4.
    ASSERT_EQ(out[4], 3);
    ASSERT_EQ(spread[4], 4);
  } while (std::next_permutation(values.begin(), values.end()));
}

TEST(RunningMedian, ZerosLeftByAResetStillCount) {
  MedianOfFiveDouble five;
  MedianOfThreeInt three;
  const double in[] = {7.0, 9.0};
  double out[2] = {}, spread[2] = {};
  // Only the 7 is fed, so the window is 7, 0, 0, 0, 0 with median 0 and spread 7 - 0.
  five.process(in, out, spread, 1);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(spread[0], 7.0);
  const int ints[] = {5, 8, 6, 2};
  int median[4] = {};
  three.process(ints, median, nullptr, 4);
  EXPECT_EQ(median[0], 0);  // window 5, 0, 0
  EXPECT_EQ(median[1], 5);  // 8, 5, 0
  EXPECT_EQ(median[2], 6);  // 6, 8, 5
  EXPECT_EQ(median[3], 6);  // 2, 6, 8
  // The count stops at the window length: four values went in, three are reported.
  EXPECT_EQ(three.samplesSeen(), 3);
  EXPECT_EQ(three.windowMax(), 8);
  three.reset();
  EXPECT_EQ(three.samplesSeen(), 0);
  EXPECT_EQ(three.windowMax(), 0);
}

// ---- refinement of a peak between bins -------------------------------------------------------------------------

// For a pure tone and a rectangular window, every estimate finds the tone's offset from the peak bin.
TEST(BinInterpolator, EveryEstimateFindsAPureTonesOffset) {
  const BinInterpolator interpolator;
  // Offsets stay within half a bin, so bin 20 remains the peak handed to the estimates.
  for (double offset : {-0.4, -0.1, 0.0, 0.25, 0.45}) {
    std::vector<float> data(2 * kN);
    for (int n = 0; n < kN; ++n) {
      const double angle = 2.0 * M_PI * (20.0 + offset) * n / kN;
      data[2 * n] = static_cast<float>(std::cos(angle));
      data[2 * n + 1] = static_cast<float>(std::sin(angle));
    }
    Fft256().forward(data.data());
    auto bin = [&](int k) { return BinInterpolator::Bin{data[2 * k], data[2 * k + 1]}; };
    // The order of arguments is peak, lower neighbour, upper neighbour; swapping the neighbours
    // would turn the sign of the offset.
    EXPECT_NEAR(interpolator.estimate(bin(20), bin(19), bin(21)), offset, 0.01) << offset;
    EXPECT_NEAR(interpolator.estimateCubic(bin(20), bin(19), bin(21)), offset, 0.01) << offset;
    EXPECT_NEAR(interpolator.estimateAverage(bin(20), bin(19), bin(21)), offset, 0.01) << offset;
  }
  // Starting from 1 shows that a zero divisor writes zeros, rather than leaving the results alone
  // or giving infinities.
  double re = 1.0, im = 1.0;
  BinInterpolator::divide(1.0, 2.0, 0.0, 0.0, &re, &im);
  EXPECT_EQ(re, 0.0);
  EXPECT_EQ(im, 0.0);
}

// ---- state copies: a second unit carries on exactly where the first stopped -------------------------------------

TEST(UnitStateCopy, ASecondUnitContinuesIdentically) {
  // An uneven first block stops the two-stage decimator partway through a group of four inputs, 77
  // = 4 · 19 + 1, so its counter and held samples matter to what follows.
  const std::vector<float> first = randomSignal(77, 8), second = randomSignal(64, 9);

  {
    HalfbandDecimator a(2), b(2);
    std::vector<float> scratch(77), outA(64), outB(64), outA2(64), outB2(64);
    int n = 0;
    a.process(first.data(), first.data(), scratch.data(), scratch.data(), 77, &n);
    for (int stage = 0; stage < 2; ++stage) {
      double left[2], right[2];
      a.getStateA(stage, left, right);
      b.setStateA(stage, left, right);
      a.getStateB(stage, left, right);
      b.setStateB(stage, left, right);
      b.setHeld(stage, a.getHeldLeft(stage), a.getHeldRight(stage));
    }
    // The counter decides which inputs yield an output, so it has to move along with the filter
    // states and held samples.
    b.setPhaseCounter(a.getPhaseCounter());
    int na = 0, nb = 0;
    a.process(second.data(), first.data(), outA.data(), outA2.data(), 64, &na);
    b.process(second.data(), first.data(), outB.data(), outB2.data(), 64, &nb);
    EXPECT_EQ(na, nb);
    EXPECT_EQ(outA, outB);
    EXPECT_EQ(outA2, outB2);
  }
  {
    LinearResampler a, b;
    std::vector<float> outA(200), outB(200), outA2(200), outB2(200);
    // At step 0.7, 77 inputs give about 77 / 0.7 = 110 outputs, so 200 leaves room and all the
    // input is used.
    int in = 77, out = 200;
    a.process(first.data(), first.data(), outA.data(), outA.data(), &in, &out, 0.7);
    // One buffer serves both channels, so the left state must be handed over before the right one
    // overwrites it.
    float state[2];
    a.getLeftState(state, 2);
    b.setLeftState(state, 2);
    a.getRightState(state, 2);
    b.setRightState(state, 2);
    b.setPhase(a.getPhase());
    int inA = 64, outCountA = 200, inB = 64, outCountB = 200;
    a.process(second.data(), first.data(), outA.data(), outA2.data(), &inA, &outCountA, 0.7);
    b.process(second.data(), first.data(), outB.data(), outB2.data(), &inB, &outCountB, 0.7);
    ASSERT_EQ(outCountA, outCountB);
    for (int n = 0; n < outCountA; ++n) {
      EXPECT_EQ(outA[n], outB[n]);
      EXPECT_EQ(outA2[n], outB2[n]);
    }
  }
  {
    // The constructor flag is not among the values copied below, so both filters have to be built
    // with the same one.
    ShelvingFilter a(true), b(true);
    a.setLowGain(0.3f);
    a.setCorner(300.0, 44100.0);
    std::vector<float> outA(77), outB(64);
    a.process(first.data(), outA.data(), 77);
    b.setLowGain(a.getLowGain());
    // Copying the coefficient takes the place of a setCorner call on b.
    b.setCoefficient(a.getCoefficient());
    b.setState(a.getState());
    a.process(second.data(), outA.data(), 64);
    b.process(second.data(), outB.data(), 64);
    // The second block rewrote only the first 64 of outA's 77 values; the rest still belong to the
    // first block.
    EXPECT_EQ(std::vector<float>(outA.begin(), outA.begin() + 64), outB);
  }
  {
    MedianOfFiveDouble a, b;
    std::vector<double> in(first.begin(), first.end()), outA(77), outB(77);
    a.process(in.data(), outA.data(), nullptr, 77);
    double window[5];
    b.setWindow(a.getWindow(window));
    a.process(in.data(), outA.data(), nullptr, 77);
    b.process(in.data(), outB.data(), nullptr, 77);
    // Only the first four outputs depend on the copied window; from the fifth on, it holds five
    // new values.
    EXPECT_EQ(outA, outB);
  }
}

}  // namespace
