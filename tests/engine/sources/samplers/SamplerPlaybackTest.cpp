// A unit sampler playing its sample: volume into the shared pair, the start left to the tempo sync
// in loop mode, the speed folded into the tempo, the alignment to the master bar phase in each sync
// mode, quick scratch and a guarded index.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/BarAlignment.h"
#include "engine/sources/samplers/SamplerRig.h"

namespace {

/// A 40 kHz sample at 120 BPM: a beat is exactly 20000 frames, a bar 80000.
constexpr double kSampleRate = 40000.0;
constexpr int kSampleFrames = 300000;

class SamplerPlayback : public SamplerRig {
protected:
  /// Loads the sample into unit 0 with a known tempo, as the recorder reloads a loop recording.
  DeckSource& loadWithTempo(double bpm, int frames = kSampleFrames) {
    rampSample("loop.wav", frames, kSampleRate);
    rack.setSamplerName(0, QString());
    DeckSource& source = rack.unit(0).source();
    source.trackLoader()->setPaced(false);
    source.load(path("loop.wav"), true, bpm, false, false);
    EXPECT_TRUE(source.isFullyDecoded());
    return source;
  }
  /// Loop and speed mode on, played: the source waits for the first sync at frame.
  void waitForSyncAt(DeckSource& source, int frame) {
    rack.setSpeedModeAll(true);
    rack.setLoop(0, true);
    rack.playSampler(0);
    moveTo(source, frame);
  }
};

struct SyncCase {
  const char* name;
  int mode;
  double tempo;
  double phase;
  int position;  // where the source stands after the sync
  double speed;
};

// Beat 20000, the bar at 160000, master phase 0.5, the sample at 170000: the bar-phase target is
// 160000 + 40000, nearer than one bar later; beat alignment keeps the phase within the beat
// (1.5 beats ahead becomes half a beat back).
const SyncCase kSyncs[] = {
    {"Bar", 0, 120.0, 0.5, 200000, 1.0},
    {"Beat", 1, 120.0, 0.5, 160000, 1.0},
    {"TempoOnly", 2, 132.0, 0.5, 170000, 1.1},
    {"NoPhase", 0, 120.0, -1.0, 170000, 1.0},
};

class SamplerSync : public SamplerPlayback, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(SamplerSync, AlignsTheSampleToTheMasterBar) {
  const SyncCase& c = GetParam();
  DeckSource& source = loadWithTempo(120.0);
  ASSERT_DOUBLE_EQ(source.getCurrentBeatLength(nullptr), 20000.0);
  waitForSyncAt(source, 170000);
  rack.syncSampler(c.tempo, c.phase, c.mode, 0);
  settle(source, 1);
  EXPECT_TRUE(source.isPlaying());
  EXPECT_NEAR(source.getPosition(), c.position, 2);
  EXPECT_DOUBLE_EQ(source.getSpeed(), c.speed);
}

INSTANTIATE_TEST_SUITE_P(Modes, SamplerSync, ::testing::ValuesIn(kSyncs),
                         [](const ::testing::TestParamInfo<SyncCase>& info) { return info.param.name; });

struct TargetCase {
  const char* name;
  int32_t position;
  double beat;
  int32_t barStart;
  double phase;
  int mode;
  int32_t length;
  bool aligns;
  int32_t target;
};

const TargetCase kTargets[] = {
    {"BarPhase", 170000, 20000.0, 160000, 0.5, 0, 300000, true, 200000},
    {"NearestBeat", 170000, 20000.0, 160000, 0.5, 1, 300000, true, 160000},
    {"OneBarLaterIsNearer", 250000, 20000.0, 160000, 0.5, 0, 300000, true, 280000},
    {"OneBarEarlierIsNearer", 165000, 20000.0, 160000, 0.95, 0, 300000, true, 156000},
    {"ATieTakesTheLaterBar", 240000, 20000.0, 160000, 0.5, 0, 300000, true, 280000},
    {"PastTheEndComesBackABar", 250000, 20000.0, 160000, 0.5, 0, 250000, true, 200000},
    {"BeforeTheStartMovesOnABar", -70000, 20000.0, -80000, 0.0, 0, 300000, true, 0},
    // Without a bar of at least one frame the correction would never end: nothing is aligned.
    {"BarOfNoFrames", 1000, 0.2, 0, 0.5, 0, 300000, false, 0},
    {"NoBeatLength", 1000, 0.0, 0, 0.5, 1, 300000, false, 0},
};

class SamplerAlignment : public ::testing::TestWithParam<TargetCase> {};

TEST_P(SamplerAlignment, Target) {
  const TargetCase& c = GetParam();
  int32_t target = 0;
  EXPECT_EQ(BarAlignment::target(c.position, c.beat, c.barStart, c.phase, c.mode, c.length, &target), c.aligns);
  if (c.aligns) {
    EXPECT_EQ(target, c.target);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SamplerAlignment, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<TargetCase>& info) { return info.param.name; });

// The periodic re-alignment measures the sample's phase error against the master with a few frames
// of rounding (and whatever jitter the master's clock has): an error within the dead band (0.25 ms,
// 11 frames at 44.1 kHz and 120 BPM) is left alone, so the sound goes on untouched, with no
// cross-fade of the tone against itself; a larger one is corrected; and the first alignment, as the
// sample starts, is exact even when the periodic sync starts it.
TEST_F(SamplerPlayback, APeriodicRealignmentLeavesAPhaseErrorWithinTheDeadBand) {
  constexpr int kBar = 88200;  // 120 BPM at 44.1 kHz
  rampSample("tone.wav", 4 * kBar, kRate);
  rack.setSamplerName(0, QString());
  DeckSource& source = rack.unit(0).source();
  source.trackLoader()->setPaced(false);
  source.load(path("tone.wav"), true, 120.0, false, false);
  ASSERT_TRUE(source.isFullyDecoded());
  rack.setSpeedModeAll(true);
  rack.setLoop(0, true);
  rack.playSampler(0);
  moveTo(source, 1000);
  // The master a few frames ahead of the sample's phase as it starts: exact, periodic or not.
  rack.syncAllSamplers(120.0, (1000 + 5) / double(kBar), 0, true);
  std::vector<double> left, right;
  render(source, kBlock, &left, &right);
  ASSERT_NEAR(source.getPosition(), 1005 + kBlock, 1) << "the first alignment is exact";

  struct Step {
    int error;  // the master's phase ahead of the sample's, in frames
    bool corrects;
  };
  const Step steps[] = {{3, false}, {-4, false}, {9, false}, {-10, false}, {1, false},
                        {0, false}, {-7, false}, {13, true}, {-40, true},  {138, true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.error);
    const int position = source.getPosition();
    rack.syncAllSamplers(120.0, std::fmod(double(position + step.error) / kBar, 1.0), 0, true);
    left.clear();
    right.clear();
    render(source, kBlock, &left, &right);
    if (!step.corrects) {
      EXPECT_EQ(source.getPosition(), position + kBlock) << "left alone";
      // The sound itself: the ramp channel reads on frame by frame from where it was, and the
      // tone keeps its level (no fade of the tone against itself).
      for (int i = 0; i < kBlock; ++i)
        ASSERT_NEAR(left[static_cast<size_t>(i)], cueValue(position + i), 0.5 / 1048576.0) << i;
      double sum = 0.0;
      for (double v : right)
        sum += v * v;
      const double steadyRms = 1.0 / std::sqrt(2.0);  // the fixture's sine at full scale
      EXPECT_NEAR(20.0 * std::log10(std::sqrt(sum / kBlock) / steadyRms), 0.0, 0.5) << "no dip";
    } else {
      EXPECT_NEAR(source.getPosition(), position + step.error + kBlock, 1) << "corrected";
    }
  }
}

TEST_F(SamplerPlayback, SpeedInLoopModeBecomesTheAnnouncedTempo) {
  DeckSource& source = loadWithTempo(120.0);
  rack.setSpeedModeAll(true);
  rack.setLoop(0, true);
  rack.setSpeed(0, 2.0);
  EXPECT_DOUBLE_EQ(source.getBpm(), 60.0);
  rack.playSampler(0);
  rack.syncAllSamplers(120.0, 0.0, 2, false);
  EXPECT_DOUBLE_EQ(source.getSpeed(), 2.0);
  // Out of loop mode the speed is a plain speed and the tempo is the sample's own.
  rack.setLoop(0, false);
  EXPECT_DOUBLE_EQ(source.getBpm(), 120.0);
  EXPECT_DOUBLE_EQ(source.getSpeed(), 2.0);
}

TEST_F(SamplerPlayback, PlayInLoopModeLeavesTheStartToTheNextSync) {
  DeckSource& source = loadWithTempo(120.0);
  waitForSyncAt(source, 0);
  settle(source);
  EXPECT_FALSE(source.isPlaying());
  rack.syncAllSamplers(120.0, 0.0, 2, false);
  settle(source);
  EXPECT_TRUE(source.isPlaying());

  // Without loop the source starts at once, and tempo sync leaves it alone.
  rack.stopSampler(0);
  rack.setLoop(0, false);
  rack.playSampler(0);
  settle(source);
  EXPECT_TRUE(source.isPlaying());
  rack.syncAllSamplers(132.0, 0.5, 0, false);
  EXPECT_DOUBLE_EQ(source.getSpeed(), 1.0);
}

TEST_F(SamplerPlayback, ProcessAddsTheSampleTimesTheVolumeFromTheNextBlock) {
  // A sample at a constant 0.5, added into a pair that holds 1.0: the loudest frame of a block
  // shows the volume.
  EXPECT_TRUE(Fixtures::write(file("level.wav"), 4 * 44100, 2, kRate, 32, [](int, int) { return 0.5f; }));
  auto loudestAdded = [&] {
    streamAhead(rack.unit(0).source());
    std::vector<double> left(kBlock, 1.0), right(kBlock, 1.0);
    rack.process(left.data(), right.data(), kBlock);
    rack.idle();
    double peak = 0.0;
    for (double v : left) {
      EXPECT_GE(v, 1.0 - 1e-12);  // added, never below what the pair held
      peak = std::max(peak, v - 1.0);
    }
    return peak;
  };
  loadSample(0, path("level.wav"));
  rack.playSampler(0);
  bool steady = false;
  for (int block = 0; block < 16 && !steady; ++block)
    steady = std::abs(loudestAdded() - 0.5) < 1e-9;
  ASSERT_TRUE(steady);
  for (double volume : {0.5, 0.2, 0.0}) {
    SCOPED_TRACE(volume);
    rack.setVolume(0, volume);
    EXPECT_NEAR(loudestAdded(), 0.5 * volume, 1e-9);
  }
  // A stopped sampler adds nothing.
  rack.setVolume(0, 1.0);
  rack.stopSampler(0);
  EXPECT_EQ(loudestAdded(), 0.0);
}

TEST_F(SamplerPlayback, QuickScratchLendsTheSampleAndSilencesTheSampler) {
  DeckSource& source = loadWithTempo(120.0);
  waitForSyncAt(source, 170000);
  rack.setRecordMode(0, 2, 1);
  EXPECT_EQ(observer.count("samplerRecordModeChanged 2 0 1"), 1);
  EXPECT_EQ(device->log.countStarting("device.loadSamplerFileOnDeck"), 1);
  std::vector<double> left(kBlock, 0.0), right(kBlock, 0.0);
  rack.syncSampler(120.0, 0.5, 0, 0);
  rack.process(left.data(), right.data(), kBlock);
  EXPECT_EQ(left, std::vector<double>(kBlock, 0.0));
  settle(source);
  EXPECT_FALSE(source.isPlaying());

  rack.setRecordMode(0, 2, 0);
  EXPECT_EQ(observer.count("samplerRecordModeChanged 2 0 0"), 1);
  EXPECT_EQ(device->log.countStarting("device.markSamplerChanged"), 1);
  EXPECT_EQ(device->log.countStarting("device.restoreDeckTrack"), 1);
}

TEST_F(SamplerPlayback, AnIndexOutsideTheRackChangesNothing) {
  rack.playSampler(2);
  rack.setVolume(-1, 0.5);
  rack.syncSampler(120.0, 0.5, 0, 7);
  EXPECT_FALSE(rack.unit(0).isPlaying());
  EXPECT_FALSE(rack.unit(1).isPlaying());
}

}  // namespace
