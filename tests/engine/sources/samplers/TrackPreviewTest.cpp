// The track preview with a real file: routing switches it on and off, it repeats at its end, the
// three outputs overwrite, add to routed deck pairs or feed the cue bus, and idle reports the play
// position.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/sources/samplers/SamplerRig.h"
#include "engine/sources/samplers/TrackPreviewPlayer.h"

namespace {

constexpr int kPreviewFrames = 10000;

class TrackPreviewRig : public SamplerRig {
protected:
  TrackPreviewRig() {
    preview.setBlockSize(kBlock);
    preview.setSampleRate(kRate);
    preview.setFile(rampSample("preview.wav", kPreviewFrames));
  }
  /// Routes the preview to channel and waits until it plays from resident frames.
  void routeAndWait(int channel) {
    preview.setToChannel(channel, true);
    DeckSource& source = preview.source();
    source.trackLoader()->setPaced(false);
    ASSERT_TRUE(TestSupport::waitFor([&] { return source.isFullyDecoded(); }, 60000));
    for (int frame : {0, kPreviewFrames / 2, kPreviewFrames - 1})
      ASSERT_TRUE(waitResident(source, frame, frame));
  }

  TrackPreviewPlayer preview{listener.get(), device.get()};
};

TEST_F(TrackPreviewRig, RoutingLoadsAndPlaysAndTheLastRouteUnloads) {
  EXPECT_FALSE(preview.isActive());
  EXPECT_TRUE(preview.source().getFileName().isEmpty());
  routeAndWait(2);
  EXPECT_TRUE(preview.isActive());
  EXPECT_TRUE(preview.isPlaying());
  EXPECT_EQ(preview.source().getFileName(), path("preview.wav"));

  preview.setToChannel(2, false);
  EXPECT_FALSE(preview.isActive());
  EXPECT_FALSE(preview.isPlaying());
  EXPECT_TRUE(preview.source().getFileName().isEmpty());
  EXPECT_EQ(preview.file(), path("preview.wav"));

  routeAndWait(1);
  EXPECT_TRUE(preview.isPlaying());
  preview.setFile(QString());
  EXPECT_TRUE(preview.file().isEmpty());
  EXPECT_FALSE(preview.isPlaying());
}

// After a start or a jump the source fades in: the content checks below count the blocks that hold
// exactly the file's frames; the positions hold regardless.
/// Whether every frame of block is base plus the file's frame first + i.
bool holdsFrames(const std::vector<double>& block, int first, double base = 0.0) {
  for (size_t i = 0; i < block.size(); ++i)
    if (std::abs(block[i] - base - SamplerRig::cueValue(first + int(i))) > 1e-7)
      return false;
  return true;
}

TEST_F(TrackPreviewRig, RepeatsFromTheStartAfterTheLastWholeBlock) {
  int sounding = 0;
  preview.setToChannel(0, false);
  routeAndWait(0);
  std::vector<double> left(kBlock), right(kBlock);
  for (int block = 0; block < 21; ++block) {
    SCOPED_TRACE(block);
    left.assign(kBlock, 7.0);
    right.assign(kBlock, 7.0);
    preview.mixToPair(left.data(), right.data(), kBlock);
    preview.idle();  // an engine tick each block
    settle(preview.source(), 0);
    const int position = preview.source().getPosition();
    if (block < 19) {
      // The pair is overwritten with the file's frames.
      EXPECT_NE(left[0], 7.0);
      EXPECT_EQ(position, (block + 1) * kBlock);
      sounding += holdsFrames(left, block * kBlock);
    } else if (block == 19) {
      // Only 272 frames are left: nothing is mixed and the source goes back to the start.
      EXPECT_EQ(left, std::vector<double>(kBlock, 7.0));
    } else {
      EXPECT_EQ(position, kBlock);
    }
  }
  // Every block after the first, which fades in.
  EXPECT_EQ(sounding, 18);
}

TEST_F(TrackPreviewRig, DeckChannelsGetTheBlockOnlyWhereRouted) {
  int heard = 0;
  preview.setToChannel(1, false);
  preview.setToChannel(3, false);
  routeAndWait(1);
  preview.setToChannel(3, true);
  for (int block = 0; block < 18; ++block) {
    const int position = preview.source().getPosition();
    std::vector<std::vector<double>> pairs(8, std::vector<double>(kBlock, 1.0));
    double* channels[8];
    for (int i = 0; i < 8; ++i)
      channels[i] = pairs[size_t(i)].data();
    preview.mixToChannels(channels, kBlock);
    preview.idle();
    settle(preview.source(), 0);
    for (int c = 0; c < 4; ++c) {
      SCOPED_TRACE(c);
      if (c == 1 || c == 3) {
        heard += holdsFrames(pairs[size_t(2 * c)], position, 1.0);
      } else {
        EXPECT_EQ(pairs[size_t(2 * c)], std::vector<double>(kBlock, 1.0));
        EXPECT_EQ(pairs[size_t(2 * c + 1)], std::vector<double>(kBlock, 1.0));
      }
    }
  }
  EXPECT_GT(heard, 0);
}

TEST_F(TrackPreviewRig, TheCueBusTakesTheBlockAsSourceMinusOne) {
  device->internalMixing = true;
  routeAndWait(0);
  EXPECT_EQ(device->log.last("device.setPreviewOnCueBus").line(), "device.setPreviewOnCueBus 1");
  device->log.clear();
  preview.mixToCue(kBlock);
  EXPECT_EQ(device->log.countStarting("device.addToCueBus -1 1 512 0 0 0"), 1);
  preview.stop();
  EXPECT_EQ(device->log.countStarting("device.setPreviewOnCueBus 0"), 1);
  preview.mixToCue(kBlock);
  EXPECT_EQ(device->log.countStarting("device.addToCueBus"), 1);
}

TEST_F(TrackPreviewRig, IdleReportsPositionAndFraction) {
  routeAndWait(0);
  preview.setPosition(0.25);
  settle(preview.source(), kBlock);
  preview.idle();
  const int position = preview.source().getPosition();
  EXPECT_EQ(observer.count(QStringLiteral("trackPreviewPositionChanged %1 %2")
                               .arg(double(position))
                               .arg(double(position) / kPreviewFrames)),
            1);
  // An unchanged position is not reported again.
  preview.idle();
  EXPECT_EQ(observer.count("trackPreviewPositionChanged"), 1);
}

}  // namespace
