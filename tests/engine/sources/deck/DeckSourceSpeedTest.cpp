// The deck source's speed model (key lock, freeze, forced notifications), what the ear gets from it,
// position limits, the end of the track for decks and samplers, the grid nudge and the engine
// thread's position and tempo reports.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "DeckSourceRig.h"
#include "engine/sources/deck/ScratchDeck.h"
#include "support/DominantFrequency.h"

namespace {

// The tests build a DeckSource through the rig, load a track, send speed, position or grid
// requests and render blocks. They then read the source, its scratch deck, the observer's lines or
// the device's log. A setter's effect on the scratch deck shows only after blocks have run, so
// settle or render stands between a request and its check. On ramp tracks the right channel times
// 2^24 gives the track frame being heard, which turns slopes into speeds and single samples into
// places. Position, tempo and late-frame reports for a deck go out through notifyPositionAndTempo,
// mostly after idle has run.
class DeckSourceSpeed : public DeckSourceRig {
protected:
  /// A deck of its own playing track 1.2 times faster, with key lock on or off.
  DeckSource& playingFaster(const QString& track, bool keyLock) {
    DeckSource& source = make(1);
    loadNow(source, track);
    source.setKeyLock(keyLock);
    source.setSpeed(1.2, 0, false, 1);
    source.play();
    return source;
  }
};

/// The first frame from t on (step +1 or -1) where the ramp runs steadily: a jump-based stretch
/// cross-fades two places of the track for a while after each jump, and a blended sample names no
/// single track frame.
int steadyFrame(const std::vector<double>& ramp, int t, int step) {
  // Nine samples, u to u + 8, must rise by equal steps to within 0.01 track frame. The caller
  // therefore has to leave at least eight samples after t, and a steady run must exist in the
  // direction of step, as nothing else ends the search.
  auto steady = [&](int u) {
    const double d = ramp[u + 1] - ramp[u];
    for (int k = 1; k < 8; ++k)
      if (std::fabs(ramp[u + k + 1] - ramp[u + k] - d) * 16777216.0 > 0.01)
        return false;
    // Silence or a held sample also has equal steps, so a flat run is refused here.
    return d > 0.0;
  };
  while (!steady(t))
    t += step;
  return t;
}

// Zero is a freeze only for the deck's normal speed. While applyReferenceSpeed is in force the
// same request is held at 0.01, so the deck keeps creeping and isFrozen stays false.
TEST_F(DeckSourceSpeed, ZeroSpeedFreezesExceptUnderASpeedOverride) {
  DeckSource& source = make(1);
  loadNow(source, rampTrack(10 * 44100));
  source.setSpeed(0.0, 0, false, 1);
  settle(source);
  EXPECT_DOUBLE_EQ(source.getSpeed(), 0.0);
  EXPECT_TRUE(source.scratchDeck().isFrozen());
  source.setSpeed(0.8, 0, false, 1);
  settle(source);
  EXPECT_FALSE(source.scratchDeck().isFrozen());
  EXPECT_DOUBLE_EQ(source.scratchDeck().appliedResampleSpeed(), 0.8);

  source.applyReferenceSpeed();
  settle(source);
  source.setSpeed(0.0, 0, false, 1);
  settle(source);
  EXPECT_DOUBLE_EQ(source.getSpeed(), 0.01);
  EXPECT_FALSE(source.scratchDeck().isFrozen());
  source.restoreNormalSpeed();
}

TEST_F(DeckSourceSpeed, AReferenceSpeedOverrideRunsBackwardsFromWhereTheDeckStands) {
  // Played for a while, or cued and not yet rendered: the reversed ramp starts at the deck's place.
  const QString track = rampTrack(20 * 44100);
  for (bool played : {true, false}) {
    DeckSource& source = make(1);
    loadNow(source, track);
    source.setPosition(10 * 44100, 0);
    source.play();
    if (played)
      render(source, 20 * kBlock);
    // The played deck has moved 20 blocks at normal speed before the override, the cued one not at
    // all; the reversed ramp is measured from this frame in both cases.
    const int32_t from = played ? 10 * 44100 + 20 * kBlock : 10 * 44100;
    source.applyReferenceSpeed();
    std::vector<double> right;
    render(source, 20 * kBlock, nullptr, &right);
    source.restoreNormalSpeed();
    // Measuring 15 blocks in keeps clear of the fade where the direction turns. At reverse speed
    // 1, output frame u should carry track frame from - u, and 100 further output frames should
    // lower it by 100.
    const int u = 15 * kBlock;
    EXPECT_NEAR((right[u + 100] - right[u]) * 16777216.0, -100.0, 1.0) << played;
    EXPECT_NEAR(right[u] * 16777216.0, from - u, 64.0) << played;
  }
}

TEST_F(DeckSourceSpeed, AnUnchangedSpeedNotifiesOnlyWhenForced) {
  DeckSource& source = make(2);
  source.setReferenceSpeed(1.1);
  source.setSpeed(1.25, 3, false, 0);
  source.setSpeed(1.25, 3, false, 0);
  // Two identical calls leave one line, so the second was swallowed. The line carries the deck
  // number, the speed, the second argument of setSpeed and the reference speed.
  EXPECT_EQ(observer.matching("speedChanged"), QStringList{"speedChanged 2 1.25 3 1.1"});
  source.setSpeed(1.25, 4, true, 0);
  EXPECT_EQ(observer.count("speedChanged 2 1.25 4 1.1"), 1);
  // Under external control the timecode reports the speed.
  source.beginExternalControl();
  // Even a forced call is silent under external control, hence the count of two below: the first
  // change and the forced repeat. The speed itself is still stored and reads back as 1.5.
  source.setSpeed(1.5, 0, true, 0);
  source.endExternalControl();
  EXPECT_EQ(observer.count("speedChanged"), 2);
  EXPECT_DOUBLE_EQ(source.getSpeed(), 1.5);
}

// One of the two factors carries the whole speed and the other rests at 1.0, so the track advances
// 1.2 times as fast either way. getSpeed gives 1.2 whichever factor holds it.
TEST_F(DeckSourceSpeed, KeyLockMovesTheSpeedBetweenTempoAndResampling) {
  DeckSource& source = make(1);
  loadNow(source, rampTrack(10 * 44100));
  const ScratchDeck& deck = source.scratchDeck();
  source.setKeyLock(true);
  source.setSpeed(1.2, 0, false, 1);
  settle(source);
  EXPECT_DOUBLE_EQ(deck.appliedTempo(), 1.2);
  EXPECT_DOUBLE_EQ(deck.appliedResampleSpeed(), 1.0);
  // No setSpeed follows the switch: changing key lock alone has to hand the current speed over to
  // the other factor.
  source.setKeyLock(false);
  settle(source);
  EXPECT_DOUBLE_EQ(deck.appliedResampleSpeed(), 1.2);
  EXPECT_DOUBLE_EQ(deck.appliedTempo(), 1.0);
  EXPECT_DOUBLE_EQ(source.getSpeed(), 1.2);
  source.setKeyLock(true);
  settle(source);
  EXPECT_DOUBLE_EQ(deck.appliedTempo(), 1.2);
  EXPECT_DOUBLE_EQ(deck.appliedResampleSpeed(), 1.0);
  EXPECT_DOUBLE_EQ(source.getSpeed(), 1.2);
}

TEST_F(DeckSourceSpeed, KeyLockKeepsThePitchAndBothModesPlayFaster) {
  const QString track = rampTrack(20 * 44100);
  struct Case {
    bool keyLock;
    // Resampling raises the 440 Hz tone with the speed: 440 × 1.2 = 528.
    double hz;
  } cases[] = {{true, 440.0}, {false, 528.0}};
  for (const Case& c : cases) {
    DeckSource& source = playingFaster(track, c.keyLock);
    std::vector<double> left, right;
    // Eleven seconds at 1.2 use 13.2 seconds of the 20-second track, so its end stays out of the
    // measurement.
    render(source, 11 * 44100, &left, &right);
    // The first second is left out as start-up. The 100 frames kept free at the end give
    // steadyFrame the samples it looks ahead to.
    const int from = 44100, to = 11 * 44100 - 100;
    // The median of five stretches: a jump made while the streaming thread was late (a busy
    // machine) is not aligned and may pull one stretch's tone a little.
    std::vector<double> tones;
    for (int k = 0; k < 5; ++k)
      tones.push_back(TestSupport::dominantFrequency(left, from + k * 2 * 44100, from + (k + 1) * 2 * 44100));
    // Only the middle element has to be in place, so index 2 of five is the median without a full
    // sort.
    std::nth_element(tones.begin(), tones.begin() + 2, tones.end());
    EXPECT_NEAR(tones[2], c.hz, 2.0) << c.keyLock;
    const int a = steadyFrame(right, from, 1), b = steadyFrame(right, to, -1);
    // Over some ten seconds the single jumps average out, and the slope between two steady frames
    // is the real playing speed, allowed to be off by 0.5 %, or 0.006.
    EXPECT_NEAR((right[b] - right[a]) * 16777216.0 / (b - a), 1.2, 1.2 * 0.005) << c.keyLock;
  }
}

TEST_F(DeckSourceSpeed, ASpeedThatIsNotANumberIsIgnoredAndTheOutputStaysFinite) {
  const QString track = rampTrack(10 * 44100);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    bool keyLock;
    // Each fault hits a deck already playing at 1.2. Key lock differs between cases so that a bad
    // value meets both the tempo and the resampling path.
    std::function<void(DeckSource&)> fault;
  } cases[] = {
      {"speed NaN", false, [&](DeckSource& s) { s.setSpeed(nan, 0, true, 1); }},
      {"speed inf, key lock", true, [&](DeckSource& s) { s.setSpeed(inf, 0, true, 1); }},
      {"speed -inf", false, [&](DeckSource& s) { s.setSpeed(-inf, 0, false, 0); }},
      {"pitch NaN, key lock", true, [&](DeckSource& s) { s.setPitch(nan); }},
      {"pitch NaN", false, [&](DeckSource& s) { s.setPitch(nan); }},
      {"pitch ratio inf", false, [&](DeckSource& s) { s.setPitchRatio(inf); }},
      {"wheel speed NaN", false, [&](DeckSource& s) { s.setWheelSpeed(0, nan); }},
      {"reference speed NaN", false,
       [&](DeckSource& s) {
         s.setReferenceSpeed(nan);
         s.applyReferenceSpeed();
       }},
  };
  for (const Case& c : cases) {
    DeckSource& source = playingFaster(track, c.keyLock);
    render(source, 8 * kBlock);
    c.fault(source);
    std::vector<double> left, right;
    render(source, 44100, &left, &right);
    // Only the reference speed case starts an override; the call runs for every case so that
    // getSpeed is read in normal playing.
    source.restoreNormalSpeed();
    EXPECT_DOUBLE_EQ(source.getSpeed(), 1.2) << c.name;
    const auto bad = [](double v) { return !std::isfinite(v); };
    EXPECT_EQ(std::count_if(left.begin(), left.end(), bad) + std::count_if(right.begin(), right.end(), bad), 0)
        << c.name;
    // Speed 1.0 would give exactly this many frames, so a greater position shows the deck went on
    // at its faster speed after the fault.
    EXPECT_GT(source.getPosition(), 8 * kBlock + 44100) << c.name;
  }
}

