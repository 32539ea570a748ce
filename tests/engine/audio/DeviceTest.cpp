/*
 * Exercises an AudioDevice from the host's side, with fake decks, limiters, recorder and sampler
 * rack around it. A test sets levels and flags on the fakes, calls the device's control
 * operations, runs blocks through the harness, and then reads the output buffers, the fakes'
 * counters or the log of calls. Many operations leave a request that the next block takes up, so
 * the order is set, run, check. Meters and debug lines go the other way: the block gathers them
 * and idle() publishes them. The last tests run blocks on one thread while settings change on
 * another, and measure what a warm block asks of the system.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio/AudioDevice.h"
#include "engine/core/DebugLine.h"
#include "fakes/DeviceHarness.h"
#include "support/ThreadActivity.h"

namespace DeviceTestLocal {

constexpr double kRate = 48000.0;

/// The ids of the calls whose id contains part, in order.
std::vector<std::string> idsWith(const CallLog& log, const std::string& part) {
  // The match is case-sensitive and may fall anywhere in the id, so "deck" finds "deck1.setSpeed"
  // but not "listener.masterDeckChanged".
  std::vector<std::string> found;
  for (const std::string& id : log.ids())
    if (id.find(part) != std::string::npos)
      found.push_back(id);
  return found;
}

// This is also the longest block the fixture's device handles in one piece; a longer host block is
// split at this length.
constexpr int kBlock = 1024;

class DeviceFixture : public ::testing::Test {
protected:
  // Without a format the device runs no block at all, so every fixture test starts from one. The
  // calls it causes are already in the log when the test body begins, hence the clear() in tests
  // that count calls.
  void SetUp() override { device().setAudioFormat(kRate, kBlock); }
  AudioDevice& device() { return *h.device; }
  CallLog& log() { return h.log; }
  /// Runs blocks until the crossfader's glides have settled.
  void settle(int frames = 256) {
    // 40 blocks of the default 256 frames are 10240 frames, about 0.21 seconds at 48000 Hz.
    for (int i = 0; i < 40; ++i)
      h.run(frames);
  }

  DeviceHarness h;
};

// ---- construction and format ---------------------------------------------------------------------------

TEST(DeviceConstruction, ANewDeviceMixesInternallyWithoutAMasterAndDoesNothingBeforeItsFormat) {
  // A bare harness is used here because the fixture would already have given the device its
  // format.
  DeviceHarness h;
  EXPECT_TRUE(h.device->isInternalMixing());
  EXPECT_EQ(h.device->masterDeck(), -1);
  EXPECT_EQ(h.device->mainCrossfader().positionA(), 0.5);
  EXPECT_EQ(h.device->mainCrossfader().positionB(), 0.5);
  EXPECT_EQ(h.device->blockSize(), 0);
  // The log has not been cleared, so this call comes from setting up the device and its parts.
  EXPECT_EQ(h.log.count("rack.setSpeedModeAll"), 1);
  h.deck(2).output = 0.5;
  // A block that ran would overwrite this 7 with the device's own master, which is -1 here.
  // Together with deck 2's level it shows that the early block returned without touching its
  // outputs.
  h.masterDeck = 7;
  h.run(256);
  EXPECT_EQ(h.master[0][0], 0.0f) << "no block before the first format";
  EXPECT_EQ(h.deck(2).blocks.load(), 0);
  EXPECT_EQ(h.masterDeck, 7);
}

TEST_F(DeviceFixture, TheFormatReachesEveryPartButTheMetronomeTakesOnlyTheBlockSize) {
  // The fixture's format has already logged the same calls, so the log is emptied to make sure
  // those found below belong to the second format.
  log().clear();
  device().setAudioFormat(44100.0, 512);
  EXPECT_EQ(device().blockSize(), 512);
  for (const char* target :
       {"masterLimiter", "cueLimiter", "deck0", "deck1", "deck2", "deck3", "recorder", "rack", "trackPreview"})
    EXPECT_EQ(log().last(std::string(target) + ".setSampleRate").args, std::vector<double>{44100}) << target;
  for (const char* target : {"deck0", "deck3", "recorder", "rack", "trackPreview", "metronome"})
    EXPECT_EQ(log().last(std::string(target) + ".setBlockSize").args, std::vector<double>{512}) << target;
  EXPECT_EQ(log().count("metronome.setSampleRate"), 0);
}

TEST_F(DeviceFixture, ATimeStretchModeChangeReloadsOnlyTheDecksWhoseTrackIsReady) {
  h.deck(1).trackReady = true;
  h.deck(1).trackFile = "/music/one.wav";
  h.deck(3).trackReady = true;
  h.deck(3).trackFile = "/music/three.wav";
  // Deck 2 has a file name but no ready track, which is the state while a track is still loading;
  // it must not appear among the reloads.
  h.deck(2).trackFile = "/music/loading.wav";
  device().setTimeStretchMode(2);
  EXPECT_EQ(device().timeStretchMode(), 2);
  EXPECT_EQ(idsWith(log(), "loadFromState"), (std::vector<std::string>{"deck1.loadFromState", "deck3.loadFromState"}));
  EXPECT_EQ(log().last("deck3.loadFromState").text, "/music/three.wav");
}

// ---- blocks ----------------------------------------------------------------------------------------------

TEST_F(DeviceFixture, FourDecksAtAQuarterMakeAFullMasterThroughTheStandardCrossfader) {
  // At the centre both sides pass at gain 1, and deck 2, which is on neither side, is added
  // directly. The master is therefore the plain sum, 4 * 0.25 = 1.
  for (int i = 0; i < 4; ++i)
    h.deck(i).output = 0.25;
  device().setCrossfaderPosition(0.5);
  device().setCrossfaderCurve(0.5);
  settle();
  // Frame 255 is the last one of the final settled block, so no remainder of a glide is measured.
  EXPECT_NEAR(h.master[0][255], 1.0, 1e-6);
  EXPECT_NEAR(h.master[1][255], 1.0, 1e-6);
}

TEST_F(DeviceFixture, TheMasterVolumeRampsOverOneBlockThenStays) {
  h.deck(2).output = 1.0;  // on neither crossfader side
  // This block plays at full volume, which gives the ramp in the next one its starting value of 1.
  h.run(4);
  device().setMasterVolume(0.0);
  h.run(4);
  // Frame i of a ramp over 4 frames has the gain 1 - i / 4, so the target 0 is first reached on
  // the first frame of the following block.
  EXPECT_EQ(std::vector<float>(h.master[0].begin(), h.master[0].begin() + 4), (std::vector<float>{1, 0.75, 0.5, 0.25}));
  h.run(4);
  EXPECT_EQ(std::vector<float>(h.master[0].begin(), h.master[0].begin() + 4), (std::vector<float>{0, 0, 0, 0}));
}

TEST_F(DeviceFixture, PeakMetersTakeTheLargestMagnitudeAndRmsMetersTheRootMeanSquare) {
  h.deck(2).output = -0.5;
  h.run(64);
  EXPECT_DOUBLE_EQ(device().masterLevel(), 0.5) << "an all-negative block still shows";
  device().setUseRmsMeters(true);
  h.deck(2).output = -0.25;
  // The meter keeps its maximum until it has been published. Without this call the earlier 0.5
  // would hide the 0.25 measured next.
  device().idle();  // publishes 0.5 and asks the block to start over
  h.run(64);
  // For a constant -0.25 the mean square is 0.0625 and its root is 0.25.
  EXPECT_DOUBLE_EQ(device().masterLevel(), 0.25);
  // A mean over zero frames would be 0 / 0, which is not a number and would then stay in the
  // maximum.
  h.run(0);
  EXPECT_TRUE(std::isfinite(device().masterLevel())) << "an empty block measures nothing";
  EXPECT_TRUE(std::isfinite(device().cueLevel()));
}

TEST_F(DeviceFixture, IdlePublishesAChangedLevelOnceAndThenTheBlockStartsItsMaximumAgain) {
  h.deck(2).output = 0.5;
  h.run(64);
  log().clear();
  device().idle();
  EXPECT_EQ(log().starting("listener.masterLevelChanged"), std::vector<std::string>{"listener.masterLevelChanged 0.5"});
  device().idle();
  EXPECT_EQ(log().count("listener.masterLevelChanged"), 1) << "an unchanged level is not published again";
  h.deck(2).output = 0.125;
  // idle() only asks for the reset; this block carries it out. 0.125 can show only if the older,
  // larger 0.5 is gone.
  h.run(64);
  EXPECT_DOUBLE_EQ(device().masterLevel(), 0.125) << "the published maximum was reset";
  h.run(64);
  device().idle();
  EXPECT_EQ(log().last("listener.masterLevelChanged").args, std::vector<double>{0.125});
}

TEST_F(DeviceFixture, IdleWritesEachSiteThatMetADenormalOnceWhenDebugLinesAreWritten) {
  // The smallest normal double is about 2.2e-308, so 1e-310 can be held only in denormal form.
  h.deck(2).output = 1e-310;  // a denormal double reaches the master mix
  // The switch is shared by the whole process. Its old value is kept here and put back once the
  // rounds are over, before their results are checked.
  const bool wereWritten = Velk::debugLinesWritten().exchange(false);
  // A user's run: the site is noted, and nothing is written.
  h.run(64);
  // The capture encloses idle() alone, because the block merely notes a site and the writing
  // happens in idle().
  testing::internal::CaptureStderr();
  device().idle();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  Velk::debugLinesWritten() = true;
  std::vector<std::string> written;
  // The first round must write the site and the third must write nothing, although the same
  // denormal level runs through the blocks of every round.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 3; ++i)
      h.run(64);
    testing::internal::CaptureStderr();
    device().idle();
    written.push_back(testing::internal::GetCapturedStderr());
  }
  Velk::debugLinesWritten() = wereWritten;
  EXPECT_NE(written[0].find("AudioDevice.cpp("), std::string::npos) << written[0];
  EXPECT_NE(written[0].find(") : A denormalized operation has occurred\n"), std::string::npos) << written[0];
  // The first rounds may still find sites that only the idle step's own arithmetic reaches.
  EXPECT_EQ(written[2], "") << "each site is written once";
}

TEST_F(DeviceFixture, ExternalMixingSendsDecksToTheirPairsAndSamplersOnlyToAux) {
  device().setInternalMixer(false);
  h.parts.rack->level = 0.125;
  // The four decks get different levels, 0.1 to 0.4, so a deck sent to another deck's pair would
  // show.
  for (int i = 0; i < 4; ++i)
    h.deck(i).output = 0.1 * (i + 1);
  h.run(64);
  for (int i = 0; i < 4; ++i)
    EXPECT_FLOAT_EQ(h.deckOut[0][i][10], 0.1f * (i + 1)) << "deck " << i;
  EXPECT_EQ(h.master[0][10], 0.0f);
  EXPECT_EQ(h.cue[0][10], 0.0f);
  EXPECT_EQ(h.aux[0][10], 0.125f);
  // The meter follows the master bus, which stays silent in external mixing even though the decks
  // are playing.
  EXPECT_EQ(device().masterLevel(), 0.0);
}

TEST_F(DeviceFixture, RecordInputsAreRecordedInBothMixingModesAndOtherwiseTheMasterOrNothing) {
  FakeRecorder& recorder = *h.parts.recorder;
  device().setRecording(true);
  h.deck(2).output = 0.5;
  h.run(64);
  EXPECT_EQ(recorder.lastLeft[10], 0.5) << "without a record input the master is recorded";
  h.withRecordIn = true;
  // The two channels have opposite signs, so swapped inputs would be noticed.
  std::fill(h.record[0].begin(), h.record[0].end(), 0.25f);
  std::fill(h.record[1].begin(), h.record[1].end(), -0.25f);
  for (bool internal : {true, false}) {
    device().setInternalMixer(internal);
    // Emptying the recorder's left buffer makes sure that the 0.25 below was recorded in this mode
    // and is not left over from the one before.
    recorder.lastLeft.fill(0.0);
    h.run(64);
    EXPECT_EQ(recorder.lastLeft[10], 0.25) << internal;
    EXPECT_EQ(recorder.lastRight[10], -0.25) << internal;
  }
  // The loop ended with internal mixing off, so this part runs in external mode, where there is no
  // master mix to fall back on.
  h.withRecordIn = false;
  const int before = recorder.framesRecorded();
  h.run(64);
  EXPECT_EQ(recorder.framesRecorded(), before) << "external mixing records nothing without a record input";
}

TEST_F(DeviceFixture, TheHostHearsTheMastersTempoAndPhaseOnlyWhileItIsSettled) {
  // The block may write to this value, so 0.3 is set first to show that it is left alone while
  // there is no master.
  h.barPhase = 0.3;
  h.run(64);
  EXPECT_EQ(h.tempo, -1.0) << "no master";
  EXPECT_EQ(h.barPhase, 0.3);
  EXPECT_EQ(h.masterDeck, -1);
  EXPECT_EQ(h.scratching, 0);

  FakeSignalPath& deck = h.deck(0);
  deck.playing = true;
  deck.bpm = 128.0;
  deck.barPhase = 0.625;
  deck.framesToBeat = 300.0;
  device().setMasterDeck(0);
  h.run(64);
  EXPECT_EQ(h.masterDeck, 0);
  EXPECT_EQ(h.tempo, 128.0);
  EXPECT_EQ(h.barPhase, 0.625);
  EXPECT_EQ(h.framesToNextBeat, 300.0);

  // The block uses the jump up: the next one reports the full tempo again without the test
  // clearing anything.
  deck.jumped = true;
  deck.barPhase = 0.125;
  h.run(64);
  EXPECT_EQ(h.tempo, -2.0) << "a jump gives the phase alone, for one block";
  EXPECT_EQ(h.barPhase, 0.125);
  h.run(64);
  EXPECT_EQ(h.tempo, 128.0);

  deck.reacquiring = true;
  deck.playing = false;
  h.barPhase = 0.9;
  h.run(64);
  EXPECT_EQ(h.tempo, -1.0) << "a timecode deck still re-acquiring is not settled";
}

TEST_F(DeviceFixture, EconomyQualityOrAnInactiveLimiterLeavesBothLimitersOut) {
  FakeLimiter& master = *h.parts.masterLimiter;
  FakeLimiter& cue = *h.parts.cueLimiter;
  h.run(64);
  // The fakes count blocks from their creation, so the later checks read a count that stays at 1
  // as a block that passed the limiter by.
  EXPECT_EQ(master.blocks.load() + cue.blocks.load(), 0) << "limiter inactive";
  device().setLimiterActive(true);
  h.run(64);
  EXPECT_EQ(master.blocks.load(), 1);
  EXPECT_EQ(cue.blocks.load(), 1);
  device().setQuality(false);
  h.run(64);
  EXPECT_EQ(master.blocks.load(), 1);
  EXPECT_EQ(cue.blocks.load(), 1);
}

// The fixture's device gets 3000 frames at once and a second one gets the same frames as 1024,
// 1024 and 952. Equal output means that glides and ramps continue across the inner boundaries just
// as they do across separate host blocks.
TEST_F(DeviceFixture, AHostBlockLongerThanTheBuffersRunsAsConsecutiveSubBlocks) {
  DeviceHarness pieces;
  pieces.device->setAudioFormat(kRate, kBlock);
  for (DeviceHarness* harness : {&h, &pieces}) {
    for (int i = 0; i < 4; ++i)
      harness->deck(i).output = 0.2 * (i + 1);
    harness->device->setCrossfaderPosition(0.1);  // glides over the blocks
    harness->device->setMasterVolume(0.5);        // ramps in the first one
  }
  h.run(3000);
  std::vector<float> joined;
  for (int frames : {1024, 1024, 952}) {
    pieces.run(frames);
    joined.insert(joined.end(), pieces.master[0].begin(), pieces.master[0].begin() + frames);
  }
  // The comparison is exact, since both devices do the same arithmetic on the same block lengths.
  // A volume ramp stretched over all 3000 frames would already differ in the first piece.
  EXPECT_EQ(std::vector<float>(h.master[0].begin(), h.master[0].begin() + 3000), joined);
  EXPECT_EQ(h.deck(0).blocks.load(), 3);
}

// ---- sync and master deck ----------------------------------------------------------------------------------

struct MasterCase {
  const char* name;
  int master;  // before the automatic choice
  // Seconds for which each deck has been audible; a deck with 0 is also left not playing.
  std::array<float, 4> audible;
  int expected;
};

TEST_F(DeviceFixture, TheAutomaticMasterIsTheLongestAudibleDeckWithAStickyIncumbent) {
  // The rows mark out when an incumbent gives way. At 20 seconds it holds against 24 but not
  // against 26; at 35 it holds even against 50; at half a second it loses to 3. In the row with
  // fractions, deck 0's 20.7 is held as 20, so deck 1's 20.4 still counts as longer.
  const MasterCase cases[] = {
      {"one audible deck", -1, {12, 0, 0, 0}, 0},
      {"long incumbent", 0, {35, 50, 0, 0}, 0},
      {"clearly longer rival", 0, {20, 26, 0, 0}, 1},
      {"close rival", 0, {20, 24, 0, 0}, 0},
      {"incumbent below a second", 0, {0.5f, 3, 0, 0}, 1},
      {"fraction beats the held integer", -1, {20.7f, 20.4f, 0, 0}, 1},
      {"nothing audible", 1, {0, 0, 0, 0}, -1},
  };
  for (const MasterCase& c : cases) {
    DeviceHarness harness;
    harness.device->setAudioFormat(kRate, kBlock);
    // An incumbent must be in force before the automatic choice begins, and a requested master
    // becomes so in a block.
    if (c.master >= 0) {
      harness.device->setMasterDeck(c.master);
      harness.run(16);
    }
    for (int i = 0; i < 4; ++i) {
      harness.deck(i).playing = c.audible[static_cast<size_t>(i)] > 0;
      harness.device->setAudibleTime(i, c.audible[static_cast<size_t>(i)]);
    }
    // From here on the log holds just what the automatic choice reports.
    harness.log.clear();
    harness.device->setAutoMasterDeck(true);
    harness.run(16);
    EXPECT_EQ(harness.device->masterDeck(), c.expected) << c.name;
    // A choice that confirms the incumbent is not reported, so the listener hears of real changes
    // alone.
    EXPECT_EQ(harness.log.count("listener.masterDeckChanged"), c.expected == c.master ? 0 : 1) << c.name;
    if (c.expected != c.master) {
      EXPECT_EQ(harness.log.last("listener.masterDeckChanged").args, std::vector<double>{double(c.expected)});
    }
    // With no master, the lead decks still have to name a usable deck, and they fall back to deck
    // 0 instead of -1.
    if (c.expected == -1) {
      EXPECT_EQ(harness.device->leadDeck(), 0);
      EXPECT_EQ(harness.device->crossfaderLeadDeck(), 0);
    }
  }
}

TEST_F(DeviceFixture, AMasterChosenAfterAutomaticModeWentOffStaysForTheFollowingBlocks) {
  // Automatic mode on at start-up, with no deck audible yet: no master.
  device().setAutoMasterDeck(true);
  h.run(64);
  EXPECT_EQ(device().masterDeck(), -1);
  // The user's choice ends automatic mode; nothing may take the choice back.
  log().clear();
  device().setAutoMasterDeck(false);
  device().setMasterDeck(0);
  // The first block takes up the request; the next two would reveal an automatic choice that was
  // still pending.
  for (int block = 0; block < 3; ++block) {
    h.run(64);
    EXPECT_EQ(device().masterDeck(), 0) << "block " << block;
  }
  // The listener is not told about a master that was chosen through the device itself.
  EXPECT_EQ(log().count("listener.masterDeckChanged"), 0);
}

TEST(DeviceSync, TheMasterClockReportsTheBeatItsBarPhaseCrossed) {
  struct Case {
    double from, to;
    int beat;
  };
  // Beats lie at bar phases 0, 0.25, 0.5 and 0.75. From 0.9 to 0.05 the phase wraps past 0, which
  // is beat 0. From 0.2 to 0.6 it passes both 0.25 and 0.5, and only the later one, beat 2, is
  // reported. Between 0.3 and 0.45 there is no beat.
  for (const Case& c : {Case{0.9, 0.05, 0}, Case{0.2, 0.6, 2}, Case{0.3, 0.45, -1}}) {
    DeviceHarness h;
    h.device->setAudioFormat(kRate, kBlock);
    double tempo = 120.0, phase = c.from;
    // The first call gives the clock its starting phase. Whatever it reports is cleared, so the
    // counts cover the second step alone.
    h.device->getTempoAndBeat(&tempo, &phase);
    h.log.clear();
    phase = c.to;
    h.device->getTempoAndBeat(&tempo, &phase);
    if (c.beat < 0) {
      EXPECT_EQ(h.log.count("listener.masterBeatChanged"), 0) << c.from << " to " << c.to;
    } else {
      ASSERT_EQ(h.log.count("listener.masterBeatChanged"), 1) << c.from << " to " << c.to;
      EXPECT_EQ(h.log.last("listener.masterBeatChanged").args[1], c.beat);
    }
  }
}

TEST_F(DeviceFixture, ARequestedSyncedMasterMovesTheSyncMasterAndPlaysAtTheMasterTempo) {
  h.tempo = 120.0;
  h.deck(2).trackBpm = 100.0;
  device().setSyncedDeck(2, true);
  device().setMasterDeck(1);
  h.run(64);
  EXPECT_TRUE(h.deck(1).syncMaster.load());
  EXPECT_TRUE(h.deck(2).synced.load());
  log().clear();
  device().setMasterDeck(2);
  h.run(64);
  EXPECT_FALSE(h.deck(1).syncMaster.load());
  EXPECT_TRUE(h.deck(2).syncMaster.load());
  EXPECT_FALSE(h.deck(2).synced.load()) << "the master is never synced to itself";
  // The new master keeps the tempo of 120 with a track of 100 BPM, so its speed becomes 120 / 100
  // = 1.2.
  EXPECT_EQ(log().last("deck2.setSpeed").args[0], 1.2);
  EXPECT_EQ(log().last("listener.speedChanged").args, (std::vector<double>{2, 1.2, 0, 1.2}));
  EXPECT_EQ(log().count("listener.masterDeckChanged"), 0);

  // Without a track (BPM -1) there is no ratio: the speed stays.
  h.deck(3).trackBpm = -1.0;
  device().setSyncedDeck(3, true);
  device().setMasterDeck(3);
  // Clearing after the requests leaves only what the block does when it makes deck 3 the master.
  log().clear();
  h.run(64);
  EXPECT_TRUE(h.deck(3).syncMaster.load());
  EXPECT_EQ(log().count("deck3.setSpeed"), 0);
}

TEST_F(DeviceFixture, SyncedDecksAreRealignedOnceAfterAPositionChange) {
  h.deck(0).playing = true;
  h.deck(1).playing = true;
  device().setMasterDeck(0);
  device().setSyncedDeck(1, true);
  h.run(64);
  EXPECT_EQ(log().count("deck1.syncToMaster"), 1);
  h.run(64);
  // The request from switching sync on was used up by the first block, so a second block without
  // any change must not align again.
  EXPECT_EQ(log().count("deck1.syncToMaster"), 1);
  device().onDeckPositionChanged(1, 0, 0);
  h.run(64);
  EXPECT_EQ(log().count("deck1.syncToMaster"), 2);
  EXPECT_EQ(log().count("deck0.syncToMaster"), 0);
}

// The timer's re-alignment, once a refresh period, leaves a phase error within the dead band; the
// alignment a change asks for (sync on, a position change, a new sync mode) stays exact, also when
// both come in the same block.
TEST_F(DeviceFixture, TheTimersRealignmentIsPeriodicAndARequestedOneExact) {
  h.deck(0).playing = true;
  h.deck(1).playing = true;
  device().setMasterDeck(0);
  device().setSyncedDeck(1, true);
  h.run(64);
  // Argument 5 of the call is the periodic flag: 1 for the timer's alignment, 0 for an exact one.
  // The lambda reads the latest call, so it has to be used after the block in question.
  const auto periodic = [&] { return log().last("deck1.syncToMaster").args.at(5); };
  ASSERT_EQ(log().count("deck1.syncToMaster"), 1);
  EXPECT_EQ(periodic(), 0.0) << "sync on";
  // The rack's counter may already have moved during the setup, so later checks are relative to
  // this value.
  const int samplerSyncs = h.parts.rack->syncedAll.load();

  device().updateTime(10.0, 0.1, nullptr);
  h.run(64);
  ASSERT_EQ(log().count("deck1.syncToMaster"), 2);
  EXPECT_EQ(periodic(), 1.0) << "the timer's";
  EXPECT_EQ(h.parts.rack->syncedAll.load(), samplerSyncs + 1);
  EXPECT_TRUE(h.parts.rack->lastPeriodic.load());
  h.run(64);
  EXPECT_EQ(log().count("deck1.syncToMaster"), 2) << "once per period";

  // All three requests are waiting when the block starts, and they merge into a single alignment
  // for the deck and a single one for the rack. The exact request wins over the timer's in both.
  device().updateTime(20.0, 0.1, nullptr);
  device().onDeckPositionChanged(1, 0, 0);
  device().setSyncMode(1);
  h.run(64);
  ASSERT_EQ(log().count("deck1.syncToMaster"), 3);
  EXPECT_EQ(periodic(), 0.0) << "a position change with the timer's";
  EXPECT_EQ(h.parts.rack->syncedAll.load(), samplerSyncs + 2);
  EXPECT_FALSE(h.parts.rack->lastPeriodic.load()) << "a new sync mode with the timer's";
}

// ---- control operations --------------------------------------------------------------------------------------

TEST_F(DeviceFixture, TransformHoldsOneSideOpenAndReleasingRestoresThePosition) {
  device().setCrossfaderPosition(0.8);
  device().setCrossfaderTransform(true);
  // The transform opens side A fully, while side B keeps the level the fader gives it.
  EXPECT_EQ(device().mainCrossfader().positionA(), 1.0);
  EXPECT_DOUBLE_EQ(device().mainCrossfader().positionB(), 0.8);
  device().clearCrossfaderTransform();
  // A fader at 0.8 means 0.2 on side A. The comparison allows for rounding, since 1.0 - 0.8 is not
  // exactly 0.2 in binary.
  EXPECT_DOUBLE_EQ(device().mainCrossfader().positionA(), 0.2);
  EXPECT_DOUBLE_EQ(device().mainCrossfader().positionB(), 0.8);
}

TEST_F(DeviceFixture, CuePreviewSparesTheMainCrossfaderAndKeepsTheDecksOffTheCueBus) {
  device().setCrossfaderCuePreview(true);
  device().setCrossfaderStyle(5);
  device().setCrossfaderOption(true);
  // While the preview is on, style and option go to the cue crossfader, and the main one keeps
  // algorithm 0.
  EXPECT_EQ(device().mainCrossfader().algorithm(), 0u);
  EXPECT_EQ(device().cueCrossfader().algorithm(), 5u);

  // Deck 0, on neither side, pre-listened with the cue mix at cue only.
  device().setDeckCrossfaderLeft(0, false);
  device().enableCueSource(0);
  h.deck(0).output = 0.5;
  h.deck(0).pfl = true;
  h.run(64);
  EXPECT_EQ(h.cue[0][10], 0.0f) << "nothing reaches the cue bus";
  device().setCrossfaderCuePreview(false);
  // Leaving the preview hands the chosen style to the main crossfader at once, before any block
  // runs.
  EXPECT_EQ(device().mainCrossfader().algorithm(), 5u);
  h.run(64);
  EXPECT_FLOAT_EQ(h.cue[0][10], 0.5f);
}

TEST_F(DeviceFixture, TheCueBusTakesTheMasterTimingOnlyWhenThereIsATempo) {
  device().enableCueSource(0);
  FakeSignalPath& deck = h.deck(0);
  deck.pfl = true;
  deck.cueMasterTempo = true;
  deck.cueTempo = 128.0;
  deck.cueSamplesToBar = 77;
  h.tempo = 0.0;
  h.run(64);
  EXPECT_EQ(h.parts.rack->lastTempo, 128.0) << "a master tempo of 0 leaves the deck's timing";
  EXPECT_EQ(h.parts.rack->lastSamplesToBar, 77);
  h.tempo = 120.0;
  h.barPhase = 0.5;
  h.run(64);
  EXPECT_EQ(h.parts.rack->lastTempo, 120.0);
  // A bar of four beats at 120 BPM lasts 2 seconds, or 96000 frames at 48000 Hz; from phase 0.5
  // half of them remain.
  EXPECT_EQ(h.parts.rack->lastSamplesToBar, 48000);
}

TEST_F(DeviceFixture, TimecodeSettingsFollowTheControlInputOfEachDeck) {
  log().clear();
  device().setTimecodeGeneration(1, 5);
  // Deck 1 alone takes its timecode from input 1 at this point, so no other deck is told.
  EXPECT_EQ(idsWith(log(), "setTimecodeGeneration"), std::vector<std::string>{"deck1.setTimecodeGeneration"});
  device().setTimecodeChannel(2, 1);
  // The device remembers the generation of each input: deck 2 receives the 5 set earlier for input
  // 1 when it moves there.
  EXPECT_EQ(log().last("deck2.setTimecodeGeneration").args, std::vector<double>{5});
  EXPECT_EQ(log().last("deck2.setControlInput").args, std::vector<double>{1});
}

TEST_F(DeviceFixture, OperationsThatMovedIntoTheDeviceHappenOnce) {
  log().clear();
  device().setTripletMode(2);
  device().setAnchorEditMode(true);
  device().setMetronome(true);
  device().setMetronome(false);
  EXPECT_EQ(log().count("deck3.setTripletMode"), 1);
  EXPECT_EQ(log().count("deck0.onAnchorEditModeChanged"), 1);
  EXPECT_EQ(log().count("deck2.updateTempoFollow"), 1);
  EXPECT_EQ(idsWith(log(), "metronome."), (std::vector<std::string>{"metronome.start", "metronome.stop"}));
  device().setAnchorEditMode(false);
  EXPECT_EQ(log().count("deck0.onAnchorEditModeChanged"), 1) << "only switching on tells the decks";

  h.deck(2).output = 0.5;
  h.run(64);
  // Checked first, because the zero after the switch would prove nothing if the meter had never
  // risen.
  ASSERT_GT(device().masterLevel(), 0.0);
  device().setInternalMixer(false);
  // No block runs in between, so the switch itself must clear the level.
  EXPECT_EQ(device().masterLevel(), 0.0);
}

TEST_F(DeviceFixture, SharedCuePointsReachTheOtherDecksWithTheSameTrack) {
  for (int i : {0, 1, 3})
    h.deck(i).trackFile = "/music/same.wav";
  h.deck(2).trackFile = "/music/other.wav";
  // Decks are matched by track file, and the deck that started the change is left out: from deck 0
  // the call reaches 1 and 3, from deck 3 it reaches 0 and 1.
  device().clearSharedCuePoints(0);
  EXPECT_EQ(idsWith(log(), "clearCuePointsLocally"),
            (std::vector<std::string>{"deck1.clearCuePointsLocally", "deck3.clearCuePointsLocally"}));
  device().shareQuickCue(3, 2, 4410);
  EXPECT_EQ(idsWith(log(), "setQuickCueAt"), (std::vector<std::string>{"deck0.setQuickCueAt", "deck1.setQuickCueAt"}));
}

TEST_F(DeviceFixture, IndexesOutsideTheDecksInputsOrSamplersChangeNothing) {
  log().clear();
  device().setDeckCrossfaderLeft(4, true);
  device().setDeckCrossfaderRight(-1, true);
  device().setFlattenTempo(9, false);
  device().setDeckTouched(true, 4);
  device().setSyncedDeck(4, true);
  device().setTimecodeChannel(4, 1);
  // Here the deck exists but the input does not, so both indexes need their own check.
  device().setTimecodeChannel(1, 4);
  device().setTimecodeGeneration(4, 3);
  device().setExternalControl(-2, true, true);
  device().setRelativeMode(5, true);
  device().restoreDeckTrack(4);
  device().playSampler(0);  // the harness has no samplers
  device().setSamplerSpeed(3, 1.0);
  device().markSamplerChanged(1);
  device().setMasterDeck(6);
  // An index that was accepted as a request would do its harm only in a block, so one is run
  // before the checks.
  h.run(64);
  // The message is built only when the check fails, so front() is never called on an empty list.
  EXPECT_TRUE(idsWith(log(), "deck").empty()) << idsWith(log(), "deck").front();
  EXPECT_TRUE(idsWith(log(), "rack.").empty());
  EXPECT_EQ(log().count("listener.relativeModeChanged"), 0);
  EXPECT_EQ(device().masterDeck(), -1);
}

// ---- threads -------------------------------------------------------------------------------------------------------

TEST(DeviceThreads, FormatChangesWhileBlocksRunNeverMeetABlock) {
  DeviceHarness h;
  h.device->setAudioFormat(44100.0, 256);
  for (int i = 0; i < 4; ++i)
    h.deck(i).output = 0.1;
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    while (!stop.load()) {
      // 2000 frames exceed both block sizes in use, so every other host block is split: into 1024
      // and 976, or into seven of 256 and one of 208.
      h.run(blocks.load() % 2 ? 256 : 2000);
      blocks.fetch_add(1);
    }
  });
  for (int change = 0; change < 400; ++change) {
    h.device->setAudioFormat(change % 2 ? 44100.0 : 48000.0, change % 2 ? 256 : 1024);
    // The first block to finish after this reading may have begun under the old format; the second
    // ran wholly under the new one.
    const int seen = blocks.load();
    while (blocks.load() < seen + 2)
      std::this_thread::yield();
  }
  stop = true;
  audio.join();
  // The last change is number 399, an odd one, which sets 256.
  EXPECT_EQ(h.device->blockSize(), 256);
}

TEST(DeviceThreads, AutomaticMasterAndSyncSwitchesFromAnotherThreadNeverMakeTwoSyncMasters) {
  DeviceHarness h;
  h.device->setAudioFormat(kRate, 256);
  for (int i = 0; i < 4; ++i) {
    h.deck(i).playing = true;
    h.device->setAudibleTime(i, 10.0f * static_cast<float>(i + 1));
  }
  std::atomic<bool> stop{false};
  std::atomic<int> twoMasters{0};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    while (!stop.load()) {
      h.run(256);
      // The masters are counted on the audio thread between two blocks, and the result is checked
      // after the join.
      int masters = 0;
      for (int i = 0; i < 4; ++i)
        masters += h.deck(i).syncMaster.load() ? 1 : 0;
      if (masters > 1)
        twoMasters.fetch_add(1);
      blocks.fetch_add(1);
    }
  });
  for (int round = 0; round < 2000; ++round) {
    h.device->setAutoMasterDeck(round % 3 != 0);
    // Both remainders share their parity, so decks 0 and 2 are asked to sync and decks 1 and 3 to
    // stop.
    h.device->setSyncedDeck(round % 4, round % 2 == 0);
    if (round % 5 == 0)
      h.device->setMasterDeck(round % 4);
    // Waiting for a block now and then keeps the two threads interleaved; otherwise the loop could
    // end before many blocks had run.
    if (round % 50 == 0) {
      const int seen = blocks.load();
      while (blocks.load() == seen)
        std::this_thread::yield();
    }
  }
  stop = true;
  audio.join();
  EXPECT_EQ(twoMasters.load(), 0);
}

TEST(DeviceThreads, WarmBlocksNeitherAllocateNorLockNorCallTheSystem) {
  if (!Velk::ThreadActivity::isAvailable())
    GTEST_SKIP() << "sanitizer build: thread activity is not counted";
  DeviceHarness h;
  h.device->setAudioFormat(kRate, 512);
  h.device->setLimiterActive(true);
  h.device->setMetronome(true);
  h.device->setRecording(true);
  h.device->setCrossfaderStyle(9);
  h.device->setCrossfaderCuePreview(true);
  h.device->enableCueSource(1);
  h.deck(1).pfl = true;
  for (int i = 0; i < 4; ++i) {
    h.deck(i).output = 0.1 * (i + 1);
    h.deck(i).playing = true;
  }
  h.device->setAutoMasterDeck(true);
  // The pending settings and any first-time work are dealt with here, outside the measurement.
  for (int i = 0; i < 50; ++i)
    h.run(512);
  Velk::ThreadActivity::Counts counts;
  {
    Velk::ThreadActivity::Scope counting;
    // 10000 blocks of 512 frames are about 107 seconds of sound at 48000 Hz, so rare work inside a
    // block also has a chance to show.
    for (int i = 0; i < 10000; ++i)
      h.block(512);
    // The counts are copied out before the scope ends, which keeps the checks and their messages
    // out of the measurement.
    counts = counting.counts();
  }
  EXPECT_EQ(counts.allocations(), 0) << counts;
  EXPECT_EQ(counts.releases(), 0) << counts;
  EXPECT_EQ(counts.mutexLocks, 0) << counts;
  EXPECT_EQ(counts.blockingCalls(), 0) << counts;
}

}  // namespace DeviceTestLocal
