// Generated timecode through the whole decoder, in every generation: positions lock within eight
// frames of the signal's start and stay within a frame of the record position for ten seconds, at
// normal, half, fast and backward speed, after a needle jump, after a dropout, and after the record
// changes direction.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <utility>

#include "DecoderRun.h"

namespace DecoderRoundTripTestLocal {

constexpr double kLockFrames = 8.0;

struct RoundTripCase {
  int generation;
  double speed;
};

void PrintTo(const RoundTripCase& c, std::ostream* out) {
  *out << "generation " << c.generation << " at speed " << c.speed;
}

std::vector<RoundTripCase> allCases() {
  std::vector<RoundTripCase> cases;
  for (int generation = 0; generation < 9; ++generation) {
    for (double speed : {1.0, 0.5, 1.8, -1.0})
      cases.push_back({generation, speed});
  }
  return cases;
}

class DecoderRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(DecoderRoundTrip, LocksWithinEightFramesAndHoldsForTenSeconds) {
  const RoundTripCase c = GetParam();
  DecoderRun run(c.generation, 5000.0);
  run.play(10.0, c.speed);
  EXPECT_LE(run.framesUntilLocked(0, run.chunks().size()), kLockFrames);
}

// After a needle jump of 1000 frames, and after 100 ms of silence, the positions follow again within
// eight frames.
TEST_P(DecoderRoundTrip, FollowsAJumpAndADropoutWithinEightFrames) {
  const RoundTripCase c = GetParam();
  const std::pair<const char*, std::function<void(DecoderRun&)>> interruptions[] = {
      {"jump", [](DecoderRun& run) { run.jump(1000.0); }},
      {"dropout", [](DecoderRun& run) { run.silence(0.1); }},
  };
  for (const auto& [name, interrupt] : interruptions) {
    DecoderRun run(c.generation, 3000.0);
    run.play(2.0, c.speed);
    interrupt(run);
    const size_t after = run.play(3.0, c.speed);
    EXPECT_LE(run.framesUntilLocked(after, run.chunks().size()), kLockFrames) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Generations, DecoderRoundTrip, ::testing::ValuesIn(allCases()));

// After the record changes direction the positions follow it backwards within eight frames.
TEST(DecoderDirection, FollowsAReversalWithinEightFrames) {
  for (int generation = 0; generation < 9; ++generation) {
    DecoderRun run(generation, 3000.0);
    run.play(2.0, 1.0);
    const size_t after = run.play(3.0, -1.0);
    EXPECT_LE(run.framesUntilLocked(after, run.chunks().size()), kLockFrames) << "generation " << generation;
  }
}

// Decoding starts from a decode error of −1.0 and moves a tenth of the way towards each frame's error.
TEST(DecoderDirection, TheDecodeErrorStartsAtMinusOneAndMovesATenthPerFrame) {
  DecoderRun run(0, 3000.0);
  EXPECT_EQ(run.decoder().getDecodeError(), -1.0);
  while (run.decoder().getDecodeError() == -1.0 && run.chunks().size() < 1000)
    run.play(64 / 44100.0, 1.0);
  EXPECT_NEAR(run.decoder().getDecodeError(), -0.9, 0.01);
}

}  // namespace DecoderRoundTripTestLocal
