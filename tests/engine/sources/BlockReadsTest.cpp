// The audio thread's reads of a block (DirectAccessSource::BlockReads) against reads frame by frame
// on a real loaded file whose right channel names its frame (frame / 2^24): along the positions a
// deck reads at, both must give the same samples, cubic and linear.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/sources/AudioFixtures.h"
#include "engine/sources/LoadedTrack.h"
#include "engine/sources/stretch/ResidentFixture.h"

namespace BlockReadsTestLocal {

constexpr int32_t kFrames = 4 * 44100;
constexpr int32_t kBlock = 512;

using BlockReads = ResidentFixture<kFrames>;

struct Case {
  const char* name;
  double start, step;
  int32_t frames;
  double loopIn, loopOut;  // positions reaching the loop's end go back by its length; none when equal
};

std::vector<double> positionsOf(const Case& c) {
  std::vector<double> positions;
  double p = c.start;
  for (int32_t k = 0; k < c.frames; ++k) {
    positions.push_back(p);
    p += c.step;
    if (c.loopIn != c.loopOut && p >= c.loopOut)
      p -= c.loopOut - c.loopIn;
  }
  return positions;
}

struct Reads {
  std::vector<double> left, right;
};

Reads readFrameByFrame(DirectAccessSource& source, const std::vector<double>& positions, bool reverse) {
  Reads out{std::vector<double>(positions.size()), std::vector<double>(positions.size())};
  for (size_t k = 0; k < positions.size(); ++k)
    source.readFrameInterpolated(positions[k], reverse, &out.left[k], &out.right[k]);
  return out;
}

Reads readInBlocks(DirectAccessSource& source, const std::vector<double>& positions, bool reverse) {
  Reads out{std::vector<double>(positions.size()), std::vector<double>(positions.size())};
  for (size_t at = 0; at < positions.size(); at += kBlock) {
    DirectAccessSource::BlockReads block(&source);
    for (size_t k = at; k < std::min(positions.size(), at + kBlock); ++k)
      source.readFrameInterpolated(positions[k], reverse, &out.left[k], &out.right[k]);
  }
  return out;
}

TEST_F(BlockReads, ReadTheSameSamplesAsFrameByFrame) {
  const double end = kFrames;
  for (const Case& c :
       {Case{"speed 1.0", 1000.5, 1.0, 2048, 0, 0}, Case{"speed 1.0 on whole frames", 1000.0, 1.0, 2048, 0, 0},
        Case{"speed 0.97", 5000.25, 0.97, 2048, 0, 0}, Case{"speed -1.0", 30000.5, -1.0, 2048, 0, 0},
        Case{"across a block boundary", 44100 - 700.3, 0.97, 1400, 0, 0},
        Case{"backwards across a block boundary", 88200 + 600.7, -1.0, 1400, 0, 0},
        Case{"at the track end", end - 700.5, 1.0, 1000, 0, 0},
        Case{"from before the track start", -20.5, 1.0, 100, 0, 0},
        Case{"in a loop", 88200 - 300.5, 1.0, 2048, 10000, 88200}}) {
    const std::vector<double> positions = positionsOf(c);
    const bool reverse = c.step < 0.0;
    for (bool cubic : {true, false}) {
      track->device->qualityNormal = cubic;
      const Reads single = readFrameByFrame(*track->source, positions, reverse);
      const Reads blocks = readInBlocks(*track->source, positions, reverse);
      for (size_t k = 0; k < positions.size(); ++k) {
        const double p = positions[k];
        // The frame-by-frame reads are the track's: inside it the right channel names the position.
        if (p >= 1.0 && p <= end - 3.0) {
          ASSERT_NEAR(single.right[k] * 16777216.0, p, 1e-3) << c.name << " at " << p;
        }
        ASSERT_NEAR(blocks.left[k], single.left[k], 1e-9) << c.name << " cubic " << cubic << " at " << p;
        ASSERT_NEAR(blocks.right[k], single.right[k], 1e-9) << c.name << " cubic " << cubic << " at " << p;
      }
    }
  }
  track->device->qualityNormal = true;
}

TEST(BlockReadsWithoutTrack, ReadSilence) {
  LoadedTrack track;
  DirectAccessSource::BlockReads block(track.source.get());
  double left = 1, right = 1;
  track.source->readFrameInterpolated(10.5, false, &left, &right);
  EXPECT_EQ(left, 0.0);
  EXPECT_EQ(right, 0.0);
  DirectAccessSource::BlockReads none(nullptr);  // a deck without a source reads nothing
}

}  // namespace BlockReadsTestLocal
