// The crossfader's selection, options and format changes, and the edge cases of its algorithms
// that a DJ hears: the fader ends, the centre and the beat-locked cuts.

#include "engine/audio/Crossfader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <thread>

#include "support/ThreadActivity.h"
#include "tests/engine/audio/CrossfaderSignals.h"

namespace CrossfaderTestLocal {

constexpr int kBlock = 512;

// The indexes of the algorithms named in these tests.
constexpr unsigned kStandard = 0, kHighLow = 1, kMid = 2, kBeatCut0 = 5, kBeatCut1 = 6, kBeatCut2 = 7, kDuck = 8,
                   kHalo = 10, kFastBass = 11;

double peak(const StereoSignal& signal, int from = 0) {
  double peak = 0.0;
  for (int i = from; i < signal.frames(); ++i)
    peak = std::max({peak, std::abs(signal.left[i]), std::abs(signal.right[i])});
  return peak;
}

// --- Selection --------------------------------------------------------------------------------

TEST(Crossfader, NewOnePassesBothSidesAtGainOne) {
  Crossfader crossfader;
  EXPECT_EQ(crossfader.algorithm(), kStandard);
  EXPECT_EQ(crossfader.positionA(), 0.5);
  EXPECT_EQ(crossfader.positionB(), 0.5);
  const StereoSignal a = noise(2048, 1), b = noise(2048, 2);
  const StereoSignal out = crossfade(crossfader, a, b);
  for (int i = 0; i < a.frames(); ++i) {
    ASSERT_EQ(out.left[i], a.left[i] + b.left[i]) << i;
    ASSERT_EQ(out.right[i], a.right[i] + b.right[i]) << i;
  }
}

struct SelectionCase {
  const char* name;
  std::function<void(Crossfader&)> call;
};

void PrintTo(const SelectionCase& c, std::ostream* out) {
  *out << c.name;
}

class CrossfaderNoOpSelection : public ::testing::TestWithParam<SelectionCase> {};

// A fader move is gliding when the call comes; a call that selected anything would make the gains
// jump, so the output would part from a twin crossfader's that never got the call.
TEST_P(CrossfaderNoOpSelection, ChangesNothing) {
  Crossfader called, twin;
  const StereoSignal a = noise(kBlock, 3), b = noise(kBlock, 4);
  for (Crossfader* crossfader : {&called, &twin}) {
    crossfader->setSampleRate(44100.0, kBlock);
    crossfade(*crossfader, a, b);
    crossfader->setPositions(1.0, 0.0);
    crossfade(*crossfader, a, b);
  }

  GetParam().call(called);
  EXPECT_EQ(called.algorithm(), kStandard);
  const StereoSignal calledOut = crossfade(called, a, b), twinOut = crossfade(twin, a, b);
  EXPECT_EQ(calledOut.left, twinOut.left);
  EXPECT_EQ(calledOut.right, twinOut.right);
  EXPECT_GT(std::abs(twinOut.left[0] - a.left[0]), 1e-3) << "side B must still be gliding out";
}

INSTANTIATE_TEST_SUITE_P(
    Table, CrossfaderNoOpSelection,
    ::testing::Values(SelectionCase{"Index12", [](Crossfader& c) { c.setAlgorithm(12); }},
                      SelectionCase{"IndexFarAbove", [](Crossfader& c) { c.setAlgorithm(4000000000u); }},
                      SelectionCase{"CurrentIndex", [](Crossfader& c) { c.setAlgorithm(kStandard); }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Fader ends and the inverted option ---------------------------------------------------------

struct EndCase {
  const char* name;
  unsigned algorithm;
  bool inverted;
  double a, b;
  bool expectA;  // which side the output equals
};

void PrintTo(const EndCase& c, std::ostream* out) {
  *out << c.name;
}

class CrossfaderEnd : public ::testing::TestWithParam<EndCase> {};

// Once the glides have settled, the fader's end plays its own side unchanged and nothing of the
// other; the inverted option swaps the sides where it applies.
TEST_P(CrossfaderEnd, SettledOutputIsOneSide) {
  const EndCase& c = GetParam();
  Crossfader crossfader;
  crossfader.setSampleRate(44100.0, kBlock);
  crossfader.setAlgorithm(c.algorithm);
  crossfader.setInverted(c.inverted);
  crossfader.setPositions(c.a, c.b);
  const StereoSignal a = noise(44100, 5), b = noise(44100, 6);
  crossfade(crossfader, a, b);
  const StereoSignal out = crossfade(crossfader, a, b);
  const StereoSignal& expected = c.expectA ? a : b;
  for (int i = 0; i < a.frames(); ++i) {
    ASSERT_NEAR(out.left[i], expected.left[i], 1e-12) << i;
    ASSERT_NEAR(out.right[i], expected.right[i], 1e-12) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CrossfaderEnd,
    ::testing::Values(EndCase{"HighLowAtA", kHighLow, false, 1.0, 0.0, true},
                      // Inverted, side B takes the high-pass role: at B's end it plays dry and side
                      // A, now low-passed, is gone (not inverted, A's top sweep still leaks there).
                      EndCase{"HighLowInvertedAtB", kHighLow, true, 0.0, 1.0, false},
                      EndCase{"HaloAtA", kHalo, false, 1.0, 0.0, true},
                      EndCase{"HaloAtB", kHalo, false, 0.0, 1.0, false},
                      EndCase{"DuckAtB", kDuck, false, 0.0, 1.0, false},
                      EndCase{"StandardIgnoresInverted", kStandard, true, 1.0, 0.0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// HighLow's A end is exact: the dry side A at gain 1, everything else at gain 0.
TEST(Crossfader, HighLowSettledAtAOutputsSideAExactly) {
  Crossfader crossfader;
  crossfader.setSampleRate(44100.0, kBlock);
  crossfader.setAlgorithm(kHighLow);
  crossfader.setPositions(1.0, 0.0);
  const StereoSignal a = noise(44100, 7), b = noise(44100, 8);
  crossfade(crossfader, a, b);
  const StereoSignal out = crossfade(crossfader, a, b);
  EXPECT_EQ(out.left, a.left);
  EXPECT_EQ(out.right, a.right);
}

// --- FastBass -----------------------------------------------------------------------------------

struct BassCase {
  double a, b;
  bool sideA;  // the side measured (the other one is silent)
  double bass, treble;
};

void PrintTo(const BassCase& c, std::ostream* out) {
  *out << "a " << c.a << " b " << c.b << (c.sideA ? " side A" : " side B");
}

class FastBassGains : public ::testing::TestWithParam<BassCase> {};

// A constant input shows both gains: on the first frame after the sections were cleared it is all
// treble (the high part is the input itself), once settled all bass (the high part is 0).
TEST_P(FastBassGains, SplitTheSideIntoBassAndTreble) {
  const BassCase& c = GetParam();
  Crossfader crossfader;
  crossfader.setSampleRate(44100.0, kBlock);
  crossfader.setPositions(c.a, c.b);
  crossfader.setAlgorithm(kFastBass);  // jumps to the levels and clears the sections
  const StereoSignal one(44100, 1.0, 1.0), silence(44100);
  const StereoSignal out = c.sideA ? crossfade(crossfader, one, silence) : crossfade(crossfader, silence, one);
  EXPECT_NEAR(out.left[0], c.treble, 1e-6);
  EXPECT_NEAR(out.right[0], c.treble, 1e-6);
  EXPECT_NEAR(out.left[one.frames() - 1], c.bass, 1e-6);
  EXPECT_NEAR(out.right[one.frames() - 1], c.bass, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Table, FastBassGains,
                         ::testing::Values(BassCase{0.5, 0.5, true, 0.5, 1.0}, BassCase{0.5, 0.5, false, 0.5, 1.0},
                                           BassCase{0.47, 0.53, true, 0.0, 0.94}, BassCase{0.47, 0.53, false, 1.0, 1.0},
                                           BassCase{0.51, 0.49, true, 0.7, 1.0}, BassCase{0.1, 0.9, true, 0.0, 0.2}));

// --- BeatCut ------------------------------------------------------------------------------------

// At 200 Hz the glide coefficient is 1, so every frame shows the gate itself: with constant sides
// of +1 (A) and -1 (B) the output's sign says which side sounds.
constexpr double kGateRate = 200.0;
constexpr double kBeatFrames = 400.0;

std::string sidesOf(const StereoSignal& out, int from, int to) {
  std::string sides;
  for (int i = from; i < to; ++i)
    sides += out.left[i] > 0.5 ? 'A' : (out.left[i] < -0.5 ? 'B' : '?');
  return sides;
}

StereoSignal beatCut(unsigned algorithm, bool triplet, double beatPhase, int frames) {
  Crossfader crossfader;
  crossfader.setSampleRate(kGateRate, kBlock);
  crossfader.setAlgorithm(algorithm);
  const StereoSignal a(frames, 1.0, 1.0), b(frames, -1.0, -1.0);
  StereoSignal out(frames);
  crossfader.process(a.input(), b.input(), out.output(), frames, beatPhase, 1.0 / kBeatFrames, triplet);
  return out;
}

struct CutCase {
  const char* name;
  unsigned algorithm;
  bool triplet;
  int aEnds;      // first frame of side B
  int nextCycle;  // first frame of side A again
};

void PrintTo(const CutCase& c, std::ostream* out) {
  *out << c.name;
}

class BeatCutTiming : public ::testing::TestWithParam<CutCase> {};

// At the centre, side A sounds for the first part of each cycle and side B for the rest; each
// cycle starts 0.02 of a cycle early.
TEST_P(BeatCutTiming, CutsBetweenTheSidesOnTheBeat) {
  const CutCase& c = GetParam();
  const StereoSignal out = beatCut(c.algorithm, c.triplet, 0.0, c.nextCycle + 1);
  EXPECT_EQ(sidesOf(out, 0, c.nextCycle + 1),
            std::string(c.aEnds, 'A') + std::string(c.nextCycle - c.aEnds, 'B') + "A");
}

INSTANTIATE_TEST_SUITE_P(Table, BeatCutTiming,
                         ::testing::Values(CutCase{"QuarterBeat", kBeatCut1, false, 92, 392},
                                           CutCase{"ThirdBeatTriplet", kBeatCut1, true, 126, 392},
                                           CutCase{"HalfBeat", kBeatCut0, false, 192, 392},
                                           CutCase{"TwoThirdsTriplet", kBeatCut0, true, 259, 392},
                                           CutCase{"TwoCycles", kBeatCut2, false, 96, 196},
                                           CutCase{"ThreeCyclesTriplet", kBeatCut2, true, 64, 131}),
                         [](const auto& info) { return std::string(info.param.name); });

// A negative beat phase keeps the phase running from the previous block; a phase of 0 restarts it.
TEST(Crossfader, NegativeBeatPhaseKeepsTheStoredPhase) {
  constexpr int kFrames = 1000, kSplit = 333;
  const double rate = 1.0 / 397.0;
  const StereoSignal a(kFrames, 1.0, 1.0), b(kFrames, -1.0, -1.0);
  const auto run = [&](double secondPhase) {
    Crossfader crossfader;
    crossfader.setSampleRate(kGateRate, kBlock);
    crossfader.setAlgorithm(kBeatCut1);
    StereoSignal out(kFrames);
    crossfader.process(a.input(), b.input(), out.output(), kSplit, 0.3, rate, false);
    crossfader.process(a.input(kSplit), b.input(kSplit), out.output(kSplit), kFrames - kSplit, secondPhase, rate,
                       false);
    return sidesOf(out, 0, kFrames);
  };
  Crossfader oneBlock;
  oneBlock.setSampleRate(kGateRate, kBlock);
  oneBlock.setAlgorithm(kBeatCut1);
  StereoSignal out(kFrames);
  oneBlock.process(a.input(), b.input(), out.output(), kFrames, 0.3, rate, false);
  EXPECT_EQ(run(-1.0), sidesOf(out, 0, kFrames));
  EXPECT_NE(run(0.0), sidesOf(out, 0, kFrames));
}

// --- Format changes -----------------------------------------------------------------------------

// A format change resets every algorithm; the current one must come back to the fader at once.
TEST(CrossfaderFormat, BeatCutAtTheCentreIsNotSilentAfterANewRate) {
  Crossfader crossfader;
  crossfader.setSampleRate(44100.0, kBlock);
  crossfader.setAlgorithm(kBeatCut1);
  const StereoSignal a = noise(4800, 9), b = noise(4800, 10);
  StereoSignal out(4800);
  crossfader.process(a.input(), b.input(), out.output(), kBlock, 0.0, 120.0 / (60.0 * 44100.0), false);
  crossfader.setSampleRate(48000.0, kBlock);
  for (int offset = 0; offset + kBlock <= out.frames(); offset += kBlock)
    crossfader.process(a.input(offset), b.input(offset), out.output(offset), kBlock, -1.0, 120.0 / (60.0 * 48000.0),
                       false);
  EXPECT_GT(peak(out), 0.5);
  EXPECT_GT(peak(out, out.frames() - kBlock), 0.5);
}

struct FadedOutCase {
  const char* name;
  unsigned algorithm;
  bool inverted;
  double a, b;
  bool silentA;  // the side the fader has faded out
};

void PrintTo(const FadedOutCase& c, std::ostream* out) {
  *out << c.name;
}

class CrossfaderFormatFadedOut : public ::testing::TestWithParam<FadedOutCase> {};

// After a format change the faded-out side stays out from the very first frame.
TEST_P(CrossfaderFormatFadedOut, StaysSilentAfterANewRate) {
  const FadedOutCase& c = GetParam();
  Crossfader crossfader;
  crossfader.setSampleRate(44100.0, kBlock);
  crossfader.setAlgorithm(c.algorithm);
  crossfader.setInverted(c.inverted);
  crossfader.setPositions(c.a, c.b);
  const StereoSignal loud = noise(48000, 11), silence(48000);
  const StereoSignal& a = c.silentA ? loud : silence;
  const StereoSignal& b = c.silentA ? silence : loud;
  crossfade(crossfader, a, b);
  crossfader.setSampleRate(48000.0, kBlock);
  EXPECT_LT(peak(crossfade(crossfader, a, b)), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Table, CrossfaderFormatFadedOut,
                         ::testing::Values(FadedOutCase{"HighLowAtA", kHighLow, false, 1.0, 0.0, false},
                                           FadedOutCase{"MidAtA", kMid, false, 1.0, 0.0, false},
                                           FadedOutCase{"MidAtB", kMid, false, 0.0, 1.0, true},
                                           FadedOutCase{"HaloAtA", kHalo, false, 1.0, 0.0, false},
                                           FadedOutCase{"HighLowInvertedAtB", kHighLow, true, 0.0, 1.0, true},
                                           FadedOutCase{"FastBassAtA", kFastBass, false, 1.0, 0.0, false},
                                           FadedOutCase{"FastBassAtB", kFastBass, false, 0.0, 1.0, true},
                                           FadedOutCase{"DuckAtB", kDuck, false, 0.0, 1.0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Robustness -----------------------------------------------------------------------------------

class CrossfaderBadSample : public ::testing::TestWithParam<unsigned> {};

// One sample that is not a number (a fault upstream) must not stay in the filter states for good.
TEST_P(CrossfaderBadSample, OutputRecoversAfterTheBlock) {
  Crossfader crossfader;
  crossfader.setSampleRate(44100.0, kBlock);
  crossfader.setAlgorithm(GetParam());
  StereoSignal a = noise(8 * kBlock, 12), b = noise(8 * kBlock, 13);
  a.left[kBlock + 100] = std::numeric_limits<double>::quiet_NaN();
  b.right[kBlock + 200] = std::numeric_limits<double>::infinity();
  const StereoSignal out = crossfade(crossfader, a, b);
  for (int i = 2 * kBlock; i < out.frames(); ++i) {
    ASSERT_TRUE(std::isfinite(out.left[i])) << i;
    ASSERT_TRUE(std::isfinite(out.right[i])) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Algorithms, CrossfaderBadSample, ::testing::Range(0u, Crossfader::kAlgorithms));

// Settings come from the control path while the audio thread runs blocks: every output stays
// finite, and once the control path stops, its last settings are the ones in force.
TEST(Crossfader, SettingsFromAnotherThreadWhileBlocksRun) {
  Crossfader crossfader;
  crossfader.setSampleRate(44100.0, kBlock);
  const StereoSignal a = noise(kBlock, 14), b = noise(kBlock, 15);
  std::atomic<bool> done{false};
  std::thread control([&] {
    for (unsigned round = 0; round < 3000; ++round) {
      crossfader.setAlgorithm(round % Crossfader::kAlgorithms);
      crossfader.setInverted(round % 3 == 0);
      crossfader.setPositions((round % 11) / 10.0, 1.0 - (round % 7) / 6.0);
      crossfader.setCurve((round % 5) / 4.0);
      if (round % 100 == 0)
        crossfader.setSampleRate(round % 200 == 0 ? 48000.0 : 44100.0, kBlock);
    }
    crossfader.setAlgorithm(kHighLow);
    crossfader.setInverted(false);
    crossfader.setPositions(1.0, 0.0);
    done = true;
  });
  StereoSignal out(kBlock);
  int blocks = 0;
  while (!done) {
    crossfader.process(a.input(), b.input(), out.output(), kBlock, 0.25, 2.0 / 44100.0, false);
    ++blocks;
    for (int i = 0; i < kBlock; ++i)
      ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << "block " << blocks;
  }
  control.join();

  for (int i = 0; i < 200; ++i)
    out = crossfade(crossfader, a, b);
  EXPECT_EQ(crossfader.algorithm(), kHighLow);
  EXPECT_EQ(out.left, a.left);
  EXPECT_EQ(out.right, a.right);
}

// Blocks that take up every kind of setting (a switch, a new format, the curve, the option, a
// fader move) neither allocate, nor lock, nor block, whichever algorithm runs.
TEST(Crossfader, BlocksNeitherAllocateNorLock) {
  if (!Velk::ThreadActivity::isAvailable())
    GTEST_SKIP() << "sanitizer build: thread activity is not counted";
  Crossfader crossfader;
  const StereoSignal a = noise(kBlock, 16), b = noise(kBlock, 17);
  StereoSignal out(kBlock);
  Velk::ThreadActivity::Counts counts;
  {
    Velk::ThreadActivity::Scope counting;
    for (unsigned algorithm = 0; algorithm < Crossfader::kAlgorithms; ++algorithm) {
      crossfader.setAlgorithm(algorithm);
      crossfader.setSampleRate(algorithm % 2 ? 96000.0 : 44100.0, kBlock);
      crossfader.setCurve(0.25);
      crossfader.setInverted(algorithm % 3 == 0);
      crossfader.process(a.input(), b.input(), out.output(), kBlock, 0.5, 2.0 / 44100.0, false);
      crossfader.setPositions(0.3, 0.7);
      crossfader.process(a.input(), b.input(), out.output(), kBlock, -1.0, 2.0 / 44100.0, true);
    }
    counts = counting.counts();
  }
  EXPECT_EQ(counts.allocations(), 0) << counts;
  EXPECT_EQ(counts.releases(), 0) << counts;
  EXPECT_EQ(counts.mutexLocks, 0) << counts;
  EXPECT_EQ(counts.blockingCalls(), 0) << counts;
}

// Levels outside 0 to 1 are held at the ends, where every filter sweep stays stable.
TEST(Crossfader, LevelsOutsideTheRangeAreClamped) {
  Crossfader crossfader;
  crossfader.setPositions(-3.0, 7.0);
  EXPECT_EQ(crossfader.positionA(), 0.0);
  EXPECT_EQ(crossfader.positionB(), 1.0);
  crossfader.setPositions(std::numeric_limits<double>::quiet_NaN(), 0.25);
  EXPECT_EQ(crossfader.positionA(), 0.0);
  EXPECT_EQ(crossfader.positionB(), 0.25);
}

}  // namespace CrossfaderTestLocal
