// The tap-tempo object on a hand-ticked engine timer: the running estimate of each tap, the final
// estimate once the taps pause, and the sequence limits. The timer's time between blocks follows the
// wall clock by the few microseconds a test line takes, so tempos are compared to a hundredth of a BPM.
#include <gtest/gtest.h>

#include <vector>

#include "common/state/StateTestSupport.h"
#include "engine/controls/TempoTap.h"
#include "tests/engine/controls/EngineClock.h"

namespace {

struct Final {
  double bpm;
  int reference;
  bool finished;
};

class RecordingTapListener : public TempoTap::TempoTapListener {
public:
  void tempoTapped(double bpm, int reference, bool finished) override { heard.push_back({bpm, reference, finished}); }
  std::vector<Final> heard;
};

struct TapRig {
  // The first tap comes a block after the start, as every later one comes right after its blocks.
  TapRig() { advance(0.0625); }

  MapWithFactory map{nullptr};
  ilx::RefPtr<VelkTimer> timer{new VelkTimer(map.map.get())};
  RecordingTapListener listener;
  TempoTap tap{timer.get(), &listener};
  /// The engine time the blocks given so far add up to.
  double engineTime = 0.0;

  void advance(double seconds) {
    advanceEngineTime(*timer, seconds);
    engineTime += seconds;
  }
  double tapAfter(double seconds, bool* started = nullptr) {
    advance(seconds);
    return tap.tap(started);
  }
};

TEST(TempoTap, TapsHalfASecondApartGive120WhileTapping) {
  TapRig rig;
  bool started = false;
  EXPECT_EQ(rig.tap.tap(&started), -1.0) << "one tap measures nothing";
  EXPECT_TRUE(started);
  const double expected[] = {120.0, 120.0, 120.0, 120.0, 120.0};  // taps 2 to 6: 1 to 3 terms
  for (double bpm : expected) {
    started = false;
    EXPECT_NEAR(rig.tapAfter(0.5, &started), bpm, 0.01);
    EXPECT_FALSE(started) << "the sequence runs on";
  }
  EXPECT_TRUE(rig.listener.heard.empty()) << "no final result while tapping";
}

TEST(TempoTap, TheEstimateIsTheMeanOfOverlappingSpans) {
  // Intervals 0.5, 0.5, 1.0: after the fourth tap the two terms span taps 2..4 (1.5 s) and 1..3
  // (1.0 s), so the estimate is 60 / 1.5 + 60 / 1.0 = 100. A fifth tap leaves the oldest out.
  TapRig rig;
  rig.tap.tap(nullptr);
  rig.tapAfter(0.5);
  rig.tapAfter(0.5);
  EXPECT_NEAR(rig.tapAfter(1.0), 100.0, 0.01);
  EXPECT_NEAR(rig.tapAfter(0.5), 60.0 / 1.5 + 60.0 / 1.5, 0.01) << "odd count: the oldest tap takes no part";
}

TEST(TempoTap, SlowTapsGiveNoTempoAndEndWithMinusOne) {
  TapRig rig;
  rig.tap.tap(nullptr);
  EXPECT_EQ(rig.tapAfter(10.0), -1.0) << "6 BPM is below the lowest tempo";
  rig.advance(1.7);
  EXPECT_TRUE(rig.listener.heard.empty());
  rig.advance(0.2);
  ASSERT_EQ(rig.listener.heard.size(), 1u);
  EXPECT_EQ(rig.listener.heard[0].bpm, -1.0);
  EXPECT_EQ(rig.listener.heard[0].reference, 0);
  EXPECT_TRUE(rig.listener.heard[0].finished);
}

TEST(TempoTap, ThePauseMustExceedTheSequenceEnd) {
  TapRig rig;
  rig.tap.tap(nullptr);
  rig.advance(0.5);
  const double before = rig.engineTime;
  rig.tap.tap(nullptr);
  // The tap was stamped somewhere in [before, afterTap]: the timer adds the wall time since its
  // last block.
  const double afterTap = rig.timer->time();
  rig.advance(TempoTap::kSequenceEndSeconds);  // at most exactly 1.8 s after the tap
  EXPECT_TRUE(rig.listener.heard.empty()) << "a pause of exactly 1.8 s ends nothing";
  rig.advance(afterTap - before + 0.0001);  // at least 1.8001 s after the tap
  ASSERT_EQ(rig.listener.heard.size(), 1u);
  EXPECT_NEAR(rig.listener.heard[0].bpm, 120.0, 0.01);
  EXPECT_TRUE(rig.listener.heard[0].finished);
  rig.advance(5.0);
  EXPECT_EQ(rig.listener.heard.size(), 1u) << "the ended sequence no longer listens to the timer";
  bool started = false;
  rig.tap.tap(&started);
  EXPECT_TRUE(started) << "the next tap begins a new sequence";
}

TEST(TempoTap, OneTapAloneWaitsForTheNext) {
  TapRig rig;
  rig.tap.tap(nullptr);
  rig.advance(5.0);
  EXPECT_TRUE(rig.listener.heard.empty()) << "a single tap never ends on its own";
  bool started = false;
  EXPECT_NEAR(rig.tapAfter(0.5, &started), 60.0 / 5.5, 0.01) << "the pause is measured";
  EXPECT_FALSE(started);
}

TEST(TempoTap, TheRingKeepsTheNewest256Taps) {
  // Once the ring is full the count stays 256 (128 terms); a count beyond it would pair taps that
  // were already overwritten and break the estimate.
  TapRig rig;
  rig.tap.tap(nullptr);
  for (int n = 2; n <= 300; ++n)
    ASSERT_NEAR(rig.tapAfter(0.5), 120.0, 0.01) << "tap " << n;
}

TEST(TempoTap, ResetEndsTheSequenceSilently) {
  TapRig rig;
  rig.tap.tap(nullptr);
  rig.tapAfter(0.5);
  rig.tap.reset();
  rig.advance(5.0);
  EXPECT_TRUE(rig.listener.heard.empty()) << "reset tells nobody";
  bool started = false;
  EXPECT_EQ(rig.tap.tap(&started), -1.0);
  EXPECT_TRUE(started);
}

TEST(TempoTap, ASecondTapAtTheSameTimeIsIgnored) {
  TapRig rig;
  rig.tap.tap(nullptr);
  EXPECT_NEAR(rig.tapAfter(0.5), 120.0, 0.01);
  EXPECT_EQ(rig.tap.tap(nullptr), -1.0) << "no time passed: nothing to measure";
  EXPECT_NEAR(rig.tapAfter(0.5), 120.0, 0.01) << "the repeat did not count as a tap";
  rig.advance(2.0);
  ASSERT_EQ(rig.listener.heard.size(), 1u);
  EXPECT_NEAR(rig.listener.heard[0].bpm, 120.0, 0.01) << "the final result is the last real estimate";
}

TEST(TempoTap, WithoutATimerNoTapGivesATempo) {
  RecordingTapListener listener;
  TempoTap tap(nullptr, &listener);
  bool started = false;
  EXPECT_EQ(tap.tap(&started), -1.0);
  EXPECT_EQ(tap.tap(&started), -1.0);
  EXPECT_FALSE(started);
}

}  // namespace
