// The scratch deck rendered offline through a real track loader and the jump-based reader, on a
// float WAV the test writes (left a 440 Hz sine, right the ramp frame / 2^24, so every output frame
// names the track frame it came from), with the Device's double, at 44100 Hz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/state/StateTestSupport.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "engine/core/EngineListener.h"
#include "engine/sources/AudioFixtures.h"
#include "engine/sources/LoadedTrack.h"
#include "engine/sources/deck/DeckEngine.h"
#include "engine/sources/deck/ScratchDeck.h"
#include "engine/sources/stretch/ResidentFixture.h"
#include "support/DominantFrequency.h"
#include "support/NamedThreads.h"
#include "support/WaitUntil.h"

namespace ScratchDeckTestLocal {

constexpr double kRate = 44100.0;
constexpr int32_t kFrames = 20 * 44100;

double frameOf(double right) {
  return right * 16777216.0;
}

/// How far the heard track frame runs ahead of speed × output frame, typically over the second of
/// output from at. The median leaves the jumps' cross-fades out: an equal-power fade lifts the
/// ramp's value, and whether a jump fades that way hangs on when the streaming thread serves the
/// similarity search's window, so a mean would vary from run to run.
double typicalLead(const std::vector<double>& right, int32_t at, double speed) {
  std::vector<double> leads(44100);
  for (int32_t k = 0; k < 44100; ++k)
    leads[k] = frameOf(right[at + k]) - speed * (at + k);
  std::nth_element(leads.begin(), leads.begin() + 22050, leads.end());
  return leads[22050];
}

/// The median of the dominant frequency of one-second windows from `from`: like the lead, a splice
/// whose similarity window was not served in time moves one window's peak, not the typical pitch.
double typicalFrequency(const std::vector<double>& left, int32_t from, int32_t seconds) {
  std::vector<double> peaks;
  for (int32_t s = 0; s < seconds; ++s)
    peaks.push_back(TestSupport::dominantFrequency(left, from + s * 44100, from + (s + 1) * 44100));
  std::nth_element(peaks.begin(), peaks.begin() + long(peaks.size() / 2), peaks.end());
  return peaks[peaks.size() / 2];
}

struct Output {
  std::vector<double> left, right;
};

class ScratchDeckTest : public ResidentFixture<kFrames> {
protected:
  std::unique_ptr<ScratchDeck> deck(bool loaded = true) {
    auto made =
        std::make_unique<ScratchDeck>(track->source, kRate, false, 0, track->listener.get(), track->device.get());
    if (loaded)
      made->trackLoaded(kRate);
    return made;
  }
  /// Renders frames in blocks of block frames. After each block the streaming thread fills the
  /// window a similarity search of the reader asked for, as it does within a few blocks in play: a
  /// render faster than real time would otherwise splice unmatched wherever it outran the thread.
  static Output render(ScratchDeck& d, int32_t frames, int32_t block = 512) {
    Output out;
    out.left.resize(frames);
    out.right.resize(frames);
    for (int32_t at = 0; at < frames; at += block) {
      const int32_t n = std::min(block, frames - at);
      d.render(&out.left[at], &out.right[at], n);
      EXPECT_TRUE(TestSupport::waitFor([] { return !track->source->isWindowPending(); }, 20000));
    }
    return out;
  }
  void TearDown() override { track->device->qualityNormal = true; }
};

TEST_F(ScratchDeckTest, PlaysTheTrackFrameForFrameAfterTheFadeIn) {
  auto d = deck();
  d->play();
  const Output out = render(*d, 44100);
  for (int32_t k = 0; k < 44; ++k)
    EXPECT_NEAR(out.right[k], Fixtures::ramp(k) * k / 44.0, 1e-9) << k;
  for (int32_t k = 44; k < 44100; ++k) {
    ASSERT_NEAR(out.right[k], Fixtures::ramp(k), 1e-7) << k;
    ASSERT_NEAR(out.left[k], Fixtures::sine(k), 1e-7) << k;
  }
  EXPECT_TRUE(d->isPlaying());
  EXPECT_EQ(d->getPosition(), 44100);
}

TEST_F(ScratchDeckTest, ResamplingMovesThePitchAndKeyLockKeepsIt) {
  // Without key lock the track runs 1.5 times as fast and sounds a fifth higher.
  auto resampled = deck();
  resampled->setResampleSpeed(1.5, true);
  resampled->play();
  const Output fast = render(*resampled, 2 * 44100);
  for (int32_t k = 100; k + 1 < 2 * 44100; ++k)
    ASSERT_NEAR(frameOf(fast.right[k + 1]) - frameOf(fast.right[k]), 1.5, 1e-6) << k;
  EXPECT_NEAR(TestSupport::dominantFrequency(fast.left, 100, 2 * 44100), 660.0, 2.0);

  // With key lock the track advances as fast and the pitch stays.
  auto stretched = deck();
  stretched->setKeylock(true);
  stretched->setTempo(1.5, false);
  stretched->play();
  const Output kept = render(*stretched, 10 * 44100 + 1000);
  const double advance =
      1.5 + (typicalLead(kept.right, 9 * 44100, 1.5) - typicalLead(kept.right, 500, 1.5)) / (9 * 44100 - 500);
  EXPECT_NEAR(advance, 1.5, 1.5 * 0.005);
  EXPECT_NEAR(typicalFrequency(kept.left, 1000, 9), 440.0, 2.0);
  EXPECT_DOUBLE_EQ(stretched->stretch(), 1.5);
}

TEST_F(ScratchDeckTest, StopFadesOutOver88FramesThenRendersZeros) {
  auto d = deck();
  d->play();
  render(*d, 4410);
  d->stop();
  const Output out = render(*d, 1000);
  // The stopped deck's low-pass holds the last frame played; the power-cut gate starts closing
  // with the speed at 0.
  const double decay = std::pow(0.5, 1.0 / 4410);
  for (int32_t k = 0; k < 87; ++k)
    EXPECT_NEAR(out.right[k], Fixtures::ramp(4409) * (87 - k) / 88.0 * std::pow(decay, std::max(k - 1, 0)), 1e-12) << k;
  for (int32_t k = 87; k < 1000; ++k)
    ASSERT_EQ(out.right[k], 0.0) << k;
  EXPECT_FALSE(d->isPlaying());
}

TEST_F(ScratchDeckTest, BlocksRenderWhatSingleFramesRender) {
  // A block of many frames steps the engine a run of frames at a time and reads frames of the
  // streaming block read last straight from its samples; blocks of one frame step and read frame by
  // frame. Both must render the same samples.
  struct Case {
    const char* name;
    double speed;
    int32_t start;
    int32_t loopIn, loopOut;  // a loop when they differ
    bool reverseEffect;       // plays backwards at the speed after the first 2048 frames
    int32_t frames;           // after the first 2048
  };
  for (const Case& c :
       {Case{"speed 1.0", 1.0, 1000, 0, 0, false, 8192}, Case{"speed 0.97", 0.97, 1000, 0, 0, false, 8192},
        Case{"speed -1.0", 1.0, 30000, 0, 0, true, 8192},
        Case{"across a block boundary", 0.97, 44100 - 3000, 0, 0, false, 8192},
        Case{"at the track end", 1.0, kFrames - 3000, 0, 0, false, 1000 + 44100 + 2048},
        Case{"in a loop", 1.0, 55000, 30000, 60000, false, 16384}}) {
    for (bool cubic : {true, false}) {
      track->device->qualityNormal = cubic;
      Output out[2];
      for (int32_t block : {512, 1}) {
        auto d = deck();
        d->seekTo(c.start, false);
        if (c.loopIn != c.loopOut) {
          d->setLoopPoints(c.loopIn, c.loopOut);
          d->setLoopActive(true);
        }
        d->setResampleSpeed(c.speed, true);
        d->play();
        Output& o = out[block == 1];
        o = render(*d, 2048, block);
        if (c.reverseEffect)
          d->startSpeedOverride(1.0);
        const Output rest = render(*d, c.frames, block);
        o.left.insert(o.left.end(), rest.left.begin(), rest.left.end());
        o.right.insert(o.right.end(), rest.right.begin(), rest.right.end());
      }
      EXPECT_GT(*std::max_element(out[0].left.begin() + 2048, out[0].left.end()), 0.9) << c.name << " plays the track";
      for (size_t k = 0; k < out[0].left.size(); ++k) {
        ASSERT_NEAR(out[0].left[k], out[1].left[k], 1e-9) << c.name << " cubic " << cubic << " frame " << k;
        ASSERT_NEAR(out[0].right[k], out[1].right[k], 1e-9) << c.name << " cubic " << cubic << " frame " << k;
      }
    }
  }
}

TEST_F(ScratchDeckTest, APlayingDeckStopsOneSecondAfterTheEnd) {
  auto d = deck();
  d->seekTo(kFrames - 1000, false);
  d->play();
  render(*d, 1000 + 44100 - 2, 1);
  EXPECT_TRUE(d->isPlaying());
  render(*d, 2, 1);
  EXPECT_FALSE(d->isPlaying());
  EXPECT_GE(d->engine().getPosition(), kFrames + 44100 - 0.001);
  EXPECT_EQ(d->getPosition(), kFrames);  // reported at most the track length
}

TEST_F(ScratchDeckTest, WithoutATrackRateTheDeckIsSilent) {
  auto d = deck(false);
  d->play();
  const Output out = render(*d, 4096);
  for (int32_t k = 0; k < 4096; ++k)
    ASSERT_EQ(out.right[k], 0.0);
}

// A deck stopped long enough to settle (silent, its gate closed, at one place) renders its blocks as
// silence in one go, though the device sends it the master's timing every block: by this thread's
// own clock they cost a small part of what the same blocks cost played frame by frame. The rest
// changes nothing the deck does next: a play picks up where the deck stands, a seek made during
// the rest plays from the new place.
TEST_F(ScratchDeckTest, ASettledStoppedDeckRendersSilenceInOneGoAndPlaysOnWhereItStands) {
  constexpr int32_t kBlocks = 400, kBlock = 512;
  std::vector<double> left(kBlock), right(kBlock);
  for (const int32_t seek : {-1, 300000}) {
    SCOPED_TRACE(seek < 0 ? "play on" : "seek during the rest");
    auto d = deck();
    d->play();
    // Played blocks wait for the streaming window between them (see render), outside the clock.
    double playing = 0.0;
    for (int32_t block = 0; block < kBlocks; ++block) {
      const double before = TestSupport::threadCpuSeconds();
      d->render(left.data(), right.data(), kBlock);
      playing += TestSupport::threadCpuSeconds() - before;
      EXPECT_TRUE(TestSupport::waitFor([] { return !track->source->isWindowPending(); }, 20000));
    }
    d->stop();
    // The fade, the closing gate and the settling; the device sends the master's timing every block.
    for (int32_t block = 0; block < 3 * 44100 / kBlock; ++block) {
      d->setMasterTiming(0.25, 120.0, true);
      d->render(left.data(), right.data(), kBlock);
    }
    bool silent = true;
    const double before = TestSupport::threadCpuSeconds();
    for (int32_t block = 0; block < kBlocks; ++block) {
      d->setMasterTiming(0.25, 120.0, true);
      d->render(left.data(), right.data(), kBlock);
      silent = silent && std::all_of(right.begin(), right.end(), [](double r) { return r == 0.0; });
    }
    const double resting = TestSupport::threadCpuSeconds() - before;
    EXPECT_TRUE(silent);
    EXPECT_LT(resting, 0.1 * playing) << "resting " << resting << " s, playing " << playing << " s";

    if (seek >= 0) {
      d->seekTo(seek, false);
      render(*d, 4096);
    }
    const int32_t at = d->getPosition();
    EXPECT_EQ(at, seek >= 0 ? seek : kBlocks * kBlock);
    d->play();
    // After the fade-in and the opening gate's rise (441 frames, a few more from the gate's start),
    // every frame is the track's.
    const Output out = render(*d, 4410);
    for (int32_t k = 600; k < 4410; ++k)
      ASSERT_NEAR(out.right[k], Fixtures::ramp(at + k), 1e-7) << k;
  }
}

// The power-cut timings: the built-in ones, and the master node's states as it makes them (seconds
// and a speed over a 0..1 range), at their defaults and changed.
TEST_F(ScratchDeckTest, PowerCutHalvesEachHalfLifeClosesAfterTwentyAndReopensWithinTheRiseTime) {
  struct Case {
    const char* name;
    bool masterStates;
    float halfLife, riseTime;
  };
  for (const Case& c : {Case{"built-in", false, 0.1f, 0.01f}, Case{"the master's defaults", true, 0.1f, 0.01f},
                        Case{"the master's states changed", true, 0.05f, 0.02f}}) {
    SCOPED_TRACE(c.name);
    MapWithFactory map{nullptr};
    ilx::RefPtr<EngineListener> listener{new EngineListener(map.map.get())};
    if (c.masterStates) {
      const auto setting = [](float value) {
        return NormalizedFloatTranslator::createInitialState(value, value, 0.0f, 1.0f, 0.0f, "%.2f %%");
      };
      map->createProperty("/Engine/Master/PowerCutDecreaseTime", setting(c.halfLife), false);
      map->createProperty("/Engine/Master/PowerCutIncreaseTime", setting(c.riseTime), false);
      map->createProperty("/Engine/Master/PowerCutSpeedThreshold", setting(0.05f), false);
    }
    ScratchDeck d(track->source, kRate, false, 0, listener.get(), track->device.get());
    d.trackLoaded(kRate);
    const auto frames = [](double seconds) { return int32_t(std::lround(seconds * kRate)); };
    d.play();
    render(d, 4410, 441);
    EXPECT_EQ(d.powerCutState(), 0) << "open while playing";
    d.setResampleSpeed(0.04, true);  // below the threshold of 0.05
    render(d, 1, 1);
    ASSERT_EQ(d.powerCutState(), 2);  // closing
    render(d, frames(c.halfLife), 1);
    EXPECT_NEAR(d.powerCutGain(), 0.5, 1e-3);
    // Closed once the gain is below 1e-6: after 19.93 half-lives.
    render(d, frames(19.0 * c.halfLife) - frames(c.halfLife) - 1, 1);
    EXPECT_EQ(d.powerCutState(), 2);
    render(d, frames(2.0 * c.halfLife), 1);
    EXPECT_EQ(d.powerCutState(), 1);  // closed
    EXPECT_EQ(render(d, 512).right.back(), 0.0);

    d.setResampleSpeed(1.0, true);
    render(d, 1, 1);
    EXPECT_EQ(d.powerCutState(), 3);  // opening
    render(d, frames(c.riseTime), 1);
    EXPECT_EQ(d.powerCutState(), 0);  // open
    EXPECT_DOUBLE_EQ(d.powerCutGain(), 1.0);
  }
}

TEST_F(ScratchDeckTest, SeekSpeedIs3Point6AfterOneSecondAndNeverPasses10) {
  auto d = deck();
  d->play();
  d->startSeekForward();
  render(*d, 44100, 441);
  EXPECT_DOUBLE_EQ(d->seekSpeed(), 3.6);
  EXPECT_DOUBLE_EQ(d->stretch(), 3.6);
  EXPECT_TRUE(d->isSeeking());
  double highest = 0.0;
  for (int i = 0; i < 60; ++i) {
    render(*d, 4410, 441);
    highest = std::max(highest, d->seekSpeed());
  }
  EXPECT_DOUBLE_EQ(highest, 10.0);
  d->stopSeekForward();
  render(*d, 1);
  EXPECT_DOUBLE_EQ(d->stretch(), 1.0);
  EXPECT_FALSE(d->isSeeking());
}

TEST_F(ScratchDeckTest, ThePausedDeckSeeksByWholeBlocks) {
  auto d = deck();
  d->seekTo(44100, false);
  d->startSeekBackward();
  render(*d, 512);
  // The stretch carries the seek speed: 512 stretched frames at 2.0 are 1024 track frames back.
  EXPECT_NEAR(d->getPosition(), 44100 - 1024, 2);
}

TEST_F(ScratchDeckTest, TheNudgeRampLasts11025FramesAndEndsOneStepShort) {
  auto d = deck();
  d->setKeylock(true);
  d->play();
  d->nudgeRamp(1.1);
  render(*d, 11024, 1);
  EXPECT_DOUBLE_EQ(d->nudgeFactor(), 1.0 + 0.1 * 11023 / 11025);
  render(*d, 1, 1);
  const double last = 1.0 + 0.1 * 11024 / 11025;
  EXPECT_DOUBLE_EQ(d->nudgeFactor(), last);
  render(*d, 4410);
  EXPECT_DOUBLE_EQ(d->nudgeFactor(), last);
  EXPECT_TRUE(d->isNudging());
  d->endNudge();
  render(*d, 1);
  EXPECT_DOUBLE_EQ(d->nudgeFactor(), 1.0);
  EXPECT_FALSE(d->isNudging());
}

TEST_F(ScratchDeckTest, SpeedZeroFreezesUntilTheNextSpeed) {
  auto d = deck();
  d->play();
  render(*d, 4410);
  d->setResampleSpeed(0.0, false);
  render(*d, 2048);
  EXPECT_TRUE(d->isFrozen());
  EXPECT_EQ(d->appliedResampleSpeed(), double(0.1f));
  // The frozen deck swings within its window around where it froze.
  EXPECT_NEAR(d->engine().getPosition(), 4410.0, 1024.0 + 1.0);
  d->setResampleSpeed(1.2, true);
  render(*d, 512);
  EXPECT_FALSE(d->isFrozen());
  EXPECT_DOUBLE_EQ(d->appliedResampleSpeed(), 1.2);
}

TEST_F(ScratchDeckTest, AJogMoveBendsTheSpeedForAbout100MsAndReturns) {
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    auto d = deck();
    d->setMotionMode(mode);
    d->play();
    render(*d, 4410, 441);
    d->touchWheel(false);
    d->scratchMove(0.01);  // a bend of 10 × 0.01
    render(*d, 441, 441);
    EXPECT_TRUE(d->isReaderScratching());
    EXPECT_NEAR(d->engine().getEffectiveSpeed(), 1.1, 1e-12);
    render(*d, 441 * 14, 441);
    EXPECT_NEAR(d->engine().getEffectiveSpeed(), 1.1, 1e-12);
    render(*d, 441 * 6, 441);
    EXPECT_FALSE(d->isReaderScratching());
    EXPECT_DOUBLE_EQ(d->engine().getEffectiveSpeed(), 1.0);
  }
}

