// The timecode follower in the block of a real signal path, on a scripted decoder: chunking, the
// folding of record positions, the free-wheel past the record's end, the relative speed calibration,
// and the external-control switch with the timecode settings.
#include <gtest/gtest.h>

#include <cmath>

#include "common/assert/RealTimeAssert.h"
#include "fakes/WarningCapture.h"
#include "tests/engine/signalpath/VinylRig.h"

namespace SignalPathTimecodeTestLocal {

/// The audio thread's failed checks, as the next engine tick logs them.
QString loggedChecks() {
  // The process-wide table keeps failed checks from one test to the next, so a test that asserts
  // on this text calls the function once beforehand and drops the result.
  WarningCapture capture;
  Velk::RealTimeAssertTable::process().logFailures();
  return capture.warnings().join('\n');
}

using Row = ScriptedTimecodeDecoder::Row;

/// The record position one tick reports through the calibration data (speed, position).
std::pair<double, double> reported(VinylPath& rig) {
  // Clearing first means the call found below came from this one tick and not from an earlier one.
  rig.log.clear();
  rig.path->idle();
  const Call call = rig.log.last("listener.calibrationDataChanged");
  // A tick without a four-argument report gives (-99, -99). That differs from the (-1, -155) of a
  // report without a usable position, so the two cannot be confused.
  return call.args.size() == 4 ? std::make_pair(call.args[1], call.args[2]) : std::make_pair(-99.0, -99.0);
}

/// Record frames (lead-in removed) at which the record has played seconds.
double recordFrame(double seconds) {
  // One record frame is 512 samples at 44.1 kHz, so 400 s is frame 34453.125. Tests that feed the
  // result to the decoder add the lead-in of 155 frames themselves.
  return seconds * 44100.0 / 512.0;
}

TEST(SignalPathTimecode, ABlockRunsInChunksOfAtMost64FramesAndRendersTheSameSplit) {
  struct Case {
    int frames;
    std::vector<int> chunks;
  };
  for (const Case& c : {Case{100, {64, 36}}, Case{128, {64, 64}}, Case{0, {}}}) {
    // The rig for the empty case is still built for 64 frames; only the block rendered below has
    // none, and it must cause no decoder chunk, read or control call.
    VinylPath rig(c.frames > 0 ? c.frames : 64);
    rig.path->setExternalControl(true, false, false);
    std::vector<int> reads;
    rig.source()->onRead = [&](int n) { reads.push_back(n); };
    rig.decoder->recordChunks = true;
    rig.decoder->play({{1, 1.0, 1.0, 1000.0, 0.0}});
    rig.block(c.frames);
    EXPECT_EQ(rig.decoder->chunks, c.chunks) << c.frames;
    EXPECT_EQ(reads, c.chunks) << c.frames;
    EXPECT_EQ(rig.source()->externalCalls.load(), static_cast<int>(c.chunks.size())) << c.frames;
  }
}

TEST(SignalPathTimecode, ASpeedThatIsNotANumberHoldsTheLastFiniteSpeed) {
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    VinylPath rig;
    rig.path->setExternalControl(true, false, false);
    // The first row gives a finite speed to hold, the second the NaN or infinity. After both, the
    // source and the path must still show exactly 1.1.
    rig.decoder->play({{1, 1.1, 1.0, 1000.0, 0.0}, {1, bad, 1.0, 1000.2, 0.0}});
    rig.block();
    rig.block();
    EXPECT_EQ(rig.source()->externalSpeed.load(), 1.1) << bad;
    EXPECT_EQ(rig.path->getSpeed(), 1.1) << bad;
  }
}