TEST_F(DeckSourceSpeed, ATimecodeUpdateThatIsNotANumberIsDropped) {
  const QString track = rampTrack(10 * 44100);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    // An index into the values array built for each block, in the order of applyExternalControl's
    // first five arguments.
    int value;  // which of position, speed, scale, ratio, elapsed is not a number
  } cases[] = {{"position", 0}, {"speed", 1}, {"scale", 2}, {"ratio", 3}, {"elapsed", 4}};
  for (const Case& c : cases) {
    DeckSource& source = make(1);
    loadNow(source, track);
    source.beginExternalControl();
    source.play();
    std::vector<double> left(kBlock), right(kBlock);
    int bad = 0;
    for (int block = 0; block < 40; ++block) {
      double values[] = {double(block * kBlock), 1.0, 1.0, 1.0, double(kBlock)};
      // One update out of 40 is spoiled. The 20 before it establish the following, and the 19
      // after it show that the deck carries on.
      if (block == 20)
        values[c.value] = nan;
      // This loop calls readBlock directly, so it waits itself until the block's frames are in
      // memory.
      ASSERT_TRUE(waitResident(source, block * kBlock, (block + 1) * kBlock));
      source.applyExternalControl(values[0], values[1], values[2], values[3], values[4], false, false, false);
      source.readBlock(left.data(), right.data(), kBlock);
      for (int i = 0; i < kBlock; ++i)
        bad += !std::isfinite(left[size_t(i)]) || !std::isfinite(right[size_t(i)]);
    }
    EXPECT_EQ(bad, 0) << c.name;
    // Forty blocks at speed 1.0 end at 40 × kBlock; losing one update may cost at most four
    // blocks.
    EXPECT_NEAR(source.getPosition(), 40 * kBlock, 4 * kBlock) << c.name;
    source.endExternalControl();
  }
}

