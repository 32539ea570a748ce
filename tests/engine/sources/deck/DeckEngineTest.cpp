// The deck's motion model, stepped frame by frame as the scratch deck does, with the tuning values
// read through a real state map and the Device calls recorded by its double.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/state/StateMap.h"
#include "common/state/StateTestSupport.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/core/DenormalCheck.h"
#include "engine/core/EngineListener.h"
#include "engine/sources/deck/DeckEngine.h"
#include "fakes/FakeDevice.h"

namespace {

class Deck : public ::testing::Test {
protected:
  Deck() {
    engine.setMinPosition(-44100.0);
    engine.setMaxPosition(10 * 44100.0);
  }
  /// Steps n frames one at a time into one position, as the scratch deck does (a frame that writes
  /// nothing keeps the previous value), and returns the position after each frame.
  std::vector<double> run(int n) {
    std::vector<double> out;
    for (int i = 0; i < n; ++i) {
      engine.process(&_last, 1);
      out.push_back(_last);
    }
    return out;
  }
  double step() { return run(1).back(); }

  MapWithFactory map{nullptr};
  ilx::RefPtr<EngineListener> listener{new EngineListener(map.map.get())};
  ilx::RefPtr<FakeDevice> device{new FakeDevice};
  DeckEngine engine{1, listener.get(), device.get()};

private:
  double _last = 0.0;
};

TEST_F(Deck, NormalPlayAdvancesByRateRatioTimesSpeedAndStopHolds) {
  engine.setSourceSampleRate(48000.0);
  engine.setSpeed(1.5);
  engine.play();
  const std::vector<double> out = run(100);
  EXPECT_NEAR(out.back(), 100 * 1.5 * 48000.0 / 44100.0, 1e-9);
  EXPECT_DOUBLE_EQ(engine.getEffectiveSpeed(), 1.5);
  engine.stop();
  EXPECT_DOUBLE_EQ(step(), out.back());
  EXPECT_DOUBLE_EQ(engine.getEffectiveSpeed(), 0.0);
}

TEST_F(Deck, PositionsStayWithinTheLimits) {
  engine.setMaxPosition(1000.0);
  engine.setPosition(990.0, false);
  engine.setSpeed(4.0);
  engine.play();
  EXPECT_DOUBLE_EQ(run(10).back(), 1000.0);
  engine.setSpeed(-4.0);
  engine.setMinPosition(900.0);
  EXPECT_DOUBLE_EQ(run(100).back(), 900.0);
}

TEST_F(Deck, AWheelThatStopsSendingIsReleasedAfter150Ms) {
  for (bool brief : {false, true}) {
    DeckEngine deck(1, listener.get(), device.get());
    if (brief)
      deck.touchBriefly();
    else
      deck.wheelMove(0.01);
    EXPECT_TRUE(deck.isHeld());
    double p = 0;
    for (int i = 0; i < 6614; ++i)
      deck.process(&p, 1);
    EXPECT_TRUE(deck.isHeld()) << brief;
    deck.process(&p, 1);
    EXPECT_FALSE(deck.isHeld()) << brief;
  }
  EXPECT_EQ(device->log.count("device.setDeckTouched"), 2);
}

TEST_F(Deck, AnExternalPlatterSpeedScalesNormalPlay) {
  engine.setPlatterSpeed(true, 0.5);
  engine.play();
  EXPECT_DOUBLE_EQ(run(100).back(), 50.0);
  EXPECT_DOUBLE_EQ(engine.getEffectiveSpeed(), 0.5);
  engine.setPlatterSpeed(false, 0.5);
  EXPECT_DOUBLE_EQ(run(100).back(), 150.0);
}

TEST_F(Deck, ScratchFollowsTheHandThenStopsWithin100Ms) {
  engine.touch(false);
  engine.wheelMove(0.01);  // the hand is 441 frames ahead
  run(1323);
  EXPECT_GT(engine.getPosition(), 100.0);
  EXPECT_FALSE(engine.isMovingBackwards());
  run(44100);
  EXPECT_GT(engine.getPosition(), 441.0);
  EXPECT_NEAR(engine.getEffectiveSpeed(), 0.0, 1e-3);
  EXPECT_TRUE(engine.isHeld());  // an explicit touch has no auto-release
}

TEST_F(Deck, PausedCdjDeckRepeatsOneSegmentOfABar) {
  engine.setCdjMode(true);
  engine.setQuantizeTo16th(true);
  engine.setTrackBpm(120.0);
  engine.setTempoFactor(1.0);
  engine.setPosition(1000.0, false);
  engine.setCdjMode(false);
  engine.setCdjMode(true);  // stores 1000 as the cue position
  const std::vector<double> out = run(3 * 11025);
  double highest = 0;
  for (double p : out)
    highest = std::fmax(highest, p);
  EXPECT_NEAR(highest, 1000.0 + 11025.0, 1.0);
  // The frame past the segment's end returns to the cue position.
  int returns = 0;
  for (size_t i = 1; i < out.size(); ++i)
    returns += out[i] < out[i - 1];
  EXPECT_EQ(returns, 2);
}

TEST_F(Deck, JogOnAPausedCdjDeckMovesOnlyTheCueAndPlayStartsThere) {
  engine.setCdjMode(true);
  engine.wheelMove(0.5);
  EXPECT_DOUBLE_EQ(engine.getPosition(), 0.0);
  EXPECT_DOUBLE_EQ(engine.getReportedPosition(), 22050.0);
  EXPECT_FALSE(engine.isHeld());
  engine.play();
  EXPECT_DOUBLE_EQ(step(), 22051.0);
}

TEST_F(Deck, MasterTimingLinesUpTheSegmentCountdown) {
  struct Case {
    int32_t countdownBefore;
    double bpm;
    bool valid;
    int32_t expected;
  };
  const Case cases[] = {
      {5000, 120.0, true, 6615},  // above the eighth: the next half beat
      {2000, 120.0, true, 2000},  // within the eighth: kept
      {-1, 120.0, true, 11024},   // repeating: half a beat added
      {5000, 120.0, false, -1},   // no master
      {5000, 0.0, true, -1},      // no tempo
      {5000, 3.0e6, true, -1},    // a beat under two frames has no half
  };
  for (const Case& c : cases) {
    DeckEngine deck(0, listener.get(), device.get());
    if (c.countdownBefore >= 0) {
      deck.setMasterTiming(0.3, 120.0, false);
      deck.setMasterTiming(0.0, 120.0, true);  // -1 + 11025
      deck.setMasterTiming(0.999, 120.0, true);
      // Reach the starting countdown by stepping a paused CDJ deck.
      deck.setCdjMode(true);
      deck.setQuantizeTo16th(true);
      double p;
      for (int32_t i = deck.segmentCountdown(); i > c.countdownBefore; --i)
        deck.process(&p, 1);
      ASSERT_EQ(deck.segmentCountdown(), c.countdownBefore);
    }
    deck.setMasterTiming(0.3, c.bpm, c.valid);
    EXPECT_EQ(deck.segmentCountdown(), c.expected) << c.countdownBefore << " " << c.bpm << " " << c.valid;
  }
}

TEST_F(Deck, FreezeSwingsWithinItsWindowAndHoldsStill) {
  engine.setLoopPoints(1000, 1600);
  engine.setLoopActive(true);
  engine.setPosition(1100.0, false);
  engine.play();
  engine.setFrozen(true, false);
  double lowest = 1e9, highest = -1e9;
  for (double p : run(20000)) {
    lowest = std::fmin(lowest, p);
    highest = std::fmax(highest, p);
  }
  EXPECT_GE(lowest, 1100.0 - 600.0);
  EXPECT_LE(highest, 1100.0 + 600.0);
  EXPECT_DOUBLE_EQ(engine.getReportedPosition(), 1100.0);
  engine.setFrozen(true, true);
  const double held = step();
  EXPECT_DOUBLE_EQ(run(1000).back(), held);
}

TEST_F(Deck, SpeedOverrideRunsBackwardsOverABackgroundPosition) {
  device->syncModeValue = 1;
  engine.setPosition(10000.0, false);
  engine.play();
  engine.endSpeedOverride(50.0);  // none running: nothing changes
  EXPECT_DOUBLE_EQ(engine.getPosition(), 10000.0);
  EXPECT_EQ(device->log.count("device.setSyncMode"), 0);
  engine.startSpeedOverride(1.0, 0.0);
  engine.startSpeedOverride(3.0, 500.0);  // a second one changes nothing
  run(100);
  EXPECT_DOUBLE_EQ(engine.getPosition(), 9900.0);
  EXPECT_DOUBLE_EQ(engine.getReportedPosition(), 10100.0);
  EXPECT_DOUBLE_EQ(engine.getEffectiveSpeed(), -1.0);
  engine.endSpeedOverride(0.0);
  EXPECT_DOUBLE_EQ(engine.getPosition(), 10100.0);
  EXPECT_EQ(device->log.starting("device.setSyncMode"),
            (std::vector<std::string>{"device.setSyncMode 2", "device.setSyncMode 1"}));
}

TEST_F(Deck, SettingTheCurrentJogModeKeepsAHeldWheel) {
  engine.setJogMode(true);
  engine.touch(false);
  engine.setJogMode(true);
  EXPECT_TRUE(engine.isHeld());
  engine.setJogMode(false);
  EXPECT_FALSE(engine.isHeld());
}

TEST_F(Deck, LoopsWrapOnlyWithAPositiveLength) {
  struct Case {
    int32_t in, out;
    double expected;
  };
  const Case cases[] = {{1000, 1100, 1000.0}, {1000, 1000, 2000.0}, {1100, 1000, 2000.0}, {0, 0, 2000.0}};
  for (const Case& c : cases) {
    DeckEngine deck(0, listener.get(), device.get());
    deck.setMaxPosition(1e6);
    deck.setPosition(1000.0, false);
    deck.setLoopPoints(c.in, c.out);
    deck.setLoopActive(true);
    deck.play();
    double p = 0;
    for (int i = 0; i < 1000; ++i)
      deck.process(&p, 1);
    EXPECT_DOUBLE_EQ(p, c.expected) << c.in << " " << c.out;
  }
}

TEST_F(Deck, ShiftsAndJumpsReturnWithLoopsOfNoLength) {
  struct Case {
    int32_t in, out;
  };
  for (const Case& c : {Case{1000, 1000}, Case{20000, 10000}, Case{0, 0}}) {
    DeckEngine deck(0, listener.get(), device.get());
    deck.setMaxPosition(1e6);
    deck.setPosition(15000.0, false);
    deck.setLoopPoints(c.in, c.out);
    deck.setLoopActive(true);
    EXPECT_EQ(deck.shiftPosition(-5000, true, true), -5000);
    EXPECT_DOUBLE_EQ(deck.getPosition(), 10000.0);
    deck.setPosition(3000.0, true);
    EXPECT_DOUBLE_EQ(deck.getPosition(), 3000.0);
  }
}

TEST_F(Deck, ShiftsWrapIntoALoopOfPositiveLength) {
  engine.setPosition(1050.0, false);
  engine.setLoopPoints(1000, 1100);
  engine.setLoopActive(true);
  EXPECT_EQ(engine.shiftPosition(260, true, true), -40);
  EXPECT_DOUBLE_EQ(engine.getPosition(), 1010.0);
  engine.setPosition(5030.0, true);
  EXPECT_DOUBLE_EQ(engine.getPosition(), 1030.0);
}

TEST_F(Deck, MotorRampOfNoLengthAndTheRampUpStayFinite) {
  engine.play();
  engine.setMotorRamp(true, 0.0, 0.0);
  EXPECT_TRUE(engine.isExternallyDriven());
  const double p = run(10).back();
  EXPECT_TRUE(std::isfinite(p));
  EXPECT_DOUBLE_EQ(engine.getEffectiveSpeed(), 1.0);
  engine.setMotorRamp(false, 0.0, 0.0);
  EXPECT_FALSE(engine.isExternallyDriven());

  DeckEngine ramped(0, listener.get(), device.get());
  ramped.play();
  ramped.setMotorRamp(true, 1.0, 1.0);  // 10 % of the remaining distance per step
  double out = 0;
  ramped.process(&out, 1);
  EXPECT_NEAR(ramped.getEffectiveSpeed(), 0.1, 1e-12);
}

TEST_F(Deck, ALoopCrossingInAbsoluteModeSwitchesToRelative) {
  engine.setLoopPoints(0, 100);
  engine.setLoopActive(true);
  engine.play();
  engine.setMotorRamp(true, 0.0, 0.0);
  run(150);
  EXPECT_EQ(device->log.starting("device.setRelativeMode"), (std::vector<std::string>{"device.setRelativeMode 1 1"}));
}

TEST_F(Deck, TuningValuesComeFromTheStateMap) {
  map.map->getProperty("/Constants/CdjScrubSegmentDuration")->setState(text("4"), false);
  engine.setCdjMode(true);
  engine.setQuantizeTo16th(true);
  engine.setTrackBpm(120.0);
  double highest = 0;
  for (double p : run(30000))
    highest = std::fmax(highest, p);
  EXPECT_NEAR(highest, 22050.0, 1.0);
}

TEST_F(Deck, KeylockBendCatchesUpWithTheHandWhilePlaying) {
  engine.setJogMode(true);
  engine.setKeylock(true);
  engine.play();
  engine.touch(false);
  engine.wheelMove(0.1);  // jog sensitivity 0.1: the hand is 441 frames ahead
  run(1000);
  EXPECT_GT(engine.getEffectiveSpeed(), 1.0);
  run(43100);
  EXPECT_NEAR(engine.getPosition(), 44100.0 + 441.0, 1.0);
  EXPECT_DOUBLE_EQ(engine.getEffectiveSpeed(), 1.0);
  EXPECT_TRUE(engine.isScratching());
}

TEST_F(Deck, JogWithoutKeylockPlaysOnAndReleasesAfter150Ms) {
  engine.setJogMode(true);
  engine.play();
  engine.wheelMove(0.1);
  EXPECT_TRUE(engine.isScratching());
  EXPECT_DOUBLE_EQ(run(6615).back(), 6615.0);
  EXPECT_FALSE(engine.isHeld());
}

TEST_F(Deck, APlatterTouchInVinylModeDrivesTheDeckUntilReleased) {
  engine.setPosition(5000.0, false);
  engine.play();
  engine.touch(true);
  EXPECT_TRUE(engine.isExternallyDriven());
  EXPECT_DOUBLE_EQ(step(), 5000.0);  // the hand holds the record still
  engine.release();
  EXPECT_FALSE(engine.isExternallyDriven());
  EXPECT_DOUBLE_EQ(step(), 5001.0);
  EXPECT_EQ(device->log.starting("device.setDeckTouched"),
            (std::vector<std::string>{"device.setDeckTouched 1 1", "device.setDeckTouched 0 1"}));
}

// With position correction on, the hand's distance from the platter's position pulls the wheel
// speed: twice beyond the distance limit, once within it only when the engine leads the hand in the
// direction of the move; the speed then follows through the smoothing.
TEST_F(Deck, PlatterPositionCorrectionPullsTheWheelSpeed) {
  map.map->getProperty("/Constants/ActiveTimeCodeWheelCorrection")->setState(text("1"), false);
  const struct {
    double first, second;
    double pull;  // frames of distance added to the second move's speed, per output rate
  } cases[] = {
      {1.0, 1.0, 0.0},             // the hand leads: no pull
      {1.0, -1.0, 441.0},          // the engine leads a backward move by 441 frames
      {2.0, 2.0, 2.0 * 882.0},     // 882 frames beyond the limit of 500: twice
      {-2.0, -2.0, -2.0 * 882.0},  // the same backwards
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.second));
    DeckEngine deck(1, listener.get(), device.get());
    deck.setMinPosition(-44100.0);
    deck.setMaxPosition(441000.0);
    deck.play();
    deck.touch(true);
    deck.wheelMove(c.first);  // the platter's position moves 441 frames per unit
    const double afterFirst = 0.18 * c.first;
    EXPECT_NEAR(deck.externalSpeed(), afterFirst, 1e-12);
    deck.wheelMove(c.second);
    const double v = c.second + c.pull / 44100.0;
    EXPECT_NEAR(deck.externalSpeed(), 0.82 * afterFirst + 0.18 * v, 1e-12);
  }
  DeckEngine uncorrected(1, listener.get(), device.get());
  map.map->getProperty("/Constants/ActiveTimeCodeWheelCorrection")->setState(text("0"), false);
  uncorrected.touch(true);
  uncorrected.wheelMove(2.0);
  EXPECT_DOUBLE_EQ(uncorrected.externalSpeed(), 0.0);  // the speed follows the acceleration only
}