TEST(SignalPathTimecode, PositionsFoldIntoTheRecordsRangeAndLoseTheLeadIn) {
  VinylPath rig;
  rig.path->setExternalControl(true, false, false);
  rig.path->setExternalControlRequested(true);
  // All calls share one rig, so the wrap flag and the generation carry over from one expectation
  // to the next, and their order matters.
  auto chunk = [&](double position) {
    rig.decoder->play({{1, 1.0, 1.0, position, 0.0}});
    rig.block();
    return reported(rig);
  };
  rig.path->setTimecodeGeneration(4);
  // The fold takes off 65535 and the lead-in another 155: 70000 - 65535 - 155 = 4310.
  EXPECT_EQ(chunk(70000.0), std::make_pair(1.0, 4310.0));
  // The wrap flag holds until a position below the low mark arrives.
  EXPECT_EQ(chunk(64000.0), std::make_pair(-1.0, -155.0));
  // 63000 is still above the low mark and is rejected like 64000: speed -1 and position 0 less the
  // lead-in, -155. 62000 is below it and gives 62000 - 155 = 61845.
  EXPECT_EQ(chunk(63000.0), std::make_pair(-1.0, -155.0));
  EXPECT_EQ(chunk(62000.0), std::make_pair(1.0, 61845.0));
  EXPECT_EQ(chunk(1000.0), std::make_pair(1.0, 845.0));
  rig.path->setTimecodeGeneration(5);
  // Generation 5 takes off two lead-in steps of 155, so 1000 becomes 690. Generation 4 with a
  // lead-in setting of 2 takes off three, which gives the 535 below.
  EXPECT_EQ(chunk(1000.0), std::make_pair(1.0, 690.0));
  rig.path->setTimecodeGeneration(4);
  rig.path->setLeadIn(2);
  EXPECT_EQ(chunk(1000.0), std::make_pair(1.0, 535.0));
  // A corrupt, enormous position folds at once instead of stalling the block.
  EXPECT_LE(chunk(1e300).second, 65535.0);
}

TEST(SignalPathTimecode, AMissingPositionHoldsTheDeckAtTheBlockStartWithSpeedZero) {
  VinylPath rig;
  rig.path->setExternalControl(true, false, false);
  rig.source()->position = 5000;
  // Three forms of a missing position: the decoder returns no row, the position is negative, or it
  // is exactly zero. The last two come with a valid count and a speed of 1.0, which must not get
  // through.
  for (const Row& row : {Row{0, 1.0, 1.0, 1000.0, 0.0}, Row{1, 1.0, 1.0, -1.0, 0.0}, Row{1, 1.0, 1.0, 0.0, 0.0}}) {
    rig.log.clear();
    rig.decoder->play({row});
    rig.block();
    // The whole list is compared, so there must be exactly one call for the 64 frames, with the
    // source's own position 5000 as its target.
    EXPECT_EQ(rig.log.starting("source.applyExternalControl"),
              std::vector<std::string>{"source.applyExternalControl 5000 0 1 0 64 0 0 0"})
        << row.count << " " << row.position;
  }
}

TEST(SignalPathTimecode, TheDeckFreeWheelsPastTheRecordsEndInRecordSecondsWhateverTheTrackRate) {
  VinylPath rig(512);
  rig.path->setExternalControl(true, false, false);
  // At this rate 400 s are 38.4 million track frames, more than 730 s at 44.1 kHz (about 32.2
  // million). An end measured in track frames would therefore start the free-wheel too early.
  rig.source()->trackSampleRate = 96000.0;
  const double offset = 155.0;
  // 400 s of record is well short of the end, also for a 96 kHz track.
  rig.playRecord(recordFrame(400.0) + offset, 1.0, 1.0);
  rig.run(0.5);
  EXPECT_EQ(rig.log.count("listener.externalControlChanged"), 0);
  // Backwards across the end: nothing.
  rig.playRecord(recordFrame(730.5) + offset, -1.0, 1.0);
  // The record runs from 730.5 s back to about 729.7 s, the forward run below from 729.8 s to
  // about 730.3 s, so both pass the same end and only the direction differs.
  rig.run(0.8);
  EXPECT_EQ(rig.log.count("listener.externalControlChanged"), 0);
  // Forwards across it: the free-wheel starts once, at the speed the record had.
  rig.playRecord(recordFrame(729.8) + offset, 1.0, 1.0);
  rig.run(0.5);
  EXPECT_EQ(rig.log.starting("listener.externalControlChanged"),
            std::vector<std::string>{"listener.externalControlChanged 0 1"});
  EXPECT_DOUBLE_EQ(rig.source()->externalSpeed.load(), 1.0);
  EXPECT_TRUE(rig.source()->externalRelative.load());
}