TEST_F(ScratchDeckTest, MotionModeThreeChangesNoWheelFlag) {
  auto d = deck();
  d->setMotionMode(1);
  d->seekTo(10000, false);
  d->setMotionMode(3);
  d->scratchMove(0.1);  // a paused CDJ deck moves only its cue
  render(*d, 512);
  EXPECT_EQ(d->getPosition(), 10000 + 4410);
  EXPECT_DOUBLE_EQ(d->engine().getPosition(), 10000.0);
}

TEST_F(ScratchDeckTest, AlignmentReturnsWithinTheBlockForLoopsOfNoLength) {
  const struct { int32_t in, out; } loops[] = {{30000, 30000}, {40000, 20000}, {0, 0}};
  for (const auto& loop : loops) {
    SCOPED_TRACE(std::to_string(loop.in) + " " + std::to_string(loop.out));
    auto d = deck();
    d->seekTo(30000, false);
    d->setLoopPoints(loop.in, loop.out);
    d->setLoopActive(true);
    d->play();
    render(*d, 512);
    d->alignPosition(30512 - 5000);
    render(*d, 512);
    EXPECT_EQ(d->getPosition(), 30512 - 5000 + 512);
  }
}

TEST_F(ScratchDeckTest, SlowSpeedsSoundDullerOnlyInNormalQuality) {
  for (bool normal : {true, false}) {
    SCOPED_TRACE(normal);
    track->device->qualityNormal = normal;
    auto d = deck();
    d->setResampleSpeed(0.5, true);
    d->play();
    const Output out = render(*d, 4410);
    // a = 0.5² = 0.25: the one-pole filter lags a ramp by (1 - a) / a = 3 output frames.
    const double expected = 0.5 * 4409 - (normal ? 1.5 : 0.0);
    EXPECT_NEAR(frameOf(out.right.back()), expected, 1e-3);
  }
}