// ---- timecode following: synthetic updates (position, speed, flags) at 44100 Hz, stretch 1 -------

class Timecode : public Deck {
protected:
  Timecode() {
    engine.setMaxPosition(100 * 44100.0);
    engine.setPosition(44100.0, false);
    engine.play();
    engine.beginExternalControl();
  }
  /// One update of 512 frames' worth at speed 1 (absolute mode unless relative).
  void update(double p, double v = 1.0, bool relative = false, bool jumped = false) {
    engine.applyExternalControl(p, v, relative, 1.8 * 44100.0, 1.0, 512.0, jumped, false, false);
  }
  void setRelativeTracking(bool on) {
    map.map->getProperty("/Engine/Preferences/RelativeModeBehviour")
        ->setState(TwoStateTranslator::createInitialState(on, false, "Off", "On"), false);
  }
};

TEST_F(Timecode, AbsoluteDifferencesAreCorrectedAtOnceSmoothlyOrByDrift) {
  // Beyond 0.04 s (1764 frames) the deck jumps at once; a target before the track start always.
  update(44100.0 + 2000.0);
  EXPECT_DOUBLE_EQ(engine.externalPosition(), 46100.0);
  update(-10.0);
  EXPECT_DOUBLE_EQ(engine.externalPosition(), -10.0);

  // Between 0.006 s and 0.04 s only once the elapsed values add up past the delay (2500 / 44100 s
  // of source frames: 2500 here): five updates of 512 pass it, the sixth moves.
  engine.setPosition(44100.0, false);
  for (int i = 0; i < 5; ++i) {
    update(44100.0 + 1000.0);
    EXPECT_DOUBLE_EQ(engine.externalPosition(), 44100.0) << i;
  }
  update(44100.0 + 1000.0);
  EXPECT_DOUBLE_EQ(engine.externalPosition(), 45100.0);

  // Within 0.006 s the position stays; beyond the maximum drift of 120 frames the speed takes a
  // correction of drift / (0.5 s × 44100) per update, bounded by 120 / (0.5 s × 44100); with the
  // limiter on, only while that keeps the speed within the bound of the timecode's.
  const double limit = 120.0 / 22050.0;
  const struct {
    double offset;
    bool limiter;
    double low, high;  // the speed after 50 updates
  } cases[] = {
      {100.0, true, 1.0, 1.0},
      {200.0, true, 1.0 + 1e-9, 1.0 + limit},
      {-200.0, true, 1.0 - limit, 1.0 - 1e-9},
      // Unlimited, the corrections pile up (until a step beyond 0.05 halves the distance).
      {200.0, false, 1.0 + 4.0 * limit, 1.0 + 10.0 * limit},
      {-200.0, false, 1.0 - 10.0 * limit, 1.0 - 4.0 * limit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + (c.limiter ? " limited" : " unlimited"));
    map.map->getProperty("/Constants/ControlDriftCorrectionLimiter")
        ->setState(text(c.limiter ? "true" : "false"), false);
    engine.setPosition(44100.0, false);
    update(49100.0);  // an instant correction: speed 1
    for (int i = 0; i < 50; ++i)
      update(49100.0 + c.offset);
    EXPECT_DOUBLE_EQ(engine.externalPosition(), 49100.0);
    EXPECT_GE(engine.externalSpeed(), c.low);
    EXPECT_LE(engine.externalSpeed(), c.high);
  }
}