/// A rig free-wheeling past the end of the record.
struct FreeWheeling : VinylPath {
  // Starts 0.1 s before 730 s and runs 0.3 s, which crosses the end. The log is then cleared, so
  // the tests built on this see only what follows the start of the free-wheel.
  FreeWheeling() : VinylPath(512) {
    path->setExternalControl(true, false, false);
    playRecord(recordFrame(729.9) + 155.0, 1.0, 0.5);
    run(0.3);
    EXPECT_EQ(log.count("listener.externalControlChanged"), 1);
    log.clear();
  }
};

TEST(SignalPathTimecode, TheFreeWheelEndsAfterItsTimeOutOnceTheNeedleRunsNearTheStartAgain) {
  {
    FreeWheeling rig;
    rig.playRecord(1000.0, 1.0, 5.0);
    const double seconds = rig.secondsUntil("listener.externalControlChanged 0 0", 4.0);
    EXPECT_GE(seconds, 2.0);
    // The change can only show at block steps, so three blocks of 512 frames are allowed on top of
    // the time-out of two seconds.
    EXPECT_LT(seconds, 2.0 + 3 * 512 / VinylPath::kRate);
  }
  {
    // A stop inside the time-out drops the pending end.
    FreeWheeling rig;
    rig.playRecord(1000.0, 1.0, 1.0);
    rig.run(1.0);
    rig.decoder->play({{1, 0.0, 1.0, 1200.0, 0.0}});
    // -1 means the change never came. One second of running and three more of waiting go well past
    // the two-second time-out, so a pending end that survived the stop would show.
    EXPECT_EQ(rig.secondsUntil("listener.externalControlChanged 0 0", 3.0), -1.0);
  }
  {
    FreeWheeling rig;
    // The property holds milliseconds as text. It is changed after the free-wheel has begun and
    // must still count for the end of this one.
    rig.map.map->getProperty("/Constants/FreeWheelTimeout")->setState(text("500"), false);
    rig.playRecord(1000.0, 1.0, 2.0);
    const double seconds = rig.secondsUntil("listener.externalControlChanged 0 0", 2.0);
    EXPECT_GE(seconds, 0.5);
    EXPECT_LT(seconds, 0.5 + 3 * 512 / VinylPath::kRate);
  }
}

TEST(SignalPathTimecode, LeavingExternalControlWhileFreeWheelingReportsTheEndOnce) {
  FreeWheeling rig;
  rig.playRecord(1000.0, 1.0, 5.0);
  rig.run(0.5);  // the end is pending
  rig.path->setExternalControl(false, false, false);
  // Runs past the moment at which the pending end would have fired, so a second report would
  // appear in the list.
  rig.run(3.0);
  EXPECT_EQ(rig.log.starting("listener.externalControlChanged"),
            std::vector<std::string>{"listener.externalControlChanged 0 0"});
}

TEST(SignalPathTimecode, CalibrationHoldsTheCalibrationSpeedThenMapsTheMeanInverseSpeedOverFourSecondsOfAudio) {
  VinylPath rig(512);
  rig.source()->speed = 1.2;
  rig.path->setExternalControl(true, false, true);
  rig.path->applyRelativeMode(true);
  rig.path->setPlayFlag(true);
  rig.source()->logMotion = false;
  const double chunk = 64.0 / VinylPath::kRate;
  // A record wobbling by up to 3 %, one row per chunk for six seconds.
  std::vector<Row> rows;
  double position = 1000.0;
  for (int i = 0; i < static_cast<int>(6.0 / chunk); ++i) {
    const double speed = 1.0 + 0.03 * std::sin(i * 0.01);
    // The position advances by the same speed the row reports, so the two never contradict each
    // other.
    position += speed * VinylPath::kFramesPerChunk;
    rows.push_back({1, speed, 1.0, position, 0.0});
  }
  rig.decoder->play(rows);
  double inverseSum = 0.0;
  int inverseCount = 0;
  double remaining = 4.0;
  // A block of 512 frames takes eight chunks of 64, one row each. The loop stops at the last full
  // eight rows.
  for (size_t i = 0; i + 8 <= rows.size(); i += 8) {
    rig.block();
    // The last chunk of the block decides what the source holds.
    const size_t last = i + 7;
    for (size_t k = i; k <= last; ++k) {
      if (remaining > 0.0) {
        remaining -= chunk;
        // This models the window: the first two seconds only hold the speed, the next two add to
        // the mean, and after four seconds the mean stays fixed. The time is taken off before the
        // test, so the chunk that crosses the middle already counts.
        if (remaining < 2.0) {
          inverseSum += 1.0 / rows[k].speed;
          ++inverseCount;
        }
      }
    }
    const double speed = rig.source()->externalSpeed.load();
    if (remaining >= 2.0)
      ASSERT_DOUBLE_EQ(speed, 1.2) << "chunk " << last;
    else
      ASSERT_NEAR(speed, rows[last].speed * 1.2 * inverseSum / inverseCount, 1e-12) << "chunk " << last;
  }
  EXPECT_LT(remaining, 0.0);
  // At 44.1 kHz two seconds are about 1378 chunks but only about 172 blocks.
  EXPECT_GT(inverseCount, 1300);  // two seconds of chunks, not of blocks
  EXPECT_EQ(rig.log.count("listener.relativeSpeedModeOff"), 0);
}