TEST_F(ScratchDeckTest, BeatGridCallsAnswerDefaultsWithoutADetector) {
  auto d = deck(false);
  int32_t beat = 7, number = 7;
  double fraction = 7.0;
  d->getBeatInfo(1000, &beat, &number, &fraction);
  EXPECT_EQ(beat, 0);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(fraction, 0.0);
  EXPECT_EQ(d->getBpm(), -1.0);
  EXPECT_EQ(d->getDetectedBpm(), -1.0);
  EXPECT_EQ(d->getBpmAt(1000), -1.0);
  bool valid = true;
  EXPECT_EQ(d->getBeatLengthAt(1000, &valid), 0.0);
  EXPECT_EQ(d->getBeatIndexAt(1000), 0);
  EXPECT_EQ(d->getFirstBarPosition(), 0);
  EXPECT_EQ(d->getAnchorCount(), 0);
  EXPECT_EQ(d->secondsToPosition(2.5), 110250);
  int32_t values[6], count = 5;
  d->serializeBeatMap(values, 6, &count);
  EXPECT_EQ(count, 0);
  juce::MemoryOutputStream out;
  EXPECT_FALSE(d->writeBeatData(out));

  // A loaded track has a detector, which the guessed tempo reaches.
  auto loaded = deck();
  loaded->setTrackBpm(120.0);
  EXPECT_NEAR(loaded->getBpm(), 120.0, 1e-6);
}

