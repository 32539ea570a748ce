// Cues, loops, the loop-aware bar phase and the grid edits of a deck source on the click track, at
// an exact 120 BPM grid from frame 0 (beat 22050 frames, quarter beat 5512, bar 88200).
#include "DeckSourceRig.h"
#include "fakes/WarningCapture.h"

#include <functional>
#include <string>

namespace {

using DeckSourceCues = DeckSourceRig;

constexpr int32_t kBar = 4 * 22050;

TEST_F(DeckSourceCues, SnappingRoundsToTheNearestQuarterBeatOfTheBar) {
  DeckSource& source = clickDeck();
  const int32_t point = kBar + 10 * kQuarter;  // a quarter point of the second bar
  struct Case {
    int32_t past;
    int32_t snapped;
  } cases[] = {{0, point}, {2755, point}, {2756, point + kQuarter}, {-2756, point}, {-2757, point - kQuarter}};
  for (const Case& c : cases) {
    moveTo(source, point + c.past);
    EXPECT_EQ(source.setQuickCue(0, true), c.snapped) << c.past;
    source.setMainCueSnapped();
    EXPECT_EQ(source.getMainCue(), c.snapped) << c.past;
  }
  EXPECT_EQ(source.getBarStartPosition(), kBar);
  EXPECT_EQ(source.getNextBarPosition(), 2 * kBar);
}

TEST_F(DeckSourceCues, QuickCuesStayInsideTheTrack) {
  DeckSource& source = clickDeck();
  const int32_t length = source.getTotalLength();
  moveTo(source, length);
  EXPECT_EQ(source.setQuickCue(2, false), length - 1);
  source.setQuickCueAt(3, length + 500);
  EXPECT_EQ(source.getQuickCue(3), length - 1);
  EXPECT_EQ(observer.matching("quickCueChanged 1 3"),
            QStringList{QStringLiteral("quickCueChanged 1 3 %1 1").arg(length - 1)});
  // An index outside the five cues is refused.
  EXPECT_EQ(source.setQuickCue(5, false), -1);
  source.setQuickCueAt(-1, 100);
  source.jumpToQuickCue(7);
}

TEST_F(DeckSourceCues, LoopOutAtThePositionIsAWholeNumberOfQuarterBeats) {
  DeckSource& source = clickDeck();
  const int32_t in = kBar;
  struct Case {
    double quarters;  // position after loop in
    int32_t length;
    bool jumpsBack;
  } cases[] = {{1.4, kQuarter, true}, {1.5, 2 * kQuarter, false}, {0.3, kQuarter, false}, {3.6, 4 * kQuarter, false}};
  for (const Case& c : cases) {
    source.setLoopActive(false, false);
    source.setLoopPoints(in, source.getTotalLength(), false);
    const int32_t position = in + static_cast<int32_t>(c.quarters * kQuarter);
    moveTo(source, position);
    source.setLoopOutAtPosition();
    settle(source);
    EXPECT_EQ(source.getLoopOut() - source.getLoopIn(), c.length) << c.quarters;
    EXPECT_TRUE(source.isLoopActive());
    EXPECT_EQ(source.getPosition(), c.jumpsBack ? position - c.length : position) << c.quarters;
  }
}

TEST_F(DeckSourceCues, SnappedLoopOutPicksTheNearerPowerOfTwoQuarters) {
  DeckSource& source = clickDeck();
  const int32_t in = kBar;
  struct Case {
    int quarters;
    int length;
  } cases[] = {{5, 4}, {6, 8}, {3, 4}, {1, 1}, {11, 8}, {12, 16}};
  for (const Case& c : cases) {
    source.setLoopActive(false, false);
    source.setLoopPoints(in, source.getTotalLength(), false);
    moveTo(source, in + c.quarters * kQuarter);
    source.setLoopOutSnapped();
    settle(source);
    EXPECT_EQ(source.getLoopLength(), c.length * kQuarter) << c.quarters;
    EXPECT_TRUE(source.isLoopActive());
  }
}

TEST_F(DeckSourceCues, SwitchingALoopOnJumpsOnlyFromWellBeforeOrAfterIt) {
  DeckSource& source = clickDeck();
  const int32_t in = 2 * kBar;
  struct Case {
    int32_t position;
    bool jumps;
  } cases[] = {{in - kBeat / 5, false}, {in - kBeat / 3, true}, {in + kBeat, false}, {in + 3 * kBeat, true}};
  for (const Case& c : cases) {
    source.setLoopActive(false, false);
    source.setLoopPoints(in, in + 2 * kBeat, false);
    moveTo(source, c.position);
    source.setLoopActive(true, true);
    settle(source);
    EXPECT_EQ(source.getPosition(), c.jumps ? in : c.position) << c.position;
  }
}

TEST_F(DeckSourceCues, BeatLoopsCountBeatsFromTheBeatAndKeepATail) {
  DeckSource& source = clickDeck();
  moveTo(source, kBar + 1000);
  source.setBeatLoop(4, false, false);
  settle(source);
  EXPECT_EQ(source.getLoopIn(), kBar + 1000);
  EXPECT_EQ(source.getLoopLength(), 4 * kBeat + 10);
  EXPECT_EQ(source.lastBeatLoopLength(), 4 * kBeat + 10);

  source.setBeatLoop(0.001, false, false);
  EXPECT_EQ(source.getLoopLength(), kBeat / 256);
  EXPECT_DOUBLE_EQ(source.lastBeatLoopBeats(), 1.0 / 256.0);

  source.setBeatLoop(0.5, false, true);  // snapped: from the quarter point at the bar start
  EXPECT_EQ(source.getLoopIn(), kBar);
  EXPECT_EQ(source.getLoopLength(), kBeat / 2 + 10);
}

TEST_F(DeckSourceCues, ABeatLoopAtTheTrackEndCannotGrow) {
  DeckSource& source = clickDeck();
  const int32_t length = source.getTotalLength();
  moveTo(source, length - 3 * kBeat);
  source.setBeatLoop(4, false, false);
  settle(source);
  ASSERT_EQ(source.getLoopOut(), length);
  observer.clear();
  source.setBeatLoop(8, true, false);
  EXPECT_EQ(observer.lines(), QStringList{"loopChanged 1"});
  EXPECT_EQ(source.getLoopOut(), length);
  EXPECT_DOUBLE_EQ(source.lastBeatLoopBeats(), 4.0);
}

TEST_F(DeckSourceCues, AQuickCueJumpTakesTheLoopAlongOnlyFromOutsideIt) {
  DeckSource& source = clickDeck();
  moveTo(source, kBar);
  source.setBeatLoop(2, false, false);
  source.setQuickCueAt(0, kBar + kBeat);                  // inside
  source.setQuickCueAt(1, 10 * kBar + 3 * kQuarter + 7);  // outside, 7 frames past a quarter point
  settle(source);
  ASSERT_TRUE(source.isLoopActive());

  source.jumpToQuickCue(0);
  settle(source);
  EXPECT_EQ(source.getPosition(), kBar + kBeat);
  EXPECT_EQ(source.getLoopIn(), kBar);

  source.jumpToQuickCue(1);
  settle(source);
  EXPECT_EQ(source.getLoopIn(), 10 * kBar + 3 * kQuarter);
  EXPECT_EQ(source.getLoopLength(), 2 * kBeat + 10);
  EXPECT_DOUBLE_EQ(source.lastBeatLoopBeats(), 2.0);
  EXPECT_TRUE(source.isLoopActive());
}

TEST_F(DeckSourceCues, ALoopAwareBarPhaseRunsOnAcrossTheLoopsJumps) {
  DeckSource& source = clickDeck();
  moveTo(source, 2 * kBar);
  source.setBeatLoop(2, false, false);  // two beats from a bar start
  source.play();
  // Three passes through the loop, the phase read after every block as the signal path does.
  std::vector<double> aware, plain;
  std::vector<int32_t> positions;
  for (int block = 0; block < 3 * (2 * kBeat + 10) / kBlock; ++block) {
    render(source, kBlock);
    positions.push_back(source.getPosition());
    aware.push_back(source.getBarPhase(true, nullptr));
    plain.push_back(source.getBarPhase(false, nullptr));
  }
  int pass = 0;
  for (size_t i = 0; i < positions.size(); ++i) {
    if (i > 0 && positions[i] < positions[i - 1])
      ++pass;
    // Within [0, 0.5] on even passes and [0.5, 1] on odd ones, modulo 1.
    const double lo = pass % 2 == 0 ? 0.0 : 0.5;
    EXPECT_LE(std::fmod(aware[i] - lo + 1.0 + 1e-3, 1.0), 0.5 + 2e-3) << i << " pass " << pass;
    EXPECT_LE(plain[i], 0.5 + 1e-3) << i;
  }
  EXPECT_EQ(pass, 2);
}

// Beat loops shorter than a beat, down to loops shorter than a block, run the bar on by their
// length in beats at every pass, however many passes a block holds and whoever else reads the
// phase: a synced deck stays on the beat the looping master plays.
TEST_F(DeckSourceCues, ALoopAwareBarPhaseCountsEveryPassOfAShortLoop) {
  for (double beats : {0.25, 1.0 / 32.0}) {
    DeckSource& source = clickDeck();
    moveTo(source, 2 * kBar + kBeat);
    source.setBeatLoop(beats, false, false);
    settle(source, 0);
    const int32_t in = source.getLoopIn();
    const int64_t length = source.getLoopLength();  // the beats and the loop's few extra frames
    const double nominal = beats * kBeat;
    source.play();
    int64_t played = 0;
    for (int block = 0; block < 40; ++block) {
      render(source, kBlock);
      played += kBlock;
      // A reader of the plain phase in between, as the engine thread's reports are.
      source.getBarPhase(false, nullptr);
      const int64_t passes = played / length;
      const double expected =
          std::fmod(double(in - 2 * kBar) + double(played % length) + passes * nominal, kBar) / kBar;
      const double phase = source.getBarPhase(true, nullptr);
      EXPECT_NEAR(std::remainder(phase - expected, 1.0), 0.0, 1e-4) << beats << " beats, block " << block;
    }
  }
}

TEST_F(DeckSourceCues, LoopsShorterThanTheBarPhasesStepAreReportedAndHaveNoLoopAwarePhase) {
  DeckSource& source = clickDeck();
  moveTo(source, 2 * kBar + kBeat);
  source.setBeatLoop(1.0 / 128.0, false, false);
  bool shortLoop = false;
  EXPECT_NEAR(source.getBarPhase(true, &shortLoop), 0.25, 1e-9);
  EXPECT_TRUE(shortLoop);
  source.setBeatLoop(0.25, false, false);
  shortLoop = false;
  source.getBarPhase(true, &shortLoop);
  EXPECT_FALSE(shortLoop) << "a quarter beat keeps its phase running";
}

TEST_F(DeckSourceCues, ShiftingTheGridWrapsTheFirstBarIntoOneBar) {
  DeckSource& source = clickDeck();
  const int32_t length = source.getTotalLength();  // 30 bars
  struct Case {
    int32_t shift;
    int32_t barStart;  // of the bar around frame kBar + 2000
  } cases[] = {{1000, kBar + 1000}, {-3000, kBar - 2000}, {kBar + 5, kBar - 2000 + 5}, {length + 1000000, kBar}};
  for (const Case& c : cases) {
    source.shiftBeatGrid(c.shift);
    moveTo(source, kBar + 2000);
    EXPECT_EQ(source.getBarStartPosition(), c.barStart) << c.shift;
  }
}

TEST_F(DeckSourceCues, ADownbeatHereMakesABarStartAtThePosition) {
  DeckSource& source = clickDeck();
  moveTo(source, 3 * kBar + kBeat + 300);
  observer.clear();
  source.jumpBackFourBeats(true, 0.0);
  settle(source);
  EXPECT_EQ(source.getBarStartPosition(), 3 * kBar + kBeat + 300);
  EXPECT_EQ(observer.count("beatGridChanged 1"), 1);
  source.jumpBackFourBeats(false, 0.0);
  EXPECT_EQ(observer.count("beatGridChanged 1"), 1);
}

TEST_F(DeckSourceCues, ClearingTheCuesResetsThemAndTheLoop) {
  DeckSource& source = clickDeck();
  for (int i = 0; i < 5; ++i)
    source.setQuickCueAt(i, 1000 * (i + 1));
  moveTo(source, 5000);
  source.setMainCue();
  source.setLoopPoints(kBar, 2 * kBar, false);
  observer.clear();
  source.clearCuePoints(true);
  EXPECT_EQ(observer.count("quickCueChanged 1"), 5);
  EXPECT_EQ(observer.count("cuePointChanged"), 0);
  EXPECT_EQ(source.getMainCue(), 5000);
  source.clearCuePoints(false);
  EXPECT_EQ(source.getQuickCue(4), -1);
  EXPECT_EQ(source.getMainCue(), 0);
  EXPECT_EQ(source.getLoopIn(), 0);
  EXPECT_EQ(source.getLoopOut(), 0);
  EXPECT_EQ(observer.matching("cuePointChanged"), QStringList{"cuePointChanged 1 0 1"});
}

TEST_F(DeckSourceCues, BeatsTooShortToStepEndTheQuarterSteps) {
  DeckSource& source = clickDeck();
  source.setBpmOverride(900000.0);  // a beat of 2.94 frames: a quarter beat of no frames
  settle(source);
  ASSERT_LT(source.getCurrentBeatLength(nullptr), 4.0);
  source.setLoopPoints(kBar, source.getTotalLength(), false);
  moveTo(source, kBar + 5000);
  source.setLoopOutSnapped();  // falls back to the loop end at the position
  settle(source);
  EXPECT_TRUE(source.isLoopActive());
  EXPECT_LE(source.getLoopLength(), 4);

  // A quick cue outside the active loop: the loop moves to the cue without quarter steps.
  source.setLoopPoints(kBar, kBar + 1000, false);
  const int32_t length = source.getTotalLength();
  source.setQuickCueAt(0, length - 300);
  settle(source);
  source.jumpToQuickCue(0);
  settle(source);
  EXPECT_EQ(source.getLoopIn(), length - 300);
  EXPECT_EQ(source.getLoopLength(), 250);  // 1000 halved until it fits before the end
  EXPECT_EQ(source.getPosition(), length - 300);
}

TEST_F(DeckSourceCues, AnExtremeBeatGridKeepsCuesAndLoopsInsideTheTrack) {
  // Beats far longer than the 32-bit frame range, and beats of a single frame.
  for (double bpm : {1e-6, 1e-12, 3e6}) {
    DeckSource& source = clickDeck();
    source.setBpmOverride(bpm);
    settle(source);
    const int32_t length = source.getTotalLength();
    const int32_t position = kBar + 5000;
    moveTo(source, position);
    const std::string name = "bpm " + std::to_string(bpm);
    EXPECT_LE(source.getBarStartPosition(), position) << name;
    EXPECT_GE(source.getNextBarPosition(), position) << name;
    const int32_t cue = source.setQuickCue(0, true);
    EXPECT_GE(cue, 0) << name;
    EXPECT_LT(cue, length) << name;
    source.setMainCueSnapped();
    EXPECT_GE(source.getMainCue(), 0) << name;
    const double phase = source.getBarPhase(false, nullptr);
    EXPECT_TRUE(phase >= 0.0 && phase <= 1.0) << name << ": " << phase;

    const std::function<void()> edits[] = {
        [&] { source.setBeatLoop(4.0, 0, true); },
        [&] { source.setBeatLoop(0.5, 0, false); },
        [&] { source.setBeatLoop(8.0, 1, true); },
        [&] {
          source.setLoopPoints(kBar, length, false);
          moveTo(source, position);
          source.setLoopOutAtPosition();
        },
        [&] {
          source.setLoopPoints(kBar, length, false);
          moveTo(source, position);
          source.setLoopOutSnapped();
        },
        [&] { source.scaleLoop(2.0, 0, 1); },
        [&] {
          source.setQuickCueAt(1, length - 300);
          source.jumpToQuickCue(1);
        },
    };
    int edit = 0;
    for (const auto& apply : edits) {
      source.setLoopActive(false, false);
      moveTo(source, position);
      apply();
      settle(source);
      EXPECT_GE(source.getLoopIn(), 0) << name << " edit " << edit;
      EXPECT_LE(source.getLoopOut(), length) << name << " edit " << edit;
      EXPECT_GE(source.getPosition(), -44100) << name << " edit " << edit;
      EXPECT_LE(source.getPosition(), length) << name << " edit " << edit;
      ++edit;
    }
    source.shiftBeatGrid(1000);
    source.jumpBackFourBeats(true, 0.0);
    settle(source);
    EXPECT_GE(source.getPosition(), -44100) << name;
  }
}

TEST_F(DeckSourceCues, AQuickCueRestoredAtTheEndEndsTheLoopHalving) {
  // The analysis file of a longer track that stood under the same name keeps a cue at the end of
  // this one (one past it is dropped when read).
  const QString track = clickTrack("t.wav");
  {
    DeckSource& longer = make(1);
    loadNow(longer, track);
    longer.setQuickCueAt(0, 20 * 44100);
    sources.clear();
  }
  ASSERT_TRUE(ClickTrack::write(file("t.wav"), ClickTrack::beatsOf(20.0, 120.0)));
  DeckSource& source = make(1);
  loadNow(source, track);
  const int32_t length = source.getTotalLength();
  ASSERT_EQ(length, 20 * 44100);
  ASSERT_EQ(source.getQuickCue(0), length);

  source.setLoopPoints(1000, 1500, false);  // shorter than an eighth of a beat
  source.setLoopActive(true, false);
  settle(source);
  WarningCapture capture;
  source.jumpToQuickCue(0);
  settle(source);
  EXPECT_EQ(source.getPosition(), length);
  EXPECT_EQ(source.getLoopIn(), length);
  EXPECT_EQ(source.getLoopOut(), length);
  EXPECT_EQ(capture.warnings().filter("cue < length").size(), 1);  // the failed check is logged
}

}  // namespace
