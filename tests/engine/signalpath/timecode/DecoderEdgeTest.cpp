// The decoder's edges: too slow a record, settings outside their range, decoding switched off, the
// capped decode error of generation 5, a missing sample rate, block and room sizes, and a signal whose
// words all fail their parity check.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "DecoderRun.h"

namespace DecoderEdgeTestLocal {

constexpr int kChunk = DecoderRun::kChunk;

TEST(DecoderEdges, AFreshDecoderGivesNoPositionForARecordBelowTheSpeedWindow) {
  DecoderRun run(0, 3000.0);
  run.play(3.0, 0.2);
  EXPECT_EQ(run.chunksWithPosition(0, run.chunks().size()), 0);
  EXPECT_NEAR(run.chunks().back().speed, 0.2, 0.01);
}

TEST(DecoderEdges, SilenceAfterCreationGivesNoSpeedNoQualityAndNoPosition) {
  DecoderRun run(0, 0.0, 44100.0, false);
  run.silence(0.5);
  for (const DecodedChunk& c : run.chunks()) {
    EXPECT_EQ(c.speed, 0.0);
    EXPECT_LT(c.quality, 0.005);
    EXPECT_EQ(c.position, -1.0);
  }
}

TEST(DecoderEdges, GenerationsOutsideTheTableChangeNothing) {
  DecoderRun run(3, 3000.0);
  run.play(1.0, 1.0);
  run.decoder().setGeneration(9);
  run.decoder().setGeneration(-1);
  EXPECT_EQ(run.decoder().getGeneration(), 3);
  const size_t after = run.play(1.0, 1.0);
  // A reconfiguration would have restarted the tracker, whose warm-up reads speed 0.
  for (size_t i = after; i < run.chunks().size(); ++i) {
    EXPECT_NEAR(run.chunks()[i].speed, 1.0, 0.01) << i;
    EXPECT_NEAR(run.chunks()[i].position, run.expectedPosition(i), 1.0) << i;
  }
}

TEST(DecoderEdges, WithDecodingOffSpeedAndQualityStillFlow) {
  DecoderRun run(0, 3000.0);
  run.play(1.0, 1.0);
  run.decoder().setEnabled(false);
  const size_t after = run.play(1.0, 1.0);
  EXPECT_FALSE(run.decoder().isEnabled());
  EXPECT_EQ(run.chunksWithPosition(after, run.chunks().size()), 0);
  EXPECT_EQ(run.decoder().getDecodeError(), -1.0);
  EXPECT_EQ(run.decoder().getCurrentPosition(), -1.0);
  EXPECT_NEAR(run.chunks().back().speed, 1.0, 0.01);
  EXPECT_GT(run.chunks().back().quality, 0.99);
  // On again, the positions come back.
  run.decoder().setEnabled(true);
  const size_t on = run.play(1.0, 1.0);
  EXPECT_LE(run.framesUntilLocked(on, run.chunks().size()), 8.0);
}

// Generation 5's carrier with noise where its data should be: every frame decodes badly, and the decode
// error reported stops at 2.49.
TEST(DecoderEdges, GenerationFivesDecodeErrorIsCappedAt249) {
  auto decoder = TimecodeDecoder::create(kChunk, 44100.0);
  decoder->setGeneration(5);
  const double hz = 44100.0 * 14 / 256;
  std::mt19937 random(5);
  std::normal_distribution<float> noise(0.0f, 0.3f);
  std::array<float, kChunk> left{}, right{};
  double highest = -1.0;
  for (int c = 0; c < 3000; ++c) {
    for (int i = 0; i < kChunk; ++i) {
      const double phase = 2.0 * M_PI * hz * (c * kChunk + i) / 44100.0;
      left[i] = static_cast<float>(std::cos(phase)) + noise(random);
      right[i] = static_cast<float>(std::sin(phase)) + noise(random);
    }
    double speed, quality, position;
    int count = 1;
    decoder->process(left.data(), right.data(), kChunk, &speed, &quality, &position, &count);
    const double error = decoder->getDecodeError();
    ASSERT_LE(error, 2.49) << "chunk " << c;
    highest = std::max(highest, error);
  }
  EXPECT_EQ(highest, 2.49);
}

TEST(DecoderEdges, WithoutASampleRateThereIsNoSpeedAndNoPositionUntilOneIsSet) {
  DecoderRun run(0, 3000.0, 0.0);
  // The signal itself is made at 44.1 kHz; the decoder does not know its rate yet.
  TimecodeGenerator& generator = run.generator();
  std::array<float, kChunk> left{}, right{};
  double position = 3000.0 * 512;
  for (int c = 0; c < 700; ++c) {
    position = generator.render(left.data(), right.data(), kChunk, position, 1.0, 44100.0);
    run.feed(left.data(), right.data(), position / 512);
    ASSERT_EQ(run.chunks().back().speed, 0.0);
    ASSERT_EQ(run.chunks().back().position, -1.0);
  }
  run.decoder().setSampleRate(44100.0);
  const size_t rated = run.chunks().size();
  for (int c = 0; c < 700; ++c) {
    position = generator.render(left.data(), right.data(), kChunk, position, 1.0, 44100.0);
    run.feed(left.data(), right.data(), position / 512);
  }
  EXPECT_GT(run.chunksWithPosition(rated, run.chunks().size()), 600);
  EXPECT_NEAR(run.chunks().back().speed, 1.0, 0.01);
}

// A long block completes up to 64 hops; the decoder writes min(room, hops) results and nothing past
// them. A block beyond the input capacity gives no result at all.
TEST(DecoderEdges, ALongBlockWritesMinOfRoomAndHops) {
  auto decoder = TimecodeDecoder::create(kChunk, 44100.0);
  decoder->setGeneration(3);
  ASSERT_EQ(decoder->inputCapacity(), 2048);
  TimecodeGenerator generator(3);
  std::vector<float> left(2049), right(2049);
  double record = 3000.0 * 512;
  for (int room : {100, 10, 0}) {
    record = generator.render(left.data(), right.data(), 2048, record, 1.0, 44100.0);
    std::vector<double> speeds(101, 9.0), qualities(101, 9.0), positions(101, 9.0);
    int count = room;
    decoder->process(left.data(), right.data(), 2048, speeds.data(), qualities.data(), positions.data(), &count);
    EXPECT_EQ(count, std::min(room, 2048 / 32)) << "room " << room;
    for (int i = count; i < 101; ++i) {
      EXPECT_EQ(speeds[i], 9.0);
      EXPECT_EQ(qualities[i], 9.0);
      EXPECT_EQ(positions[i], 9.0);
    }
  }
  std::vector<double> speeds(4, 9.0), qualities(4, 9.0), positions(4, 9.0);
  int count = 4;
  decoder->process(left.data(), right.data(), 2049, speeds.data(), qualities.data(), positions.data(), &count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(speeds[0], 9.0);
  EXPECT_EQ(positions[0], 9.0);
}

// Words with the wrong parity are never accepted, however cleanly they decode; the decode error still
// follows them.
TEST(DecoderEdges, WordsFailingTheirParityGiveNoPosition) {
  DecoderRun run(3, 3000.0);
  run.generator().breakParity(true);
  run.play(3.0, 1.0);
  EXPECT_EQ(run.chunksWithPosition(0, run.chunks().size()), 0);
  EXPECT_NEAR(run.decoder().getDecodeError(), 0.0, 0.05);
}

}  // namespace DecoderEdgeTestLocal
