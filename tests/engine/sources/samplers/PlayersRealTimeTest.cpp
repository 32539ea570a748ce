// The audio-thread calls of the sampler rack, the metronome and the track preview, once warmed up,
// allocate nothing, lock nothing and wait for nothing (the only system call is the futex wake with
// which a streaming buffer may call its thread): samplers looping in sync, one playing freely
// and one recording a loop, the metronome clicking and the preview playing into its pair and the
// deck channels, the engine ticking between blocks (not counted).

#include <gtest/gtest.h>

#include "engine/sources/samplers/MetronomePlayer.h"
#include "engine/sources/samplers/SamplerRig.h"
#include "engine/sources/samplers/TrackPreviewPlayer.h"
#include "support/ThreadActivity.h"

namespace {

namespace Activity = Velk::ThreadActivity;

class PlayersRealTime : public SamplerRig {
protected:
  /// Ten seconds, so that the free sampler and the preview do not reach their end (whose
  /// notifications the test's observer records, allocating); the loop is two bars at 120 BPM.
  static constexpr int kFrames = 441000;
  static constexpr int kLoopFrames = 4 * 44100;

  void SetUp() override {
    const QString sample = rampSample("long.wav", kFrames);
    loadSample(0, rampSample("loop.wav", kLoopFrames));
    loadSample(1, sample);
    for (int unit : {0, 1})
      ASSERT_TRUE(waitResident(rack.unit(unit).source(), 0, kLoopFrames));
    rack.setSpeedModeAll(true);
    rack.setLoop(0, true);
    rack.playSampler(0);
    rack.playSampler(1);
    rack.setSamplerFile(1, path("take.wav"));
    rack.startRecording(1, 0);
    rack.idle();

    metronome.setBlockSize(kBlock);
    metronome.setSamplePath(sample);
    metronome.start();
    metronome.source().trackLoader()->setPaced(false);
    ASSERT_TRUE(TestSupport::waitFor([&] { return metronome.source().isFullyDecoded(); }, 60000));

    preview.setBlockSize(kBlock);
    preview.setSampleRate(kRate);
    preview.setFile(sample);
    preview.setToChannel(2, true);
    preview.source().trackLoader()->setPaced(false);
    ASSERT_TRUE(TestSupport::waitFor([&] { return preview.source().isFullyDecoded(); }, 60000));
  }

  /// One Device block of every audio-thread call, phase advancing by a quarter bar every 8 blocks.
  void audioBlock(int block) {
    const double phase = (block % 32) / 32.0;
    rack.syncAllSamplers(120.0, phase, block % 3, false);
    metronome.tick(120.0, phase, 0);
    std::fill(cue[0].begin(), cue[0].end(), 0.25);
    std::fill(cue[1].begin(), cue[1].end(), -0.25);
    rack.recordBlock(cue[0].data(), cue[1].data(), kBlock, block % 4 == 0 ? 100 : 1000, 120.0);
    rack.process(cue[0].data(), cue[1].data(), kBlock);
    metronome.process(cue[0].data(), cue[1].data(), kBlock, 0.3);
    if (block % 2)
      preview.mixToPair(cue[0].data(), cue[1].data(), kBlock);
    else
      preview.mixToChannels(channels, kBlock);
  }

  MetronomePlayer metronome{listener.get(), device.get()};
  TrackPreviewPlayer preview{listener.get(), device.get()};
  std::vector<double> cue[2] = {std::vector<double>(kBlock), std::vector<double>(kBlock)};
  std::vector<std::vector<double>> deckPairs{8, std::vector<double>(kBlock)};
  double* channels[8] = {deckPairs[0].data(), deckPairs[1].data(), deckPairs[2].data(), deckPairs[3].data(),
                         deckPairs[4].data(), deckPairs[5].data(), deckPairs[6].data(), deckPairs[7].data()};
};

TEST_F(PlayersRealTime, BlocksAllocateLockAndWaitForNothing) {
  if (!Activity::isAvailable())
    GTEST_SKIP() << "sanitizer build: thread activity is not counted";
  for (int block = 0; block < 64; ++block) {
    audioBlock(block);
    rack.idle();
    metronome.idle();
    preview.idle();
  }
  ASSERT_TRUE(rack.unit(1).isRecording());
  Activity::Counts counts;
  {
    Activity::Scope counting;
    for (int block = 64; block < 256; ++block) {
      audioBlock(block);
      Activity::Pause engineTick;
      rack.idle();
      metronome.idle();
      preview.idle();
    }
    counts = counting.counts();
  }
  EXPECT_EQ(counts.allocations(), 0) << counts;
  EXPECT_EQ(counts.releases(), 0) << counts;
  EXPECT_EQ(counts.mutexLocks, 0) << counts;
  // The streaming buffers may wake their threads (a futex wake); nothing sleeps or waits.
  EXPECT_EQ(counts.sleeps, 0) << counts;
  EXPECT_EQ(counts.waits, 0) << counts;
  EXPECT_EQ(counts.contextSwitches, 0) << counts;
  EXPECT_TRUE(rack.unit(0).source().isPlaying());
  EXPECT_TRUE(rack.unit(1).isRecording());
}

}  // namespace