TEST_F(DeckSourceSpeed, JumpsStayBetweenTheMinimumAndTheTrackEnd) {
  DeckSource& source = make(1);
  loadNow(source, rampTrack(10 * 44100));
  const int32_t length = source.getTotalLength();
  // The cases rest on this minimum: -10 lies above it and is kept, while -50000 lies below it and
  // goes to 0, not to -44100. Past the end, length + 5 is cut to length.
  ASSERT_DOUBLE_EQ(source.scratchDeck().getMinPosition(), -44100.0);
  struct Case {
    int32_t frame;
    int32_t position;
  } cases[] = {{-10, -10}, {-50000, 0}, {length + 5, length}, {1234, 1234}};
  for (const Case& c : cases) {
    source.setPosition(c.frame, 0);
    settle(source);
    EXPECT_EQ(source.getPosition(), c.position) << c.frame;
  }
}

TEST_F(DeckSourceSpeed, TheTrackEndIsReportedEveryBlock) {
  DeckSource& empty = make(2);
  settle(empty, kBlock);  // a source without a track has no end
  EXPECT_EQ(observer.count("trackEndReached"), 0);
  DeckSource& source = make(2);
  loadNow(source, rampTrack(44100));
  moveTo(source, 44100);
  // Drops whatever the move reported, so the three lines expected below come from the three blocks
  // alone.
  observer.clear();
  for (int i = 0; i < 3; ++i)
    settle(source, kBlock);
  EXPECT_EQ(observer.lines(), QStringList({"trackEndReached 2", "trackEndReached 2", "trackEndReached 2"}));
  EXPECT_EQ(device->log.count("device.stopSampler"), 0);
}

