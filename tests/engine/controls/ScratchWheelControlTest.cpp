// A deck's wheel part through the real deck node and facade to a recording signal path, on a
// hand-ticked engine timer: nudging in CDJ, touch scratching and the release ramp in Vinyl, the
// stopped wheel, the external platter's speed following, its tolerance band and its silence, the
// coupling of the modes with platter control and touch, and the stored mode.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <limits>
#include <string>

#include "common/state/files/StateSerializer.h"
#include "tests/engine/controls/DeckTree.h"
#include "tests/engine/controls/EngineClock.h"

namespace {

constexpr double kNudgeOfOne = 0.2267716535433071;  // sensitivity 5 × 0.000708661… × 64

State list(int index, const QStringList& entries) {
  return StringListTranslator::createInitialState(index, index, entries);
}

// One deck with the preference and master states the wheel follows, as their nodes make them.
struct WheelDeck : DeckTree {
  explicit WheelDeck(int tolerance = 0, const QString& stateFile = QString()) : DeckTree(1, stateFile) {
    const QStringList sensitivities = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
    own("/Engine/Preferences/ScratchSensivity", list(4, sensitivities));
    own("/Engine/Preferences/NudgeSensivity", list(4, sensitivities));
    own("/Engine/Preferences/PlatterSpeedTolerance", list(tolerance, {"Low", "Medium", "High", "Very High"}));
    own("/Engine/Master/WaveformZoom",
        NormalizedFloatTranslator::createInitialState(0.2307692f, 1.0f, 40.0f, 1.0f, 0.0f, "%.1f s"));
    timer->tick();  // the node joins the timer
    device->log.clear();
  }
  void move(const char* name, float amount) { Velk::setControllerValue(state(0, name), amount); }
  void mode(int index) { Velk::setSelectedEntry(state(0, "ControlMode"), index); }
  void playing(bool on) { listener->playStateChanged(0, on); }
  void platter(float value) { Velk::setControllerValue(state(0, "ExternalPlatterSpeed"), value); }
  /// The deck's calls without the play and cue part's own.
  std::vector<std::string> calls() { return deckCalls(0, "setQuantizeTo16th"); }
  Call last(const char* name) { return device->log.last(std::string("deck0.") + name); }
};

TEST(ScratchWheelControl, InCdjTheWheelNudgesWithoutTouchOrAChangeOfMotionMode) {
  WheelDeck deck;
  deck.mode(1);
  EXPECT_EQ(deck.calls(), (std::vector<std::string>{"deck0.setMotionMode 1"}));
  deck.device->log.clear();
  deck.set(0, "ExternalScratchWheelTouch", true);
  EXPECT_TRUE(deck.calls().empty()) << "a touch does nothing in CDJ";
  deck.move("ExternalScratchWheelMove", 1.0f);
  ASSERT_EQ(deck.calls().size(), 1u);
  EXPECT_EQ(deck.last("scratchMove").name, "scratchMove");
  EXPECT_NEAR(deck.last("scratchMove").args.at(0), kNudgeOfOne, 1e-9);
  EXPECT_EQ(deck.device->log.count("device.beginTouch"), 0);
}

TEST(ScratchWheelControl, InVinylASlowScratchReleasedOnAPlayingDeckRampsBackToPlaySpeed) {
  WheelDeck deck;
  deck.playing(true);
  deck.set(0, "ExternalScratchWheelTouch", true);
  EXPECT_EQ(deck.calls(), (std::vector<std::string>{"deck0.setMotionMode 0", "deck0.setScratchEnabled 1"}));
  EXPECT_EQ(deck.device->log.count("device.beginTouch"), 1);
  deck.move("ExternalScratchWheelMove", 0.05f);  // slower than play speed
  EXPECT_LT(deck.last("scratchMove").args.at(0), 1.0);
  deck.device->log.clear();
  deck.set(0, "ExternalScratchWheelTouch", false);
  const Call ramp = deck.last("setWheelMotion");
  ASSERT_EQ(ramp.args.size(), 3u);
  EXPECT_EQ(ramp.args[0], 1.0);
  EXPECT_NEAR(ramp.args[1], 60.0, 1e-3) << "60 ms at sensitivity 5";
  EXPECT_NEAR(ramp.args[2], 60.0, 1e-3);
  EXPECT_EQ(deck.last("scratchMove").args.at(0), 0.0);

  deck.device->log.clear();
  advanceEngineTime(*deck.timer, 0.07);  // the ramp is over
  EXPECT_EQ(deck.last("setWheelMotion").line(), "deck0.setWheelMotion 0 0 0");
  EXPECT_EQ(deck.last("setMotionMode").line(), "deck0.setMotionMode 0");
  EXPECT_GE(deck.device->log.count("device.endTouch"), 1);
}

TEST(ScratchWheelControl, ATouchedWheelThatStopsMovingStopsTheRecordAfter50Ms) {
  WheelDeck deck;
  deck.playing(true);
  deck.set(0, "ExternalScratchWheelTouch", true);
  deck.move("ExternalScratchWheelMove", 0.5f);
  deck.device->log.clear();
  advanceEngineTime(*deck.timer, 0.04);
  EXPECT_TRUE(deck.calls().empty()) << "still within the stopped-moving time";
  advanceEngineTime(*deck.timer, 0.011);
  EXPECT_EQ(deck.calls(), (std::vector<std::string>{"deck0.scratchMove 0"}));
}

TEST(ScratchWheelControl, ThePlatterDrivesTheDecksSpeedWithinItsToleranceBand) {
  // The platter value, the "PlatterSpeedTolerance" entry and the wheel speed the deck gets last.
  const struct {
    float value;
    int tolerance;
    double speed;
  } cases[] = {{0.75f, 0, 1.0},  {0.752f, 0, 0.5 / 0.248 - 1.0}, {0.752f, 1, 1.0}, {0.752f, 2, 1.0},
               {0.752f, 3, 1.0}, {0.76f, 1, 0.5 / 0.24 - 1.0}};
  for (const auto& c : cases) {
    WheelDeck deck(c.tolerance);
    deck.playing(true);
    deck.set(0, "ExternalPlatterControlled", true);
    advanceEngineTime(*deck.timer, 1.2);  // past the settling time, and the first sample is only noted
    deck.platter(0.74f);
    deck.device->log.clear();
    deck.platter(c.value);
    const Call speed = deck.last("setWheelSpeed");
    ASSERT_EQ(speed.args.size(), 2u) << c.value << " " << c.tolerance;
    EXPECT_EQ(speed.args[0], 1.0) << "the platter is the deck's speed source";
    EXPECT_NEAR(speed.args[1], c.speed, 1e-6) << c.value << " " << c.tolerance;
    EXPECT_EQ(deck.device->log.count("deck0.scratchMove"), 0);
  }
}

TEST(ScratchWheelControl, APlatterThatFallsSilentStopsTheDeckAsIfHeld) {
  WheelDeck deck;
  deck.playing(true);
  deck.set(0, "ExternalPlatterControlled", true);
  advanceEngineTime(*deck.timer, 1.2);
  deck.platter(0.74f);
  deck.platter(0.75f);
  deck.device->log.clear();
  advanceEngineTime(*deck.timer, 0.05);
  EXPECT_TRUE(deck.calls().empty()) << "the next sample is not late yet";
  advanceEngineTime(*deck.timer, 0.06);
  EXPECT_EQ(deck.calls(),
            (std::vector<std::string>{"deck0.setWheelSpeed 0 1", "deck0.setPlatterRunning 1", "deck0.setMotionMode 0",
                                      "deck0.setScratchEnabled 1", "deck0.scratchMove 0"}));
}

TEST(ScratchWheelControl, ModesCoupleWithPlatterControlAndTouch) {
  WheelDeck deck;
  deck.set(0, "ExternalPlatterControlled", true);
  deck.mode(1);  // "CDJ"
  EXPECT_FALSE(deck.on(0, "ExternalPlatterControlled"));
  EXPECT_FALSE(deck.on(0, "TouchEnable"));
  deck.set(0, "ExternalPlatterControlled", true);
  EXPECT_EQ(deck.text(0, "ControlMode"), "Vinyl");
  EXPECT_TRUE(deck.on(0, "ExternalPlatterControlled")) << "Vinyl keeps platter control";
  EXPECT_TRUE(deck.on(0, "TouchEnable"));

  WheelDeck touch;
  touch.mode(2);  // "Hybrid"
  EXPECT_FALSE(touch.on(0, "TouchEnable"));
  touch.set(0, "TouchEnable", true);
  EXPECT_EQ(touch.text(0, "ControlMode"), "Vinyl");
  touch.set(0, "TouchEnable", false);
  EXPECT_EQ(touch.text(0, "ControlMode"), "Hybrid") << "the previous mode comes back";
}

TEST(ScratchWheelControl, AStoredControlModeSurvivesARestart) {
  QTemporaryDir folder;
  const QString file = folder.filePath("VelkEngineState.xml");
  {
    WheelDeck first;
    first.mode(2);
    first.set(0, "ExternalScratchWheelTouch", true);
    ASSERT_TRUE(StateSerializer(first.map.map.get()).write(file, "/Engine/"));
  }
  WheelDeck restarted(0, file);
  EXPECT_EQ(restarted.text(0, "ControlMode"), "Hybrid");
  EXPECT_FALSE(restarted.on(0, "ExternalScratchWheelTouch")) << "a touch is never kept";
}

// Pipe 3 hands the mouse's moves over as floats, and controllers their wheel moves: a move that is
// not a finite number reaches no deck, and a huge one reaches it limited (a beat-grid shift far
// inside the int range of frames).
TEST(ScratchWheelControl, MovesThatAreNotFiniteOrHugeReachTheDeckFiniteAndBounded) {
  const float inf = std::numeric_limits<float>::infinity();
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 3e38f, -3e38f, 2.2e9f};
  for (int mode : {0, 1})  // Vinyl (the mouse held), CDJ
    for (const char* move :
         {"MouseScratchOrNudge", "MousePhaseMove", "ExternalScratchWheelMove", "ExternalScratchWheelPhaseMove"})
      for (float value : bad) {
        const std::string label = std::string(move) + " " + std::to_string(value) + " in mode " + std::to_string(mode);
        WheelDeck deck;
        deck.mode(mode);
        deck.set(0, "MouseScratchTouch", true);
        deck.set(0, "ExternalScratchWheelTouch", true);
        deck.device->log.clear();
        deck.move(move, value);
        for (const Call& call : deck.device->log.calls())
          for (double arg : call.args) {
            EXPECT_TRUE(std::isfinite(arg)) << label << ": " << call.line();
            if (call.name == "shiftBeatGrid") {
              EXPECT_LE(std::fabs(arg), 16777216.0) << label << ": " << call.line();
            }
          }
        // A good move afterwards is the deck's as before.
        deck.device->log.clear();
        deck.move(move, 0.5f);
        EXPECT_FALSE(deck.device->log.calls().empty()) << label;
      }
}

}  // namespace