TEST_F(Timecode, RelativeModeReanchorsAfterAJumpWithoutMoving) {
  update(44100.0, 1.0, true);  // the first update anchors
  update(44100.0 + 512.0, 1.0, true);
  EXPECT_TRUE(engine.isRelative());
  engine.setPosition(10000.0, false);
  update(90000.0, 1.2, true);  // the first update after the jump only re-anchors and takes the speed
  EXPECT_DOUBLE_EQ(engine.externalPosition(), 10000.0);
  EXPECT_DOUBLE_EQ(engine.externalSpeed(), 1.2);
  // Later updates within the tolerance never jump the deck in relative mode.
  update(90000.0 + 512.0, 1.2, true);
  EXPECT_DOUBLE_EQ(engine.externalPosition(), 10000.0);
}

TEST_F(Timecode, RelativeTrackingTakesOnlyTheSpeedForTheFirst99Updates) {
  setRelativeTracking(true);
  engine.beginExternalControl();
  for (int i = 1; i <= 99; ++i) {
    update(1000.0 * i, 1.0 + i * 1e-4, true);
    ASSERT_DOUBLE_EQ(engine.externalPosition(), 44100.0) << i;
    ASSERT_DOUBLE_EQ(engine.externalSpeed(), 1.0 + i * 1e-4) << i;
  }
  update(500000.0, 1.0, true);  // the 100th resyncs: the deck keeps its place in the turn
  EXPECT_DOUBLE_EQ(engine.externalPosition(), 44100.0);
  update(500000.0 + 2000.0, 1.0, true);  // from now on the record's moves are followed
  EXPECT_NEAR(engine.externalPosition(), 46100.0, 1e-6);
}