TEST(SignalPathTimecode, OverTwoSecondsOfImplausibleOrMissingTimecodeInTheWindowEndRelativeSpeedModeOnce) {
  for (const Row& bad : {Row{1, 0.0, 1.0, 1000.0, 0.0}, Row{0, 1.0, 1.0, 1000.0, 0.0}}) {
    VinylPath rig(512);
    rig.path->setExternalControl(true, false, true);
    rig.path->applyRelativeMode(true);
    rig.path->setPlayFlag(true);
    rig.source()->logMotion = false;
    rig.decoder->play({bad});
    // The two runs stop just before and just after two seconds of bad timecode, at 1.98 s and 2.03
    // s.
    rig.run(1.98);
    EXPECT_EQ(rig.log.count("listener.relativeSpeedModeOff"), 0) << bad.count;
    rig.run(0.05);
    EXPECT_EQ(rig.log.count("listener.relativeSpeedModeOff"), 1) << bad.count;
    // Out of the mode the record's speed is followed unscaled.
    rig.playRecord(2000.0, 0.9, 3.0);
    // Long enough to pass the end of the four-second window, so a second report of the mode's end
    // would be counted.
    rig.run(2.5);
    EXPECT_EQ(rig.log.count("listener.relativeSpeedModeOff"), 1) << bad.count;
    EXPECT_DOUBLE_EQ(rig.source()->externalSpeed.load(), 0.9) << bad.count;
  }
}

TEST(SignalPathTimecode, GenerationsAndThresholdsOutsideTheirRangeAreReportedAndStillReachTheDecoder) {
  VinylPath rig;
  rig.path->setExternalControl(true, false, false);
  rig.path->setExternalControlRequested(true);
  struct Case {
    int generation;
    bool generation5;
  };
  loggedChecks();  // whatever earlier tests left
  // 0 and 6 lie just outside the accepted range. They must be logged, yet still reach the decoder,
  // and positions then lose the same 155 frames as with generation 4.
  for (const Case& c : {Case{5, true}, Case{4, false}, Case{0, false}, Case{6, false}}) {
    rig.log.clear();
    rig.path->setTimecodeGeneration(c.generation);
    EXPECT_EQ(loggedChecks().contains("generation >= 1 && generation <= 5"), !c.generation5 && c.generation != 4)
        << c.generation;
    EXPECT_EQ(rig.log.count("decoder.setGeneration"), 1) << c.generation;
    EXPECT_EQ(rig.log.last("decoder.setGeneration").args, std::vector<double>{double(c.generation)});
    rig.decoder->play({{1, 1.0, 1.0, 1000.0, 0.0}});
    rig.block();
    // Generation 5 halves the frames and moves the lead-in zero one step.
    EXPECT_EQ(reported(rig).second, c.generation5 ? 690.0 : 845.0) << c.generation;
  }
  for (int dB : {-41, -40, 0, 1}) {
    rig.log.clear();
    rig.path->setTimecodeThreshold(dB);
    EXPECT_EQ(loggedChecks().contains("dB >= -40 && dB <= 0"), dB < -40 || dB > 0) << dB;
    EXPECT_EQ(rig.log.starting("decoder.setThreshold"),
              std::vector<std::string>{"decoder.setThreshold " + std::to_string(dB)});
  }
}