// ---- timecode following -------------------------------------------------------------------------

TEST_F(ScratchDeckTest, ATimecodeSpeedIsHeardWithoutKeyLockAndKeptOutWithIt) {
  for (bool keylock : {false, true}) {
    SCOPED_TRACE(keylock ? "key lock" : "no key lock");
    auto d = deck();
    d->setKeylock(keylock);
    d->beginExternalControl();
    Output out;
    out.left.resize(4 * 44100);
    out.right.resize(4 * 44100);
    for (int32_t block = 0; block * 512 < 4 * 44100; ++block) {
      // A record turning 1.2 times its nominal speed, the decoder's speed wavering a little.
      const double speed = 1.2 + (block % 2 ? 0.0005 : -0.0005);
      d->applyExternalControl(block * 512 * 1.2, speed, 1.0, 1.0, 512.0, false, false, false);
      const int32_t n = std::min(512, 4 * 44100 - block * 512);
      d->render(&out.left[block * 512], &out.right[block * 512], n);
    }
    const double advance =
        1.2 + (typicalLead(out.right, 5 * 22050, 1.2) - typicalLead(out.right, 22050, 1.2)) / (2 * 44100);
    EXPECT_NEAR(advance, 1.2, 1.2 * 0.005);
    EXPECT_NEAR(TestSupport::dominantFrequency(out.left, 44100, 4 * 44100), keylock ? 440.0 : 528.0, 2.0);
    EXPECT_TRUE(d->isFreeRunning());
    EXPECT_FALSE(d->isReportingTimecodeJump());
  }
}