TEST_F(DeckSourceSpeed, ASamplerAtItsEndStopsUnlessItLoops) {
  const QString track = rampTrack(44100);
  for (bool loop : {false, true}) {
    DeckSource& source = make(-1, 3);
    loadNow(source, track);
    source.setLoopActive(loop, false);
    moveTo(source, 44100);
    observer.clear();
    // The device's log runs on through both cases, so the stop is counted as a difference.
    const int stops = device->log.count("device.stopSampler");
    settle(source, kBlock);
    EXPECT_EQ(observer.lines(),
              loop ? QStringList{"samplerEndReached 3"} : QStringList({"samplerEndReached 3", "samplerStopped 3"}));
    EXPECT_EQ(device->log.count("device.stopSampler") - stops, loop ? 0 : 1);
  }
}

TEST_F(DeckSourceSpeed, AGridNudgeMovesTheGridEveryBlockUntilResync) {
  DeckSource& source = clickDeck(1);
  moveTo(source, kBeat * 8 + 100);
  const int32_t barStart = source.getBarStartPosition();
  observer.clear();
  source.nudge(true, true);
  for (int i = 0; i < 4; ++i)
    settle(source, kBlock);
  EXPECT_EQ(observer.count("beatGridChanged 1"), 4);
  source.idle();  // applies the pending 4 × 13 frames
  EXPECT_EQ(source.getBarStartPosition(), barStart + 52);
  // The nudge is still on for this block, which brings the fifth notice and another 13 frames. The
  // block after resyncPosition adds neither, so the grid ends at 5 × 13 = 65.
  settle(source, kBlock);
  source.resyncPosition();
  settle(source, kBlock);
  EXPECT_EQ(observer.count("beatGridChanged 1"), 5);
  source.idle();
  EXPECT_EQ(source.getBarStartPosition(), barStart + 65);
  EXPECT_GE(device->log.count("device.markDeckForResync"), 1);
}

