// The recorder's queue: frames come out in order across the end of the ring, and a block that does
// not fit is refused whole, never overwriting frames not yet read.
#include "engine/audio/CircularBuffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

constexpr int kRing = CircularBuffer::kFrames;

/// Reads up to maxFrames into left/right (appended); returns how many came.
int take(CircularBuffer& ring, int maxFrames, std::vector<double>& left, std::vector<double>& right) {
  return ring.read(maxFrames, [&](const double* l, const double* r, int frames, int) {
    left.insert(left.end(), l, l + frames);
    right.insert(right.end(), r, r + frames);
  });
}

TEST(CircularBuffer, FramesComeOutInOrderAcrossTheEndOfTheRing) {
  CircularBuffer ring;
  std::vector<double> left, right;
  const std::vector<double> filler(kRing - 100, 0.0);
  ASSERT_TRUE(ring.write(filler.data(), filler.data(), kRing - 100));
  EXPECT_EQ(take(ring, kRing, left, right), kRing - 100);

  std::vector<double> ramp(300), negative(300);
  std::iota(ramp.begin(), ramp.end(), 1.0);
  for (size_t i = 0; i < ramp.size(); ++i)
    negative[i] = -ramp[i];
  ASSERT_TRUE(ring.write(ramp.data(), negative.data(), 300));  // 100 before the end, 200 after
  EXPECT_EQ(ring.count(), 300);

  left.clear();
  right.clear();
  int offsets = 0;
  // One read spanning the end hands two runs, the second at offset 100.
  ring.read(150, [&](const double* l, const double* r, int frames, int offset) {
    EXPECT_EQ(offset, offsets);
    offsets += frames;
    left.insert(left.end(), l, l + frames);
    right.insert(right.end(), r, r + frames);
  });
  EXPECT_EQ(offsets, 150);
  while (take(ring, 64, left, right) > 0) {
  }
  EXPECT_EQ(left, ramp);
  EXPECT_EQ(right, negative);
  EXPECT_EQ(ring.count(), 0);
}

TEST(CircularBuffer, ABlockThatDoesNotFitIsRefusedWhole) {
  CircularBuffer ring;
  const std::vector<double> block(512, 0.5);
  int stored = 0;
  while (ring.write(block.data(), block.data(), 512))
    ++stored;
  EXPECT_EQ(stored, 86);
  EXPECT_EQ(ring.count(), 86 * 512);
  EXPECT_TRUE(ring.write(block.data(), block.data(), kRing - 86 * 512)) << "what fits still goes in";
  EXPECT_FALSE(ring.write(block.data(), block.data(), 1));

  std::vector<double> left, right;
  EXPECT_EQ(take(ring, 512, left, right), 512);
  EXPECT_TRUE(ring.write(block.data(), block.data(), 512));
  ring.discard();
  EXPECT_EQ(ring.count(), 0);
}

}  // namespace
