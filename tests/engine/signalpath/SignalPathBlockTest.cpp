// The signal path's block: the gain ramp and its anti-denormal offset, the fader, the cue send before
// the fader, the equaliser's place by rack mode, the level meter as the idle step publishes it, the
// channel strip's kills, and the transport the rack hears.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/signalpath/SignalPath.h"
#include "tests/engine/signalpath/SignalPathRig.h"

namespace {

// Tests here drive a SignalPath inside a OnePath rig of fakes: they set the path's controls or the
// fakes' fields, render, and read the samples in rig.left and rig.right or the calls the fakes
// logged. A gain or fader change is spread over the next block, so a steady value is read after a
// second one. The meter is read from the listener's log after path->idle(), which has to follow
// the block it reports. Path and fakes keep their state between blocks, so the order of the steps
// within a test matters.
constexpr int kN = 64;

TEST(SignalPathBlock, AGainChangeRampsOverOneBlockThenStaysFlat) {
  OnePath rig(kN);
  rig.path->setEqGain(-12.0);
  const double target = std::pow(10.0, -12.0 * 0.05);
  rig.block();
  // The ramp starts from the old gain of 1.0: sample i gets 1 + i * step, so sample 0 is unchanged
  // and sample 63 is still one step short of the target, which the next block then holds
  // throughout.
  const double step = (target - 1.0) / kN;
  for (int i = 0; i < kN; ++i)
    ASSERT_DOUBLE_EQ(rig.left[static_cast<size_t>(i)], 0.5 * (1.0 + i * step) + 1e-30) << "sample " << i;
  EXPECT_NEAR(target, 0.25119, 1e-5);
  rig.block();
  for (int i = 0; i < kN; ++i)
    ASSERT_EQ(rig.right[static_cast<size_t>(i)], 0.5 * target + 1e-30) << "sample " << i;
}

TEST(SignalPathBlock, AFaderAtExactlyOneLeavesThePairBitForBitAndAClosedOneStillFeedsTheCue) {
  OnePath rig(kN);
  rig.path->setEqGain(-3.0);
  rig.block();  // the gain ramp
  rig.block();
  const double gain = std::pow(10.0, -3.0 * 0.05);
  EXPECT_EQ(rig.left[10], 0.5 * gain + 1e-30);

  rig.path->setVolume(0.0);
  rig.path->setPfl(true);
  rig.block();  // the fader ramp
  rig.block();
  // Exactly zero, with no 1e-30 left over: the offset goes in with the gain, so the closed fader
  // multiplies it away too.
  EXPECT_EQ(rig.left[10], 0.0);
  EXPECT_EQ(rig.device->cueLeft, 0.5 * gain + 1e-30) << "the cue send is taken before the fader";
  const Call cue = rig.device->log.last("device.addToCueBus");
  EXPECT_EQ(cue.args[0], 0);
  EXPECT_EQ(cue.args[1], 1) << "the cue switch travels with the send";
  EXPECT_EQ(rig.device->log.last("device.enableCueSource").args, std::vector<double>{0});
}

TEST(SignalPathBlock, TheEqualiserSitsBehindTheEffectsInTheDefaultModeAndBeforeThemOtherwise) {
  // Source 0.5, equaliser x2, insert effects +1, send effects +10 (after the level is taken).
  struct Case {
    bool defaultMode;
    bool activeEffect;
    double out;
    double level;
  };
  // With an active effect the default mode gives (0.5 + 1) * 2 = 3.0, and the other mode 0.5 * 2 +
  // 1 = 2.0 at the meter and 12.0 at the output once the send's 10 is added. Without one, neither
  // addition is heard and both modes give 1.0.
  const Case cases[] = {
      {true, true, (0.5 + 1.0) * 2.0, 3.0},
      {true, false, 0.5 * 2.0, 1.0},
      {false, true, 0.5 * 2.0 + 1.0 + 10.0, 2.0},
      {false, false, 0.5 * 2.0, 1.0},
  };
  for (const Case& c : cases) {
    OnePath rig(kN);
    rig.eq().factor = 2.0;
    rig.rack().insertAdd = 1.0;
    rig.rack().sendAdd = 10.0;
    rig.rack().defaultMode = c.defaultMode;
    rig.rack().activeEffect = c.activeEffect;
    rig.block();
    EXPECT_NEAR(rig.left[5], c.out, 1e-12) << "default " << c.defaultMode << " active " << c.activeEffect;
    rig.path->idle();
    const Call meter = rig.log.last("listener.volumeMeter");
    ASSERT_EQ(meter.args.size(), 2u);
    // A level of 1.0 reads 0.85, while 2.0 and 3.0 both reach the cap of 1.0. The tolerance leaves
    // room for a value rounded to two decimals.
    EXPECT_NEAR(meter.args[1], std::min(c.level * 0.85, 1.0), 0.006);
  }
}

TEST(SignalPathBlock, TheMeterClipsAboveOneDropsBelowItsFloorAndReadsNegativePeaks) {
  struct Step {
    double output;
    double published;  // -1: no volumeMeter
    int clipped;       // -1: no volumeClipped
  };
  OnePath rig(kN);
  // One rig runs through all the rows, so a result also depends on the row before: the closing
  // 0.49 is 0.85 * 0.5 + 0.15 * 0.43 = 0.4895, rounded. The second row falls to 0.0 at once,
  // although 1.0 was published just before.
  const Step steps[] = {
      {1.2, 1.0, 1},        // 0.85 * 1.2 = 1.02 after a published 0.0
      {0.000001, 0.0, -1},  // below 1e-5: 0.0, no clip report
      {-0.5, 0.43, 0},      // the magnitude of a negative block: 0.85 * 0.5
      {-0.5, 0.49, 0},
  };
  for (const Step& s : steps) {
    // Without this, last() would find the previous step's report, and a step that sends none would
    // go unnoticed.
    rig.log.clear();
    rig.source()->output = s.output;
    rig.block();
    rig.path->idle();
    const Call meter = rig.log.last("listener.volumeMeter");
    if (s.published < 0)
      EXPECT_TRUE(meter.name.empty());
    else
      EXPECT_NEAR(meter.args.at(1), s.published, 1e-6) << "output " << s.output;
    const Call clip = rig.log.last("listener.volumeClipped");
    if (s.clipped < 0)
      EXPECT_TRUE(clip.name.empty()) << "output " << s.output;
    else
      EXPECT_EQ(clip.args.at(1), s.clipped) << "output " << s.output;
  }
}

TEST(SignalPathBlock, KillsKeepTheGainAndBandSettingsToReturnTo) {
  struct Case {
    const char* name;
    std::function<void(SignalPath&)> steps;
    double gain;  // flat gain after two blocks
  };
  const double minus6 = std::pow(10.0, -0.3);
  // A gain set during a kill has to be remembered, and a second kill must not store the silenced
  // gain as the one to return to.
  const Case cases[] = {
      {"kill, gain change, unkill: the new gain",
       [](SignalPath& p) {
         p.setGainKill(true);
         p.setEqGain(-6.0);
         p.setGainKill(false);
       },
       minus6},
      {"kill twice, unkill: not silent",
       [](SignalPath& p) {
         p.setEqGain(-6.0);
         p.setGainKill(true);
         p.setGainKill(true);
         p.setGainKill(false);
       },
       minus6},
      {"gain change, kill: silent",
       [](SignalPath& p) {
         p.setEqGain(-6.0);
         p.setGainKill(true);
       },
       0.0},
  };
  for (const Case& c : cases) {
    OnePath rig(kN);
    c.steps(*rig.path);
    rig.block();
    rig.block();
    EXPECT_NEAR(rig.left[3], 0.5 * c.gain, 1e-12) << c.name;
  }
}

TEST(SignalPathBlock, BandKillsUseTheMasterDepthAndRestoreTheStoredBand) {
  OnePath rig;
  rig.masterSetting("LowKillAttenuation", 30.0f, 60.0f);
  // Built after the setting is in place, on the rig's own parts, so that its equaliser calls land
  // in rig.log. The depth is stored as a positive 30 and reaches the band as -30 dB.
  SignalPath path(1, rig.listener.get(), rig.device.get(), nullptr, nullptr, rig.parts);
  path.setEqLowKill(true);
  EXPECT_NEAR(rig.log.last("eq.setLowGain").args[0], -30.0, 1e-4);
  path.setEqLow(4.0);
  EXPECT_NEAR(rig.log.last("eq.setLowGain").args[0], -30.0, 1e-4) << "stored, not applied";
  path.setEqLowKill(false);
  EXPECT_EQ(rig.log.last("eq.setLowGain").args[0], 4.0);
  path.setEqHighKill(true);
  EXPECT_EQ(rig.log.last("eq.setHighGain").args[0], -54.0) << "without its depth setting";
}

TEST(SignalPathBlock, TheRackHearsTheDeckTransportAndALoopWithoutBeatLengthHasNoLength) {
  OnePath rig(kN);
  auto source = rig.source();
  source->position = 1000;
  source->currentBpm = 120.0;
  source->barPhase = 0.375;  // 1.5 beats into the bar
  source->beatIndex = 9;
  source->loopActive = true;
  source->loopIn = 900;
  source->loopOut = 1100;
  // A phase of 0.375 is 1.5 of the bar's four beats. Beat 9 plus the half beat gives 9.5, and 1.5
  // beats back the bar began at 8.0.
  rig.block();
  EXPECT_EQ(rig.rack().tempo.load(), 120.0);
  EXPECT_EQ(rig.rack().transportBarBeat.load(), 8.0);
  EXPECT_EQ(rig.rack().transportBeat.load(), 9.5);
  EXPECT_TRUE(rig.rack().loopOn.load());
  EXPECT_EQ(rig.rack().loopBars.load(), 0.0);
  // The loop of 1100 - 900 = 200 frames is now 4 beats of 50, which is one bar.
  source->beatLength = 50.0;
  rig.block();
  EXPECT_EQ(rig.rack().loopBars.load(), 1.0);
}

TEST(SignalPathBlock, ABlockLongerThanTheBuffersRunsInPieces) {
  OnePath rig(kN);
  rig.rack().activeEffect = true;
  rig.rack().insertAdd = 1.0;
  const int frames = SignalPath::kMaxFrames + 100;
  std::vector<double> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
  rig.path->process(left.data(), right.data(), nullptr, nullptr, frames);
  // Every sample should be 0.5 + 1.0. The vectors start at zero, so a tail left unrendered would
  // show here, and the next check looks at the first sample past a full buffer.
  EXPECT_EQ(left.back(), 1.5);
  EXPECT_EQ(right[SignalPath::kMaxFrames], 1.5);
}

}  // namespace
