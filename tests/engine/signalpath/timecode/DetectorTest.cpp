// The position stage on its own, fed generated timecode with exact speeds (no tracker in between):
// its lock counter across a change of direction, the speed window, blocks its speeds do not cover,
// and the bit post-processing.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "TimecodeGenerator.h"
#include "engine/signalpath/timecode/HannTable.h"
#include "engine/signalpath/timecode/PilotCorrelator.h"
#include "engine/signalpath/timecode/TimecodeBits.h"
#include "engine/signalpath/timecode/TimecodeDetector.h"
#include "engine/signalpath/timecode/TimecodeGeneration.h"

namespace DetectorTestLocal {

constexpr int kChunk = 64;
constexpr int kHop = 32;

// A detector set up for generation 0, as the decoder builds it, fed the generation-0 signal.
class DetectorTest : public ::testing::Test {
protected:
  DetectorTest() : generator(0) {
    const TimecodeGeneration& g = TimecodeGeneration::get(0);
    std::array<float, PilotCorrelator::kTaps> cosTable{}, sinTable{};
    PilotCorrelator::buildReference(g.pilotBin, cosTable.data(), sinTable.data());
    detector = std::make_unique<TimecodeDetector>(
        g.frameLength, HannTable::getTable(256), cosTable.data(), sinTable.data(), 768, g.speedLow, g.speedHigh,
        g.points, g.trellisKind, g.tailSymbols, g.codeBits, 8, g.carrierCount, g.carrierBins.data(), 44100.0);
    detector->setThresholds(g.strictThreshold, 0);
    detector->setThresholds(g.looseThreshold, 1);
  }

  // One chunk at a constant speed; returns the chunk's first position.
  double chunk(double speed, double sampleRate = 44100.0) {
    std::array<float, kChunk> left{}, right{};
    recordPosition = generator.render(left.data(), right.data(), kChunk, recordPosition, speed, sampleRate);
    const double speeds[3] = {speed, speed, speed};
    const int spreads[3] = {0, 0, 0};
    int framesDecoded = 0, hops = 0;
    detector->decode(left.data(), right.data(), kChunk, speeds, spreads, 3, kHop, kHop, symbolsI.data(),
                     symbolsQ.data(), &framesDecoded, codes.data(), errors.data(), positions.data(), &hops, sampleRate);
    return positions[0];
  }

  TimecodeGenerator generator;
  std::unique_ptr<TimecodeDetector> detector;
  double recordPosition = 3000.0 * 512;
  std::array<double, 64> symbolsI{}, symbolsQ{}, errors{}, positions{};
  std::array<int, 4> codes{};
};

TEST_F(DetectorTest, LocksOnAndFollowsTheRecord) {
  for (int c = 0; c < 200; ++c)
    chunk(1.0);
  EXPECT_EQ(detector->getDirection(), 3);
  EXPECT_NEAR(detector->getCurrentPosition(), recordPosition / 512, 0.2);
}

// After a reversal the detector starts again: the first frame completed backwards only counts, the
// second is decoded (the decode error moves only then).
TEST_F(DetectorTest, AfterAReversalDecodesTheSecondFrameCompleted) {
  for (int c = 0; c < 200; ++c)
    chunk(1.0);
  const double error = detector->getDecodeError();
  std::vector<int> directions;
  while (detector->getDecodeError() == error && directions.size() < 100) {
    chunk(-1.0);
    directions.push_back(detector->getDirection());
  }
  ASSERT_GE(directions.size(), 2u);
  EXPECT_EQ(directions.front(), -1);
  EXPECT_EQ(directions.back(), -3);
  EXPECT_EQ(directions[directions.size() - 2], -2);
  // One frame (8 chunks) passes between the first completion and the decode.
  EXPECT_EQ(std::count(directions.begin(), directions.end(), -2), 8);
}

// Below the speed window the detector lets go of its lock, but still moves the held position with
// the record: by 0.2 × 32 samples per hop at 44.1 kHz, and by the record's own travel at 48 kHz.
TEST_F(DetectorTest, BelowTheSpeedWindowTheHeldPositionMovesWithTheRecord) {
  for (int c = 0; c < 200; ++c)
    chunk(1.0);
  for (double sampleRate : {44100.0, 48000.0}) {
    const double held = detector->getCurrentPosition();
    chunk(0.2, sampleRate);
    EXPECT_EQ(detector->getDirection(), 0);
    EXPECT_NEAR(positions[0], held + 0.2 * kHop * (44100.0 / sampleRate) / 512, 1e-9) << sampleRate;
    EXPECT_NEAR(detector->getCurrentPosition(), held + 2 * 0.2 * kHop * (44100.0 / sampleRate) / 512, 1e-9);
  }
}

TEST_F(DetectorTest, ABlockLongerThanItsSpeedsCoverIsRefused) {
  std::vector<float> signal(3 * kHop + 1, 0.25f);
  const double speeds[3] = {1.0, 1.0, 1.0};
  const int spreads[3] = {};
  positions.fill(7.0);
  int framesDecoded = 5, hops = 5;
  EXPECT_EQ(
      detector->decode(signal.data(), signal.data(), 3 * kHop + 1, speeds, spreads, 3, kHop, kHop, symbolsI.data(),
                       symbolsQ.data(), &framesDecoded, codes.data(), errors.data(), positions.data(), &hops, 44100.0),
      -1);
  EXPECT_EQ(hops, 5);
  EXPECT_EQ(positions[0], 7.0);
}

TEST_F(DetectorTest, WithoutASampleRateNoHopIsInRange) {
  for (int c = 0; c < 50; ++c)
    EXPECT_EQ(chunk(1.0, 0.0), -1.0);
  EXPECT_EQ(detector->getDirection(), 0);
}

TEST(TimecodeBits, PostProcessingMovesBitsAsDescribed) {
  const unsigned in[5] = {0b00001, 0b00010, 0b00100, 0b01000, 0b10000};
  unsigned out[5];
  // Even bits to the low half, odd bits from ⌈5/2⌉ = 3 on.
  deinterleaveBits(in, out, 5, 5);
  EXPECT_EQ(out[0], 0b00001u);
  EXPECT_EQ(out[1], 0b01000u);
  EXPECT_EQ(out[2], 0b00010u);
  EXPECT_EQ(out[3], 0b10000u);
  EXPECT_EQ(out[4], 0b00100u);
  const unsigned word[2] = {0b1110001u, 0b0011u};
  reverseBits(word, out, 2, 4);
  EXPECT_EQ(out[0], 0b1000u);  // bits at 4 and above are dropped
  EXPECT_EQ(out[1], 0b1100u);
  const unsigned parity[3] = {0b111u, 0b011u, 0b1011u};
  checkParity(parity, out, 3, 3);
  EXPECT_EQ(out[0], 1u);
  EXPECT_EQ(out[1], 0u);
  EXPECT_EQ(out[2], 0u);  // bit 3 is not part of a 3-bit word
}

}  // namespace DetectorTestLocal
