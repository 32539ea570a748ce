// The master side of a deck's tempo: taking and giving up the sync-master role, and clock mode
// switched by the mixer channel's line input, through the facade to a real signal path (deck 1)
// sitting in a recording Device.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/facade/EngineWrapper.h"
#include "tests/engine/signalpath/SignalPathRig.h"

namespace SignalPathMasterTestLocal {

constexpr int kFrames = 64;

/// A real path for deck 1 in place of the Device's recording one, reached through the facade.
struct FacadePath : PathTree {
  FacadePath() {
    path = std::make_shared<SignalPath>(1, listener.get(), device.get(), nullptr, nullptr, parts);
    path->setSampleRate(44100.0);
    path->setBlockSize(kFrames);
    device->paths[1] = path;
    wrapper->setDevice(device.get());
    FakeTimeStretchableAudioSource& track = *source();
    track.bpm = 126.0;
    track.currentBpm = 126.0;
    track.output = 0.5;
    track.playing = true;
  }
  std::shared_ptr<FakeTimeStretchableAudioSource> source() { return parts->newest(1); }
  /// One block whose pair holds the line input (0.25) when it starts.
  void block() {
    left.assign(kFrames, 0.25);
    right.assign(kFrames, 0.25);
    path->process(left.data(), right.data(), nullptr, nullptr, kFrames);
  }
  std::vector<std::string> sourceCalls(const char* name) { return log.starting(std::string("source.") + name); }

  ilx::RefPtr<FakeDevice> device{new FakeDevice};
  ilx::RefPtr<EngineWrapper> wrapper{new EngineWrapper(0)};
  std::shared_ptr<SignalPath> path;
  std::vector<double> left, right;
};

TEST(SignalPathMaster, ClockModeViaTheLineInputPlaysTheLineAtAFreeClockOfItsOwn) {
  FacadePath rig;
  testClockNow = 5000.0;
  rig.path->setMillisecondClock(&testClock);
  rig.log.clear();
  rig.wrapper->mixerChannel(1)->setLine(true);
  EXPECT_EQ(rig.sourceCalls("setSpeed"), (std::vector<std::string>{"source.setSpeed 1 1 0 0"}));
  EXPECT_EQ(rig.log.starting("listener."),
            (std::vector<std::string>{"listener.bpmChanged 1 120 1 120", "listener.clockModeChanged 1 1"}));
  EXPECT_TRUE(rig.path->readings().clockMode);
  EXPECT_FALSE(rig.path->updateTempoFollow()) << "a clock deck follows no tempo";

  // The line input is heard while the track advances unheard.
  const int before = rig.source()->position;
  rig.block();
  EXPECT_EQ(rig.left[10], 0.25);
  EXPECT_EQ(rig.right[kFrames - 1], 0.25);
  EXPECT_EQ(rig.source()->position - before, kFrames);

  // The bar phase runs from the injected clock: exactly 1.0 at whole bars, also after ten hours.
  const double barMs = 2000.0;  // four beats at 120 BPM
  for (double elapsedMs : {barMs, 10.0 * 3600.0 * 1000.0}) {
    testClockNow = 5000.0 + elapsedMs;
    EXPECT_EQ(rig.path->getBarPhase(false, nullptr), 1.0) << elapsedMs;
  }
  testClockNow = 5000.0 + 10.0 * 3600.0 * 1000.0 + barMs / 4.0;
  EXPECT_NEAR(rig.path->getBarPhase(false, nullptr), 0.25, 1e-9);

  // A clock tempo of 0 or NaN keeps the old one.
  for (double bad : {0.0, std::nan("")}) {
    rig.wrapper->deck(1)->setTempoMultiplier(bad, 0, 0);
    EXPECT_EQ(rig.path->getCurrentBpm(), 120.0) << bad;
  }
  rig.wrapper->deck(1)->setTempoMultiplier(90.0, 0, 0);
  EXPECT_EQ(rig.path->getCurrentBpm(), 90.0);

  // Off hands the track back at the speed it has.
  rig.source()->speed = 1.04;
  rig.log.clear();
  rig.wrapper->mixerChannel(1)->setLine(false);
  EXPECT_TRUE(rig.sourceCalls("setSpeed").empty());
  EXPECT_EQ(rig.source()->speed, 1.04);
  EXPECT_EQ(rig.log.last("listener.clockModeChanged").line(), "listener.clockModeChanged 1 0");
  rig.block();
  EXPECT_EQ(rig.left[10], 0.5) << "the track is heard again";
}

TEST(SignalPathMaster, TakingTheMasterRoleReturnsToTheTracksOwnTempoAndEndsSync) {
  struct Case {
    bool external;
    std::vector<std::string> speedCalls;
  };
  // Speed 1.5 at a reference ratio of 2: the track's own tempo is at speed 0.75, and the reference
  // speed is read from the new speed with the old ratio still in force.
  const Case cases[] = {
      {false, {"source.setSpeed 0.75 0 0 0", "source.setReferenceSpeed 0.375"}},
      {true, {}},
  };
  for (const Case& c : cases) {
    FacadePath rig;
    if (c.external)
      rig.path->setExternalControl(true, false, false);
    rig.path->setReferenceRatio(2.0, 1.0);
    rig.source()->speed = 1.5;
    rig.path->setSynced(true);
    rig.log.clear();
    rig.path->setSyncMaster(true);
    std::vector<std::string> speedCalls = rig.sourceCalls("setSpeed");
    for (const std::string& line : rig.sourceCalls("setReferenceSpeed"))
      speedCalls.push_back(line);
    EXPECT_EQ(speedCalls, c.speedCalls) << "external " << c.external;
    EXPECT_FALSE(rig.path->isSynced()) << "external " << c.external;
    EXPECT_FALSE(rig.path->updateTempoFollow()) << "external " << c.external;
  }
}

TEST(SignalPathMaster, TheMastersSpeedsBecomeItsReferenceUntilItGivesTheRoleUp) {
  FacadePath rig;
  rig.path->setSyncMaster(true);
  rig.log.clear();
  rig.path->applySpeed(1.1, 0, false);
  EXPECT_EQ(rig.log.lines(), (std::vector<std::string>{"source.setSpeed 1.1 0 0 0", "source.setReferenceSpeed 1.1"}));

  rig.log.clear();
  rig.path->setSyncMaster(false);
  EXPECT_TRUE(rig.log.starting("source.").empty()) << "giving the role up leaves the speed";
  EXPECT_TRUE(rig.path->updateTempoFollow()) << "a free deck follows its tempo again";
  rig.path->applySpeed(0.9, 0, false);
  EXPECT_EQ(rig.log.lines(), (std::vector<std::string>{"source.setSpeed 0.9 0 0 0"}));
}

}  // namespace SignalPathMasterTestLocal