TEST_F(Timecode, SpeedStepsAreApproachedAndTinySpeedsBecomeZero) {
  const struct {
    double from, to, expected;
  } cases[] = {
      {1.0, 1.04, 1.0 * 0.9 + 1.04 * 0.1},  // within 0.05: 10 % of the way
      {1.0, 0.96, 1.0 * 0.9 + 0.96 * 0.1},
      {1.0, 1.2, 1.1},  // a larger step: half the way
      {1.0, 0.5, 0.75},
      {0.001, 0.0, 0.0},  // below 0.001 after the step: exactly 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    engine.setPosition(44100.0, false);
    update(44100.0 + 5000.0, c.from);  // an instant correction takes the speed as it is
    ASSERT_DOUBLE_EQ(engine.externalSpeed(), c.from);
    update(44100.0 + 5000.0, c.to, false, true);
    EXPECT_NEAR(engine.externalSpeed(), c.expected, 1e-12);
  }
}

TEST_F(Timecode, EndingExternalControlReturnsToNormalPlay) {
  update(50000.0, 1.0);
  EXPECT_TRUE(engine.isExternallyDriven());
  engine.endExternalControl();
  EXPECT_FALSE(engine.isExternallyDriven());
  const double before = engine.getPosition();
  EXPECT_DOUBLE_EQ(step(), before + 1.0);
}