TEST_F(ScratchDeckTest, OneBadSignalRatioKeepsTheSpeedUnstableFor200Updates) {
  auto d = deck();
  d->beginExternalControl();
  int32_t updates = 0;
  auto update = [&](double ratio, double speed = 0.0) {
    ++updates;
    if (speed == 0.0)
      speed = updates % 2 ? 1.0 : 1.001;  // the analysis runs when the speed changes
    d->applyExternalControl(updates * 512.0, speed, 1.0, ratio, 512.0, false, false, false);
    d->applyRequests();
    return d->isReportingTimecodeJump();
  };
  EXPECT_TRUE(update(0.5));
  for (int i = 2; i <= 200; ++i)
    ASSERT_TRUE(update(1.0)) << i;
  EXPECT_FALSE(update(1.0));  // the 201st update pushed the bad ratio out
  EXPECT_TRUE(d->isFreeRunning());

  EXPECT_TRUE(update(1.0, 1.2));  // a step of more than 0.1
  EXPECT_TRUE(d->isWheelHeld());
  EXPECT_FALSE(update(1.0, 1.21));

  // Choosing a motion mode forgets the ratios seen.
  EXPECT_TRUE(update(0.5));
  d->setMotionMode(3);
  EXPECT_FALSE(update(1.0));
}

TEST_F(ScratchDeckTest, ALoopCrossedUnderTimecodeInAbsoluteModeSwitchesToRelative) {
  track->device->log.clear();
  auto d = deck();
  d->setLoopPoints(0, 4410);
  d->setLoopActive(true);
  d->beginExternalControl();
  double left[512], right[512];
  for (int32_t block = 0; block < 20; ++block) {
    d->applyExternalControl(block * 512.0, 1.0 + (block % 2 ? 0.001 : 0.0), 1.0, 1.0, 512.0, false, false, false);
    d->render(left, right, 512);
  }
  EXPECT_EQ(track->device->log.starting("device.setRelativeMode"),
            (std::vector<std::string>{"device.setRelativeMode 0 1"}));
}

}  // namespace ScratchDeckTestLocal
