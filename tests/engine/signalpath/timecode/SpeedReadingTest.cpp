// The speed reading of generated timecode in every generation, with noise 20 dB below the speed
// carrier: steady at a constant speed, with the data carriers as loud as on a record (11 dB below the
// speed carrier, each) and as quiet as the other tests play them; and prompt after a change of speed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

#include "DecoderRun.h"

namespace {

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

}  // namespace