TEST_F(Deck, ARunAdvancedAtOnceLandsWhereSingleFramesWouldOrIsRefused) {
  // Two engines set up alike: one advances the run in one call when it says it may, the other
  // frame by frame; every position, the speed and the direction must agree, and no position may
  // reach the limit.
  struct Case {
    const char* name;
    double speed, start;
    int32_t loopIn, loopOut;  // a loop when they differ
    double platter;           // an external platter's speed, 0 for none
    bool reverseEffect;
    double limit;
    bool alike;
  };
  const double end = 10 * 44100.0;
  for (const Case& c : {Case{"speed 1.0", 1.0, 1000.0, 0, 0, 0.0, false, end, true},
                        Case{"speed 0.97", 0.97, 1000.25, 0, 0, 0.0, false, end, true},
                        Case{"speed -1.0", -1.0, 30000.5, 0, 0, 0.0, false, end, true},
                        Case{"a platter's speed", 1.0, 1000.0, 0, 0, 0.7, false, end, true},
                        Case{"wrapping forward in a loop", 1.0, 44000.5, 20000, 44100, 0.0, false, end, true},
                        Case{"wrapping backward in a loop", -0.97, 20050.0, 20000, 44100, 0.0, false, end, true},
                        Case{"into the limit", 1.0, end - 100.0, 0, 0, 0.0, false, end - 0.001, false},
                        Case{"a backward wrap past the limit", -1.0, 20050.0, 20000, 44100, 0.0, false, 44000.0, false},
                        Case{"the reverse effect", 1.0, 30000.0, 0, 0, 0.0, true, end, false}}) {
    DeckEngine once(1, listener.get(), device.get()), single(1, listener.get(), device.get());
    for (DeckEngine* e : {&once, &single}) {
      e->setMinPosition(-44100.0);
      e->setMaxPosition(end);
      e->setSourceSampleRate(48000.0);
      e->setPosition(c.start, false);
      e->setSpeed(c.speed);
      e->setLoopPoints(c.loopIn, c.loopOut);
      e->setLoopActive(c.loopIn != c.loopOut);
      e->setPlatterSpeed(c.platter != 0.0, c.platter);
      e->play();
      if (c.reverseEffect)
        e->startSpeedOverride(1.0, 0.0);
    }
    constexpr int32_t kRun = 128;
    ASSERT_EQ(once.advancesAlike(kRun, c.limit), c.alike) << c.name;
    if (!c.alike)
      continue;
    double atOnce[kRun], p = c.start;
    once.advance(atOnce, kRun);
    for (int32_t i = 0; i < kRun; ++i) {
      single.advance(&p, 1);
      ASSERT_EQ(atOnce[i], p) << c.name << " frame " << i;
      ASSERT_LT(p, c.limit) << c.name << " frame " << i;
    }
    EXPECT_EQ(once.getPosition(), single.getPosition()) << c.name;
    EXPECT_EQ(once.getEffectiveSpeed(), single.getEffectiveSpeed()) << c.name;
    EXPECT_EQ(once.isMovingBackwards(), single.isMovingBackwards()) << c.name;
  }
}

TEST_F(Deck, ADenormalSpeedIsCountedForTheEngineThreadToReport) {
  engine.setSpeed(1e-310);
  engine.play();
  step();
  ::testing::internal::CaptureStderr();
  Velk::RealTimeAssertTable::denormals().logNewSites(Velk::kDenormalMessage);
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(written.find("DeckEngine.cpp"), std::string::npos) << written;
  EXPECT_NE(written.find("A denormalized operation has occurred"), std::string::npos) << written;
}

}  // namespace
