// The tap-tempo object on a hand-ticked engine timer: the running estimate of each tap, the final
// estimate once the taps pause, and the sequence limits. Between blocks the timer's time follows the
// wall clock, so a tap is stamped a little after the blocks that came before it (a few microseconds,
// more when the machine is busy): tempos are compared within what the largest such lag allows.
#include <gtest/gtest.h>

#include <algorithm>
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
  /// The largest lag of a tap's stamp behind its blocks.
  double maxLag = 0.0;

  void advance(double seconds) {
    advanceEngineTime(*timer, seconds);
    engineTime += seconds;
  }
  double tapNow(bool* started = nullptr) {
    const double bpm = tap.tap(started);
    maxLag = std::max(maxLag, timer->time() - engineTime);
    return bpm;
  }
  double tapAfter(double seconds, bool* started = nullptr) {
    advance(seconds);
    return tapNow(started);
  }
  /// How far an estimate over 0.5 s spans may lie off: each end of a span may be late by maxLag.
  double tolerance() const { return 0.01 + 240.0 * maxLag; }
};

TEST(TempoTap, TapsHalfASecondApartGive120WhileTapping) {
  TapRig rig;
  bool started = false;
  EXPECT_EQ(rig.tapNow(&started), -1.0) << "one tap measures nothing";
  EXPECT_TRUE(started);
  const double expected[] = {120.0, 120.0, 120.0, 120.0, 120.0};  // taps 2 to 6: 1 to 3 terms
  for (double bpm : expected) {
    started = false;
    EXPECT_NEAR(rig.tapAfter(0.5, &started), bpm, rig.tolerance());
    EXPECT_FALSE(started) << "the sequence runs on";
  }
  EXPECT_TRUE(rig.listener.heard.empty()) << "no final result while tapping";
}

TEST(TempoTap, TheEstimateIsTheMeanOfOverlappingSpans) {
  // Intervals 0.5, 0.5, 1.0: after the fourth tap the two terms span taps 2..4 (1.5 s) and 1..3
  // (1.0 s), so the estimate is 60 / 1.5 + 60 / 1.0 = 100. A fifth tap leaves the oldest out.
  TapRig rig;
  rig.tapNow(nullptr);
  rig.tapAfter(0.5);
  rig.tapAfter(0.5);
  EXPECT_NEAR(rig.tapAfter(1.0), 100.0, rig.tolerance());
  EXPECT_NEAR(rig.tapAfter(0.5), 60.0 / 1.5 + 60.0 / 1.5, rig.tolerance()) << "odd count: the oldest tap takes no part";
}

TEST(TempoTap, SlowTapsGiveNoTempoAndEndWithMinusOne) {
  TapRig rig;
  rig.tapNow(nullptr);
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
  rig.tapNow(nullptr);
  rig.advance(0.5);
  const double before = rig.engineTime;
  rig.tapNow(nullptr);
  // The tap was stamped somewhere in [before, afterTap]: the timer adds the wall time since its
  // last block.
  const double afterTap = rig.timer->time();
  rig.advance(TempoTap::kSequenceEndSeconds);  // at most exactly 1.8 s after the tap
  EXPECT_TRUE(rig.listener.heard.empty()) << "a pause of exactly 1.8 s ends nothing";
  rig.advance(afterTap - before + 0.0001);  // at least 1.8001 s after the tap
  ASSERT_EQ(rig.listener.heard.size(), 1u);
  EXPECT_NEAR(rig.listener.heard[0].bpm, 120.0, rig.tolerance());
  EXPECT_TRUE(rig.listener.heard[0].finished);
  rig.advance(5.0);
  EXPECT_EQ(rig.listener.heard.size(), 1u) << "the ended sequence no longer listens to the timer";
  bool started = false;
  rig.tapNow(&started);
  EXPECT_TRUE(started) << "the next tap begins a new sequence";
}

TEST(TempoTap, OneTapAloneWaitsForTheNext) {
  TapRig rig;
  rig.tapNow(nullptr);
  rig.advance(5.0);
  EXPECT_TRUE(rig.listener.heard.empty()) << "a single tap never ends on its own";
  bool started = false;
  EXPECT_NEAR(rig.tapAfter(0.5, &started), 60.0 / 5.5, rig.tolerance()) << "the pause is measured";
  EXPECT_FALSE(started);
}

TEST(TempoTap, TheRingKeepsTheNewest256Taps) {
  // Once the ring is full the count stays 256 (128 terms); a count beyond it would pair taps that
  // were already overwritten and break the estimate.
  TapRig rig;
  rig.tapNow(nullptr);
  for (int n = 2; n <= 300; ++n)
    ASSERT_NEAR(rig.tapAfter(0.5), 120.0, rig.tolerance()) << "tap " << n;
}

TEST(TempoTap, ResetEndsTheSequenceSilently) {
  TapRig rig;
  rig.tapNow(nullptr);
  rig.tapAfter(0.5);
  rig.tap.reset();
  rig.advance(5.0);
  EXPECT_TRUE(rig.listener.heard.empty()) << "reset tells nobody";
  bool started = false;
  EXPECT_EQ(rig.tapNow(&started), -1.0);
  EXPECT_TRUE(started);
}

TEST(TempoTap, ASecondTapAtTheSameTimeIsIgnored) {
  // Two taps in a row come microseconds apart; should a stalled machine part them further, the pair
  // is tried again on a fresh object.
  for (int attempt = 0; attempt < 20; ++attempt) {
    TapRig rig;
    rig.tapNow();
    rig.advance(0.5);
    const double before = rig.timer->time();
    const double estimate = rig.tapNow();
    const double repeat = rig.tapNow();
    if (rig.timer->time() - before >= TempoTap::kSameTapSeconds)
      continue;
    EXPECT_NEAR(estimate, 120.0, rig.tolerance());
    EXPECT_EQ(repeat, -1.0) << "no time passed: nothing to measure";
    EXPECT_NEAR(rig.tapAfter(0.5), 120.0, rig.tolerance()) << "the repeat did not count as a tap";
    rig.advance(2.0);
    ASSERT_EQ(rig.listener.heard.size(), 1u);
    EXPECT_NEAR(rig.listener.heard[0].bpm, 120.0, rig.tolerance()) << "the final result is the last real estimate";
    return;
  }
  FAIL() << "two taps in a row never came within " << TempoTap::kSameTapSeconds << " s";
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