TEST(SignalPathTimecode, LeavingNearTheReferenceSpeedPlaysExactlyTheReferenceCapturedAtTheFirstEnable) {
  VinylPath rig;
  rig.source()->referenceSpeed = 1.2;
  rig.source()->playing = true;
  rig.path->setExternalControl(true, false, false);
  // A different reference before the second enable makes a wrong recapture visible: leaving would
  // then set 0.7 instead of 1.2.
  rig.source()->referenceSpeed = 0.7;
  rig.path->setExternalControl(true, false, false);  // no force: the reference stays
  // 1.195 is close to the reference but not equal to it, so the exact 1.2 expected below shows
  // that leaving snaps to the reference.
  rig.decoder->play({{1, 1.195, 1.0, 1000.0, 0.0}});
  rig.block();
  rig.log.clear();
  rig.path->setExternalControl(false, false, false);
  EXPECT_EQ(rig.log.starting("source.setReferenceSpeed"), std::vector<std::string>{"source.setReferenceSpeed 1.2"});
  EXPECT_EQ(rig.log.last("source.setSpeed").args.at(0), 1.2);
}

TEST(SignalPathTimecode, UnderExternalControlOnlyARecordTurningForwardsFasterThanAFifthPlays) {
  struct Case {
    double speed;
    int position;
    bool playing;
  };
  // The limit is strict: 0.2 does not play, 0.21 does. The last two cases turn at full speed and
  // differ by one frame of source position: at 441000 the deck no longer counts as playing.
  for (const Case& c : {Case{0.2, 0, false}, Case{0.21, 0, true}, Case{-1.0, 0, false}, Case{1.0, 441000, false},
                        Case{1.0, 440999, true}}) {
    VinylPath rig;
    rig.path->setExternalControl(true, false, false);
    rig.source()->position = c.position;
    rig.decoder->play({{1, c.speed, 1.0, 30000.0, 0.0}});
    rig.block();
    EXPECT_EQ(rig.path->isPlaying(), c.playing) << c.speed << " at " << c.position;
  }
}

TEST(SignalPathTimecode, SwitchingRelativeSpeedModeOffReleasesTheDeckEngineHoldOnceOnlyWhenItWasOn) {
  for (bool wasOn : {true, false}) {
    VinylPath rig;
    rig.path->setExternalControl(true, false, wasOn);
    rig.decoder->play({{1, 1.0, 1.0, 1000.0, 0.0}});
    rig.path->setExternalControl(true, false, false);
    rig.block();
    // A second block shows that the release is not repeated with every block.
    rig.block();
    EXPECT_EQ(rig.log.count("source.setDeckEngineHold"), wasOn ? 1 : 0) << wasOn;
    if (wasOn) {
      EXPECT_EQ(rig.log.last("source.setDeckEngineHold").args, std::vector<double>{0.0});
    }
  }
}

TEST(SignalPathTimecode, TheTargetFollowsTheBeatMapAndTheTrackEndUnlessRelativeModeOrTheRotationAngleSayOtherwise) {
  // Record second 5.8 (position 500 + lead-in) on a 44.1 kHz track of 100000 frames whose beat map
  // moves that second by 1000 frames.
  const double rawFrame = std::trunc(500.0 * 512.0 / 44100.0 * 44100.0);
  struct Case {
    bool rotationAngle;
    bool relative;
    double target;
  };
  // With neither option the shifted target is cut to the track's end, 100000. Either one alone
  // lifts that limit but keeps the beat map's 1000 frames, and both together drop the shift as
  // well.
  for (const Case& c : {Case{false, false, 100000.0}, Case{false, true, rawFrame + 1000.0},
                        Case{true, false, rawFrame + 1000.0}, Case{true, true, rawFrame}}) {
    VinylPath rig;
    rig.path->setExternalControl(true, false, false);
    rig.source()->length = 100000;
    rig.source()->beatMapShift = 1000;
    rig.path->setSourceOption(c.rotationAngle ? 1 : 0);
    rig.path->applyRelativeMode(c.relative);
    rig.decoder->play({{1, 1.0, 1.0, 655.0, 0.0}});
    rig.block();
    EXPECT_EQ(rig.source()->externalTarget.load(), c.target) << c.rotationAngle << c.relative;
  }
}

}  // namespace SignalPathTimecodeTestLocal
