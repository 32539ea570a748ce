// The speed reading of generated timecode in every generation, with noise 20 dB below the speed
// carrier: steady at a constant speed, with the data carriers as loud as on a record (11 dB below the
// speed carrier, each) and as quiet as the other tests play them; prompt after a change of speed; and
// back after samples that are not numbers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include "DecoderRun.h"

namespace SpeedReadingTestLocal {

constexpr double kNoise = TimecodeGenerator::kSpeedAmplitude / 10.0;
constexpr double kRecordDataAmplitude = 0.1;
// A DJ hears a speed that wanders by more than this as a wobbling pitch.
constexpr double kSteady = 0.005;

struct SteadyCase {
  int generation;
  double dataAmplitude;
  double speed;
};

void PrintTo(const SteadyCase& c, std::ostream* out) {
  *out << "generation " << c.generation << ", data carriers at " << c.dataAmplitude << ", speed " << c.speed;
}

std::vector<SteadyCase> steadyCases() {
  std::vector<SteadyCase> cases;
  for (int generation = 0; generation < 9; ++generation) {
    for (double speed : {1.0, -1.0})
      cases.push_back({generation, kRecordDataAmplitude, speed});
    for (double speed : {0.92, 1.08})
      cases.push_back({generation, TimecodeGenerator::kQuietDataAmplitude, speed});
  }
  return cases;
}

DecoderRun noisyRun(int generation, double dataAmplitude) {
  DecoderRun run(generation, 3000.0);
  run.generator().setDataAmplitude(dataAmplitude);
  run.setNoise(kNoise);
  return run;
}

class SpeedReading : public ::testing::TestWithParam<SteadyCase> {};

TEST_P(SpeedReading, HoldsWithinHalfAPercentAtAConstantSpeed) {
  const SteadyCase c = GetParam();
  DecoderRun run = noisyRun(c.generation, c.dataAmplitude);
  run.play(1.0, c.speed);
  const size_t settled = run.play(2.0, c.speed);
  double worst = 0.0;
  for (size_t i = settled; i < run.chunks().size(); ++i)
    worst = std::max(worst, std::fabs(run.chunks()[i].speed / c.speed - 1.0));
  EXPECT_LE(worst, kSteady);
}

// From 8 % faster to the case's speed: 25 ms later the reading is steady at the new speed.
TEST_P(SpeedReading, FollowsAChangeOfSpeedWithin25Milliseconds) {
  const SteadyCase c = GetParam();
  DecoderRun run = noisyRun(c.generation, c.dataAmplitude);
  run.play(1.0, 1.08 * c.speed);
  const size_t change = run.play(1.0, c.speed);
  const size_t due = change + static_cast<size_t>(std::ceil(0.025 * 44100.0 / DecoderRun::kChunk));
  for (size_t i = due; i < run.chunks().size(); ++i)
    ASSERT_NEAR(run.chunks()[i].speed / c.speed, 1.0, kSteady) << (i - change) * DecoderRun::kChunk << " samples on";
}

INSTANTIATE_TEST_SUITE_P(Generations, SpeedReading, ::testing::ValuesIn(steadyCases()));

// A sample that is not a number, or an infinite one, in the control input: speed and quality stay
// numbers, and within a second of signal the speed, the quality and the positions are back.
TEST(SpeedReadingAfterBadSamples, RecoversWithinASecondInEveryGeneration) {
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  for (int generation = 0; generation < 9; ++generation) {
    for (float value : bad) {
      SCOPED_TRACE(testing::Message() << "generation " << generation << ", samples of " << value);
      DecoderRun run(generation, 3000.0);
      run.play(1.0, 1.0);
      // A burst in the second chunk, in both channels.
      const size_t burst =
          run.play(3.0 * DecoderRun::kChunk / 44100.0, 1.0, [value](int chunk, float* left, float* right) {
            if (chunk == 1) {
              std::fill(left + 10, left + 30, value);
              std::fill(right + 20, right + 40, value);
            }
          });
      const size_t after = run.play(1.0, 1.0);
      for (size_t i = burst; i < run.chunks().size(); ++i) {
        ASSERT_TRUE(std::isfinite(run.chunks()[i].speed)) << i;
        ASSERT_TRUE(std::isfinite(run.chunks()[i].quality)) << i;
      }
      EXPECT_NEAR(run.chunks().back().speed, 1.0, 0.01);
      EXPECT_GT(run.chunks().back().quality, 0.99);
      EXPECT_LE(run.framesUntilLocked(after, run.chunks().size()), 44100.0 / run.generator().frameLength());
    }
  }
}

}  // namespace SpeedReadingTestLocal
