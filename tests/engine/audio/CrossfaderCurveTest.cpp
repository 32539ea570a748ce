// The standard crossfader's curve: how the curve value shapes slope and root blend, the gains that
// follow from them, and the glide to a new curve.

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "engine/audio/CrossfaderStandard.h"
#include "tests/engine/audio/CrossfaderSignals.h"

namespace {

// The steepest curve's slope, from the single-precision 0.97 past which it stops growing.
const double kSteepest = 1.0 / (1.0 - 0.97f);

struct ShapeCase {
  double curve;
  double slope;
  double rootBlend;
};

void PrintTo(const ShapeCase& c, std::ostream* out) {
  *out << "curve " << c.curve;
}

class CurveShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(CurveShape, GivesSlopeAndRootBlend) {
  const ShapeCase& c = GetParam();
  CrossfaderStandard standard;
  standard.setSampleRate(44100.0, 512);
  standard.setCurve(c.curve);
  EXPECT_NEAR(standard.slope(), c.slope, 1e-9);
  EXPECT_DOUBLE_EQ(standard.rootBlend(), c.rootBlend);
}

INSTANTIATE_TEST_SUITE_P(Table, CurveShape,
                         ::testing::Values(ShapeCase{0.0, 2.0, 1.0}, ShapeCase{0.25, 2.0, 0.5},
                                           ShapeCase{0.5, 2.0, 0.0}, ShapeCase{0.75, 4.0, 0.0},
                                           ShapeCase{0.97, 1.0 / (1.0 - 0.97), 0.0}, ShapeCase{0.98, kSteepest, 0.0},
                                           ShapeCase{1.0, kSteepest, 0.0}));

struct GainCase {
  double curve;
  double level;
  double gain;
};

void PrintTo(const GainCase& c, std::ostream* out) {
  *out << "curve " << c.curve << " level " << c.level;
}

class CurveGain : public ::testing::TestWithParam<GainCase> {};

// Side A carries a constant 1 and side B a constant 1000 at level 0, so the output is A's gain.
TEST_P(CurveGain, SideGainFollowsTheLaw) {
  const GainCase& c = GetParam();
  CrossfaderStandard standard;
  standard.setSampleRate(44100.0, 512);
  standard.setCurve(c.curve);
  standard.setPositions(c.level, 0.0, true);
  const StereoSignal a(4, 1.0, 1.0), b(4, 1000.0, 1000.0);
  StereoSignal out(4);
  standard.process(a.input(), b.input(), out.output(), 4, 0.0, 0.0, false);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(out.left[i], c.gain, 1e-12) << i;
    EXPECT_NEAR(out.right[i], c.gain, 1e-12) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CurveGain,
                         ::testing::Values(GainCase{0.0, 0.25, 0.5},  // the square-root law
                                           GainCase{0.0, 0.0, 0.0}, GainCase{0.25, 0.16, 0.36},
                                           GainCase{0.5, 0.25, 0.5},  // the linear law
                                           GainCase{0.5, 0.6, 1.0}, GainCase{1.0, 0.03, 1.0},
                                           GainCase{1.0, 0.015, 0.015 * kSteepest}));

// A new curve moves the gains on the glide of the following frames, not within one frame.
TEST(CrossfaderCurve, NewCurveIsReachedThroughTheGlide) {
  Crossfader crossfader;
  crossfader.setSampleRate(44100.0, 512);
  crossfader.setPositions(0.25, 0.0);
  const StereoSignal a(44100, 1.0, 1.0), b(44100);
  crossfade(crossfader, a, b);  // settles at the linear law's 0.5

  crossfader.setCurve(1.0);  // side A's target becomes 1
  const StereoSignal out = crossfade(crossfader, a, b);
  EXPECT_GT(out.left[0], 0.5);
  EXPECT_LT(out.left[0], 0.51);
  for (int i = 1; i < 2000; ++i)
    ASSERT_GT(out.left[i], out.left[i - 1]) << i;
  EXPECT_EQ(out.left[a.frames() - 1], 1.0);
}

}  // namespace