TEST_F(DeckSourceSpeed, PositionAndTempoReportsFollowTheEngineThreadsUpdate) {
  DeckSource& source = clickDeck(1);
  moveTo(source, 3 * kBeat);
  source.idle();
  observer.clear();
  source.notifyPositionAndTempo(118.0, -1.0);
  // Three beats into a bar of four is phase 0.75, and a beat at 120 BPM lasts 44100 × 60 / 120 =
  // 22050 frames.
  EXPECT_EQ(observer.lines(),
            QStringList({QStringLiteral("positionChanged 1 %1 0.75 22050").arg(3 * kBeat), "bpmChanged 1 120 0 118"}));
  // Nothing new: no report; a move: the position only, the BPM being unchanged.
  source.idle();
  source.notifyPositionAndTempo(118.0, -1.0);
  EXPECT_EQ(observer.lines().size(), 2);
  moveTo(source, 4 * kBeat);
  source.idle();
  source.notifyPositionAndTempo(118.0, 125.0);
  EXPECT_EQ(observer.lines().size(), 3);
  EXPECT_EQ(observer.lines().last(), QStringLiteral("positionChanged 1 %1 0 22050").arg(4 * kBeat));
}

// A key-locked deck rendered faster than real time outruns its stretcher's worker: the frames the
// basic reader played in its place are reported with the position, once for each new count.
TEST_F(DeckSourceSpeed, KeyLockLateFramesAreReportedWithThePosition) {
  DeckSource& source = make(1, -1, true);
  loadNow(source, rampTrack(20 * 44100));
  source.setKeyLock(true);
  source.setSpeed(1.2, 0, false, 1);
  source.play();
  render(source, 5 * 44100);
  source.idle();
  const int64_t late = source.scratchDeck().keyLockLateFrames();
  // With no late frames there would be nothing to report, and the checks below would prove
  // nothing.
  ASSERT_GT(late, 0) << "rendered faster than real time, the worker never fell behind";
  observer.clear();
  source.notifyPositionAndTempo(-1.0, -1.0);
  EXPECT_EQ(observer.matching("keyLockLateFramesChanged"),
            QStringList(QStringLiteral("keyLockLateFramesChanged 1 %1").arg(late)));
  settle(source);
  source.idle();
  source.notifyPositionAndTempo(-1.0, -1.0);
  const int64_t later = source.scratchDeck().keyLockLateFrames();
  // Settling renders more blocks and may add late frames. A second line is expected only if the
  // count grew.
  EXPECT_EQ(observer.count("keyLockLateFramesChanged"), later == late ? 1 : 2);
}

TEST_F(DeckSourceSpeed, WithoutATempoThereIsNoBpmReport) {
  DeckSource& source = make(1);
  moveTo(source, 0);
  source.setBeatGridOffset(0);  // the display must refresh, but there is no beat map yet
  source.notifyPositionAndTempo(-1.0, -1.0);
  EXPECT_EQ(observer.count("positionChanged 1 0 0 0"), 1);
  EXPECT_EQ(observer.count("bpmChanged"), 0);
}

// 11025 of 44100 frames is 0.25. The sampler's report comes without notifyPositionAndTempo, and
// two idle calls at the same place leave a single line.
TEST_F(DeckSourceSpeed, ASamplerReportsItsPositionAsAFraction) {
  DeckSource& source = make(-1, 2);
  loadNow(source, rampTrack(44100));
  moveTo(source, 11025);
  source.idle();
  source.idle();
  EXPECT_EQ(observer.matching("samplerPositionChanged"), QStringList{"samplerPositionChanged 2 0.25"});
}

}  // namespace
