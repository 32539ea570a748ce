// The signal path's deck operations with a real Device and four real paths: quick cues and cue
// clearing shared with the decks that play the same file, the matched speed, phase offsets by sync
// mode, jumps, and the clock mode's bar phase and tempo.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/signalpath/SignalPath.h"
#include "tests/engine/signalpath/SignalPathRig.h"

namespace {

/// The source of each deck: the newest source made for it.
std::shared_ptr<FakeTimeStretchableAudioSource> sourceOf(FourPaths& rig, int deck) {
  return rig.parts->newest(deck);
}

// Joins the first count arguments of every matching call into one flat list, so that a single
// comparison checks the values, the order and the number of calls. Calls with fewer arguments give
// what they have.
std::vector<double> callsFor(const CallLog& log, const char* id, int count) {
  std::vector<double> args;
  for (const Call& call : log.calls())
    if (call.id() == id)
      args.insert(args.end(), call.args.begin(), call.args.begin() + std::min<size_t>(count, call.args.size()));
  return args;
}

TEST(SignalPathDeck, AQuickCueReachesTheDecksWithTheSamePathButNotOneDifferingInCase) {
  FourPaths rig;
  rig.path(0).load(QStringLiteral("/music/Track.wav"), 1);
  rig.path(1).load(QStringLiteral("/music/Track.wav"), 1);
  rig.path(2).load(QStringLiteral("/music/track.wav"), 1);
  // Set only after the loads, because sourceOf() returns the newest source made for the deck.
  sourceOf(rig, 0)->position = 777;
  rig.log.clear();
  rig.path(0).setQuickCue(4, false);
  // A second deck reached would make the list {4, 777, 4, 777}. The deck that sets the cue does
  // not appear under this call either.
  EXPECT_EQ(callsFor(rig.log, "source.setQuickCueAt", 2), (std::vector<double>{4, 777})) << "deck 1 only";

  rig.log.clear();
  rig.path(0).setQuickCue(5, false);
  EXPECT_EQ(rig.log.count("source.setQuickCue"), 0) << "index outside the five quick cues";
}

TEST(SignalPathDeck, ClearingCuesKeepsTheOtherDecksMainCue) {
  FourPaths rig;
  rig.path(0).load(QStringLiteral("/music/Same.wav"), 1);
  rig.path(3).load(QStringLiteral("/music/Same.wav"), 1);
  rig.log.clear();
  rig.path(0).clearCuePoints(false);
  // The argument tells a source whether to keep its main cue: 0 for the deck that was asked, then
  // 1 for the other one. The two decks without the file get no call.
  EXPECT_EQ(callsFor(rig.log, "source.clearCuePoints", 1), (std::vector<double>{0, 1}))
      << "this deck's main cue goes, the other deck keeps its main cue";
}

TEST(SignalPathDeck, MatchingTheBpmScalesTheSpeedOnlyBetweenTwoKnownTempi) {
  struct Case {
    double trackBpm, bpmAtPosition, speed;
  };
  // 126 / 128 = 0.984375. A tempo of -1 stands for unknown, and if either one is unknown the
  // requested speed of 1.0 goes through unscaled.
  for (const Case& c : {Case{126.0, 128.0, 0.984375}, Case{126.0, -1.0, 1.0}, Case{-1.0, 128.0, 1.0}}) {
    OnePath rig;
    rig.source()->bpm = c.trackBpm;
    rig.source()->currentBpm = c.bpmAtPosition;
    rig.path->setSpeed(1.0, true, 0);
    EXPECT_DOUBLE_EQ(rig.log.last("source.setSpeed").args[0], c.speed) << c.trackBpm << " / " << c.bpmAtPosition;
  }
}

TEST(SignalPathDeck, SyncingWithoutAUsableBeatLeavesTheDeckUnchanged) {
  for (double beat : {0.1, -5.0, std::nan(""), 0.0}) {
    OnePath rig;
    rig.source()->beatLength = beat;
    rig.source()->bpm = 120.0;
    rig.source()->currentBpm = 120.0;
    rig.log.clear();
    // Forced, so that a refusal comes from the beat length and not from the track being
    // unanalysed. The same call with a whole beat of 22050 frames, further down, gives 126 / 120 =
    // 1.05.
    rig.path->syncToMaster(126.0, 0.25, 0, false, true, false);
    EXPECT_EQ(rig.log.count("source.setSpeed"), 0) << beat;
    EXPECT_EQ(rig.log.count("source.alignPosition"), 0) << beat;
  }
  OnePath rig;
  rig.source()->beatLength = 22050.0;
  rig.source()->bpm = 120.0;
  rig.source()->currentBpm = 120.0;
  rig.path->syncToMaster(126.0, 0.25, 0, false, true, false);
  EXPECT_DOUBLE_EQ(rig.log.last("source.setSpeed").args[0], 1.05) << "a whole beat syncs";
}

TEST(SignalPathDeck, SyncToMasterMatchesTheTempoAndAlignsTheBarUnlessToldOtherwise) {
  struct Case {
    const char* what;
    int position;
    double masterPhase;
    int mode;
    bool keepPhase, force, analysed;
    int aligned;  // -1: the position stays
    bool tempo;
    // Rows that leave this out are one-off syncs, which have no dead band and correct even a
    // single frame.
    bool periodic = false;
  };
  // Beat 22050 frames, bar 88200, the bar starting at 0; at the master's 126 BPM a frame is
  // 0.0216 ms of phase, so the 0.25 ms dead band holds 11 frames.
  const Case cases[] = {
      {"a half-bar tie goes to the later bar", 44100, 0.0, 0, false, false, true, 88200, true},
      {"mode 1 turns a fraction of +0.5 into -0.5", 77175, 0.0, 1, false, false, true, 66150, true},
      {"no master phase: tempo only", 44100, -0.25, 0, false, false, true, -1, true},
      {"a deck already in phase is not moved", 66150, 0.75, 0, false, false, true, -1, true},
      {"mode 2 never moves", 44100, 0.0, 2, false, false, true, -1, true},
      {"keepPhase never moves", 44100, 0.0, 0, true, false, true, -1, true},
      {"an unanalysed track stays", 44100, 0.0, 0, false, false, false, -1, false},
      {"unless forced", 44100, 0.0, 0, false, true, false, 88200, true},
      {"a nearest target before the start moves on a bar", 4410, 0.9, 0, false, false, true, 79380, true},
      {"a periodic re-alignment leaves 10 frames", 44110, 0.5, 0, false, false, true, -1, true, true},
      {"and 10 frames the other way", 44090, 0.5, 0, false, false, true, -1, true, true},
      {"but moves 12", 44112, 0.5, 0, false, false, true, 44100, true, true},
      {"and a beat's 12 in mode 1", 22038, 0.25, 1, false, false, true, 22050, true, true},
      {"an exact one moves 1", 44101, 0.5, 0, false, false, true, 44100, true, false},
  };
  for (const Case& c : cases) {
    OnePath rig;
    rig.source()->beatLength = 22050.0;
    rig.source()->bpm = 120.0;
    rig.source()->currentBpm = 120.0;
    rig.source()->fullyDecoded = c.analysed;
    rig.source()->position = c.position;
    rig.source()->barStart = 0;
    rig.log.clear();
    rig.path->syncToMaster(126.0, c.masterPhase, c.mode, c.keepPhase, c.force, c.periodic);
    if (c.aligned < 0)
      EXPECT_EQ(rig.log.count("source.alignPosition"), 0) << c.what;
    else
      EXPECT_EQ(rig.log.last("source.alignPosition").args.at(0), c.aligned) << c.what;
    // Tempo and position are decided separately: a deck that is not moved still gets its speed
    // once, except for the unanalysed track, which gets neither.
    EXPECT_EQ(rig.log.count("source.setSpeed"), c.tempo ? 1 : 0) << c.what;
  }
}

TEST(SignalPathDeck, FollowingTheMasterTempoSendsNothingAtItsTarget) {
  OnePath rig;
  rig.source()->beatLength = 22050.0;
  rig.source()->bpm = 120.0;
  rig.source()->currentBpm = 120.0;
  rig.source()->fullyDecoded = true;
  rig.log.clear();
  // 120 / 120 asks for speed 1.0, which the deck already has, so no call may go out. The 126 below
  // asks for 1.05.
  rig.path->followMasterTempo(120.0);
  EXPECT_EQ(rig.log.count("source.setSpeed"), 0);
  rig.path->followMasterTempo(126.0);
  EXPECT_DOUBLE_EQ(rig.log.last("source.setSpeed").args.at(0), 1.05);
}

TEST(SignalPathDeck, TheTempoReportCarriesTheTracksBpmWithTheUsersCorrection) {
  struct Case {
    const char* what;
    double detected, bpm, reported;
  } cases[] = {{"as detected", 120.0, 120.0, 120.0}, {"corrected", 120.0, 126.5, 126.5}};
  for (const Case& c : cases) {
    OnePath rig;
    rig.source()->detectedBpm = c.detected;
    rig.source()->bpm = c.bpm;
    rig.path->notifyPositionAndTempo();
    EXPECT_EQ(rig.source()->reportedTrackBpm.load(), c.reported) << c.what;
  }
}

TEST(SignalPathDeck, AShortLoopAroundThePositionGivesItsLengthWithinTheModesLimit) {
  OnePath rig;
  rig.source()->beatLength = 22050.0;
  rig.source()->loopActive = true;
  rig.source()->loopIn = 10000;
  rig.source()->loopOut = 10000 + 3 * 22050;
  rig.source()->position = 20000;
  // The loop is 66150 frames: under mode 0's limit of a bar, 88200, but over mode 1's limit of a
  // beat, 22050. A result of -1 means there is no loop to go by.
  EXPECT_EQ(rig.path->getActiveLoopLength(0, false), 3 * 22050) << "within a bar";
  EXPECT_EQ(rig.path->getActiveLoopLength(1, false), -1) << "longer than a beat";
  rig.source()->position = 5000;
  EXPECT_EQ(rig.path->getActiveLoopLength(0, false), -1) << "outside the loop";
}

TEST(SignalPathDeck, ASyncTargetPastTheTrackEndIsPulledBackByWholeBars) {
  OnePath rig;
  rig.source()->beatLength = 22050.0;
  rig.source()->bpm = 120.0;
  rig.source()->currentBpm = 120.0;
  rig.source()->length = 441000;
  rig.source()->position = 430000;
  rig.source()->barStart = 428000;
  // The later candidate, 472100, lies past the end: one bar back.
  rig.path->syncToMaster(120.0, 0.5, 0, false, true, false);
  EXPECT_EQ(rig.log.last("source.alignPosition").args[0], 472100.0 - 88200.0);
}

TEST(SignalPathDeck, SpeedIsLeftToTheTimecodeUnderExternalControl) {
  OnePath rig;
  rig.path->setExternalControl(true, false, false);
  // Cleared after the switch to external control, so that only calls made by setSpeed() are
  // counted.
  rig.log.clear();
  rig.path->setSpeed(1.2, false, 0);
  EXPECT_EQ(rig.log.count("source.setSpeed"), 0);
}

TEST(SignalPathDeck, APhaseOffsetMovesThePositionWithTheGridOnlyForASyncedDeckInSyncMode1) {
  struct Case {
    int syncMode;
    bool synced;
    bool shiftGrid;
    int moves;
    int shifts;
  };
  // Without a grid shift the position moves by itself. With one, the grid shifts in each case, and
  // the position goes along only if the deck is synced and the mode is 1.
  const Case cases[] = {{1, true, true, 1, 1}, {0, true, true, 0, 1}, {1, false, true, 0, 1}, {0, false, false, 1, 0}};
  for (const Case& c : cases) {
    OnePath rig;
    rig.device->syncModeValue = c.syncMode;
    rig.path->setSynced(c.synced);
    rig.source()->beatLength = 22050.7;
    rig.source()->position = 100000;
    rig.log.clear();
    rig.path->offsetPhaseForward(c.shiftGrid);
    EXPECT_EQ(rig.log.count("source.setPosition"), c.moves) << c.syncMode << c.synced << c.shiftGrid;
    EXPECT_EQ(rig.log.count("source.shiftBeatGrid"), c.shifts);
    if (c.moves) {
      // 100000 + 22050.7 is cut to 122050, not rounded up.
      EXPECT_EQ(rig.log.last("source.setPosition").args, (std::vector<double>{122050, 1}));
    }
    // These three hold in every row, also where only the grid was shifted and the position stayed.
    EXPECT_TRUE(rig.path->hasPositionJumped());
    EXPECT_EQ(rig.log.count("listener.beatGridChanged"), 1);
    EXPECT_EQ(rig.device->log.count("device.markDeckForResync"), 1);
  }
}

TEST(SignalPathDeck, AJumpToAnUnsetQuickCueStillMarksTheSyncedDecksAndTheJump) {
  OnePath rig;
  // No cue 2 was set, yet the flag goes up, and it stays up until clearChangeFlags() is called.
  rig.path->jumpToQuickCue(2);
  EXPECT_EQ(rig.device->log.count("device.markSyncedDecksForResync"), 1);
  EXPECT_TRUE(rig.path->hasPositionJumped());
  rig.path->clearChangeFlags();
  EXPECT_FALSE(rig.path->hasPositionJumped());
}

TEST(SignalPathDeck, TheClockBarPhaseRunsFromItsStartAndKeepsAPositiveTempo) {
  OnePath rig;
  // The time has to be set before clock mode starts, as the bar phase counts from that moment.
  testClockNow = 1000.0;
  rig.path->setMillisecondClock(&testClock);
  rig.path->setClockMode(true);
  EXPECT_EQ(rig.path->getCurrentBpm(), 120.0);
  EXPECT_TRUE(rig.path->hasClockModeChanged());
  const double barMs = 2000.0;  // four beats at 120 BPM
  struct Case {
    double elapsedMs, phase;
  };
  // With bars of 2000 ms, 500 ms is a quarter and 3.5 bars leave 0.5. Exactly two bars read 1.0,
  // not 0.0. The last case is 500000 whole bars plus half of one, to show that the phase holds up
  // over a long run.
  for (const Case& c : {Case{500.0, 0.25}, Case{3.5 * barMs, 0.5}, Case{2.0 * barMs, 1.0}, Case{1e9 + 1000.0, 0.5}}) {
    testClockNow = 1000.0 + c.elapsedMs;
    EXPECT_NEAR(rig.path->getBarPhase(false, nullptr), c.phase, 1e-9) << c.elapsedMs;
  }
  for (double bad : {0.0, -5.0, std::nan("")}) {
    rig.path->setTempoMultiplier(bad, 0, 0);
    EXPECT_EQ(rig.path->getCurrentBpm(), 120.0) << bad;
  }
  // In clock mode the value is taken as a tempo in BPM. At 60 a bar lasts 4000 ms, so 2000 ms
  // after the unchanged start gives 0.5, where 120 BPM would give a full bar.
  rig.path->setTempoMultiplier(60.0, 0, 0);
  testClockNow = 1000.0 + 2000.0;
  EXPECT_NEAR(rig.path->getBarPhase(false, nullptr), 0.5, 1e-9);
  rig.path->resetTempo();
  EXPECT_EQ(rig.path->getCurrentBpm(), 120.0);
  double bpm = 0.0, frames = 0.0;
  rig.path->getNextBeatInfo(&bpm, &frames);
  // Clock mode has no next beat to report, and both outputs are overwritten with -1.
  EXPECT_EQ(bpm, -1.0);
  EXPECT_EQ(frames, -1.0);
}

TEST(SignalPathDeck, LeavingClockModeKeepsTheSpeedAndRaisesNoChangeFlag) {
  OnePath rig;
  rig.source()->bpm = 126.0;
  rig.source()->currentBpm = 126.0;
  rig.path->setClockMode(true);
  // Entering clock mode raises the change flag, so it is lowered here; otherwise the check after
  // leaving would see the old one.
  rig.path->clearChangeFlags();
  rig.log.clear();
  rig.path->setClockMode(false);
  EXPECT_EQ(rig.log.count("source.setSpeed"), 0);
  EXPECT_FALSE(rig.path->hasClockModeChanged());
  // The listener is still told of the change, although the path's own flag stays down.
  EXPECT_EQ(rig.log.last("listener.clockModeChanged").args, (std::vector<double>{0, 0}));
}

}  // namespace
