// The basic reader and the interpolated reads of the streaming buffer on a real loaded file whose
// right channel names its frame (frame / 2^24), so every output tells which source frame, or which
// mix of two, it came from.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/sources/AudioFixtures.h"
#include "engine/sources/LoadedTrack.h"
#include "engine/sources/stretch/BasicTSReader.h"
#include "engine/sources/stretch/ResidentFixture.h"

namespace BasicReaderTestLocal {

constexpr int32_t kFrames = 10 * 44100;

/// The source frame a right sample names.
double frameOf(double right) {
  return right * 16777216.0;
}

using BasicReader = ResidentFixture<kFrames>;

TEST_F(BasicReader, DriftAboveAThousandFramesStartsACrossFade) {
  // Reset at factor 2 puts the source at twice the position; back at factor 1 the drift is
  // the position itself.
  struct Case {
    int32_t drift;
    bool fades;
  };
  for (const Case& c : {Case{999, false}, Case{1000, false}, Case{1001, true}, Case{5000, true}}) {
    BasicTSReader reader(track->source);
    reader.setStretchFactor(2.0, 0);
    reader.resetPosition(c.drift);
    reader.setStretchFactor(1.0, 0);
    double left = 0, right = 0;
    for (int32_t p = c.drift; p < c.drift + 500; ++p)
      reader.readFrameAt(p, &left, &right);
    const double main = 2.0 * c.drift + 499;
    if (!c.fades) {
      EXPECT_EQ(frameOf(right), main) << c.drift;
      continue;
    }
    // 499 frames into the fade: main and target frames mixed at 0.499.
    const double expected = (1.0 - 0.499) * main + 0.499 * (c.drift + 499);
    EXPECT_NEAR(frameOf(right), expected, 1.0) << c.drift;
  }
}

TEST_F(BasicReader, CallerJumpStaysContinuousAndFadesToTheTarget) {
  BasicTSReader reader(track->source);
  reader.resetPosition(5000);
  double left = 0, right = 0;
  for (int32_t p = 5000; p < 5100; ++p)
    reader.readFrameAt(p, &left, &right);
  EXPECT_EQ(frameOf(right), 5099);

  // The caller jumps 100000 frames ahead: the sound goes on from where it was and fades over about
  // 1000 frames to the new target.
  int32_t p = 105100;
  reader.readFrameAt(p, &left, &right);
  EXPECT_EQ(frameOf(right), 5099);
  double previousWeight = 0.0;
  int32_t fadeFrames = 0;
  for (++p; p < 107100; ++p) {
    reader.readFrameAt(p, &left, &right);
    const double main = 5099 + (p - 105100);
    const double target = p;
    const double weight = (frameOf(right) - main) / (target - main);
    if (weight > 0.9999)
      break;
    EXPECT_GE(weight + 1e-9, previousWeight) << p;
    previousWeight = weight;
    ++fadeFrames;
  }
  EXPECT_NEAR(fadeFrames, 1000, 2);
  reader.readFrameAt(++p, &left, &right);
  EXPECT_EQ(frameOf(right), p) << "after the fade the source follows the target";
}

TEST_F(BasicReader, InterpolatedReadBlendsTwoOutputFrames) {
  BasicTSReader reader(track->source);
  reader.resetPosition(20000);
  double left = 0, right = 0;
  reader.readInterpolated(20000.25, &left, &right);
  EXPECT_NEAR(frameOf(right), 20000.25, 1e-3);
}

TEST_F(BasicReader, StreamingBufferInterpolation) {
  // The ramp is linear, so linear and cubic reads both give the fractional frame; the sine checks
  // that the cubic read is closer to the true curve than the linear one.
  struct Case {
    double position;
    bool cubic;
  };
  for (const Case& c : {Case{1000.0, false}, Case{1000.0, true}, Case{1000.25, false}, Case{1000.25, true},
                        Case{44099.5, true}, Case{300000.75, false}, Case{300000.75, true}}) {
    double left = 0, right = 0;
    track->device->qualityNormal = c.cubic;
    track->source->readFrameInterpolated(c.position, false, &left, &right);
    EXPECT_NEAR(frameOf(right), c.position, 1e-3) << c.position << " cubic " << c.cubic;
    const double sine = std::sin(2.0 * M_PI * 440.0 * c.position / 44100.0);
    EXPECT_NEAR(left, sine, c.cubic ? 6e-5 : 5e-3) << c.position << " cubic " << c.cubic;
    if (c.position == std::floor(c.position)) {
      EXPECT_EQ(static_cast<float>(left), Fixtures::sine(static_cast<int>(c.position)));
      EXPECT_EQ(static_cast<float>(right), Fixtures::ramp(static_cast<int>(c.position)));
    }
  }
  for (bool cubic : {false, true}) {
    track->device->qualityNormal = cubic;
    double left = 1, right = 1;
    track->source->readFrameInterpolated(-0.5, false, &left, &right);
    EXPECT_EQ(left + right, 0.0);
  }
  track->device->qualityNormal = true;
}

TEST(InterpolatedRead, LinearWithoutDeviceAndSilentWithoutTrack) {
  LoadedTrack track(nullptr, false);
  double left = 1, right = 1;
  track.source->readFrameInterpolated(10.5, false, &left, &right);
  EXPECT_EQ(left + right, 0.0);

  ASSERT_TRUE(Fixtures::writeLong(track.file("short.wav"), 44100));
  track.load(track.file("short.wav"));
  ASSERT_TRUE(track.waitResident(0, 44099, isLongFixture));
  const double position = 1000.5;
  track.source->readFrameInterpolated(position, false, &left, &right);
  const double linear =
      0.5 * static_cast<double>(Fixtures::sine(1000)) + 0.5 * static_cast<double>(Fixtures::sine(1001));
  EXPECT_DOUBLE_EQ(left, linear);
}

}  // namespace BasicReaderTestLocal
