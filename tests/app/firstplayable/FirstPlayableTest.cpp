// The first playable Velk: the real program (`Velk -engine` with the real engine library) on a
// private JACK dummy server, driven by a second process that speaks the panel side of the ReWire
// pipes, as a DJ uses it: two tracks load, play, sync and crossfade; the states a DJ set survive a
// quit; bad files leave the playing decks alone; four key-locked decks start together; a deck's
// equaliser and effects shape what it plays.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramRun.h"
#include "TrackFixtures.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "support/JackTestClient.h"
#include "support/SignalAnalysis.h"
#include "support/WaitUntil.h"

namespace {

using TestSupport::JackTestClient;

constexpr double kRate = TrackFixtures::kRate;
/// The default master volume of -1.5 dB as a factor, with gain, fader and crossfader end at unity.
constexpr double kMasterGain = 0.8414;
/// Frames of audio time.
long frames(double seconds) {
  return std::lround(seconds * kRate);
}

/// The xruns the recorder reported in [from, to), in seconds from `from`: a cycle lost there shifts
/// the rest of the recording by a period, which a tempo fit must not take for a tempo change.
std::vector<double> xrunTimes(const JackTestClient& recorder, long from, long to) {
  EXPECT_LE(recorder.xruns(), JackTestClient::kMaxXrunPositions)
      << "lost cycles whose place in the recording is unknown";
  std::vector<double> times;
  for (long at : recorder.xrunFrames())
    if (at >= from && at < to)
      times.push_back(double(at - from) / kRate);
  return times;
}

class FirstPlayableTest : public ProgramRun {
protected:
  /// Stops deck 1 and returns for how long after the press its 440 Hz marker stays above floorDb in
  /// the recording, in tenths of a second, looking 3.5 s ahead.
  double markerSecondsAfterStop(JackTestClient& recorder, double floorDb) {
    const long stop = recorder.recordedFrames();
    _panel->setOn(deckPath(1, "/Deck/Play"), false);
    EXPECT_TRUE(recorder.waitForFrames(stop + frames(3.5) - recorder.recordedFrames(), 60000));
    const std::vector<double> levels = TestSupport::bandLevelsDb(recorder.recorded(0, stop, stop + frames(3.5)), 0,
                                                                 frames(3.5), TrackFixtures::kDeck1Marker, kRate, 0.1);
    size_t audible = 0;
    for (size_t window = 0; window < levels.size(); ++window)
      if (levels[window] > floorDb)
        audible = window + 1;
    return 0.1 * double(audible);
  }
  /// Waits until decks 1 and 2 are ready, and still are a little later.
  void waitReady() {
    ASSERT_TRUE(ShellTest::waitUntil([&] { return ready(1) && ready(2); }, 60000))
        << logText("VelkEngine.log").right(4000).toStdString();
    ASSERT_TRUE(ShellTest::holds([&] { return ready(1) && ready(2); })) << "both decks stay ready";
  }
};

TEST_F(FirstPlayableTest, ADjSetsUpTheDecksAndWhatTheySetOutlivesAQuitWhileTheTrackAndTransportStartAfresh) {
  ASSERT_TRUE(TrackFixtures::writeDecks(_tracks));
  ShellTest::SharedJackServer server;
  ASSERT_NO_FATAL_FAILURE(startEngine());

  // Start: the four decks with their deck and mixer nodes, and the master node.
  for (int deck = 1; deck <= 4; ++deck)
    for (const char* node : {"/Deck/children", "/Mixer/children"}) {
      const std::optional<PanelFrame> frame = _panel->state(deckPath(deck, node));
      EXPECT_TRUE(frame && !frame->state.isNone()) << deckPath(deck, node);
    }
  const std::optional<PanelFrame> master = _panel->state("/Engine/Master/children");
  EXPECT_TRUE(master && !master->state.isNone());

  // Load: the WAV on deck 1, the MP3 on deck 2; both become ready.
  load(1, track("deck1.wav"));
  load(2, track("deck2.mp3"));
  ASSERT_NO_FATAL_FAILURE(waitReady());
  EXPECT_EQ(_panel->text(deckPath(1, "/Deck/TrackName")).toStdString(), track("deck1.wav").toStdString());
  EXPECT_EQ(_panel->text(deckPath(2, "/Deck/TrackName")).toStdString(), track("deck2.mp3").toStdString());

  // What the DJ sets, then the quit.
  ASSERT_NO_FATAL_FAILURE(turn("/Engine/Master/Deck2CrossfaderRight", true));
  ASSERT_NO_FATAL_FAILURE(choose(deckPath(1, "/Deck/TimecodeChannel"), "Control Input 2"));
  ASSERT_NO_FATAL_FAILURE(turn(deckPath(1, "/Deck/ShowClock"), true));
  ASSERT_NO_FATAL_FAILURE(fade("/Engine/Master/CrossfaderCurve", 0.3f));
  ASSERT_EQ(quit(), 0) << logText("VelkEngine.log").right(4000).toStdString();
  const QByteArray savedName = savedState(stateFolder() + "VelkEngineState.xml", "/Engine/Deck1/Deck/TrackName");
  EXPECT_EQ(StringTranslator::stringOf(State(StateType::String, savedName.constData(), savedName.size())).toStdString(),
            track("deck1.wav").toStdString())
      << "deck 1's track name is saved";

  // A second start in the same world.
  ASSERT_NO_FATAL_FAILURE(startEngine());
  EXPECT_EQ(_panel->choice(deckPath(1, "/Deck/TimecodeChannel")).toStdString(), "Control Input 2");
  EXPECT_TRUE(_panel->isOn(deckPath(1, "/Deck/ShowClock")));
  EXPECT_NEAR(_panel->value("/Engine/Master/CrossfaderCurve"), 0.3f, 1e-4f);
  EXPECT_TRUE(_panel->isOn("/Engine/Master/Deck2CrossfaderRight"));
  EXPECT_EQ(_panel->text(deckPath(1, "/Deck/TrackName")).toStdString(), "");
  EXPECT_FALSE(_panel->isOn(deckPath(1, "/Deck/Play")));
  EXPECT_FALSE(_panel->isOn(deckPath(1, "/Deck/Sync")));
  EXPECT_NEAR(_panel->value("/Engine/Master/Crossfader"), 0.5f, 1e-4f);
  EXPECT_EQ(quit(), 0);
}

TEST_F(FirstPlayableTest, TwoTracksPlaySyncAndCrossfadeWhileBadFilesOnAThirdDeckLeaveThemPlaying) {
  ASSERT_TRUE(TrackFixtures::writeDecks(_tracks));
  const double deck1Rms = TrackFixtures::fileRms(track("deck1.wav"));
  ASSERT_GT(deck1Rms, 0.0);
  ShellTest::SharedJackServer server;
  ASSERT_NO_FATAL_FAILURE(startEngine());
  std::unique_ptr<JackTestClient> recorder = record(server);

  // Gain at unity: no automatic gain from the tracks' peaks.
  ASSERT_NO_FATAL_FAILURE(choose("/Engine/Preferences/AutoGain", "Off"));
  load(1, track("deck1.wav"));
  load(2, track("deck2.mp3"));
  ASSERT_NO_FATAL_FAILURE(waitReady());
  // The MP3 names its artist and title in its tag.
  EXPECT_TRUE(ShellTest::waitUntil(
      [&] { return _panel->text(deckPath(2, "/Deck/ArtistName")) == TrackFixtures::kDeck2Artist; }, 10000))
      << _panel->text(deckPath(2, "/Deck/ArtistName")).toStdString();
  EXPECT_EQ(_panel->text(deckPath(2, "/Deck/SongName")).toStdString(), TrackFixtures::kDeck2Title);
  // Decks 1 and 2 both start on the left: deck 2 goes right. Deck 1 is the tempo master.
  ASSERT_NO_FATAL_FAILURE(turn("/Engine/Master/Deck2CrossfaderRight", true));
  ASSERT_NO_FATAL_FAILURE(choose("/Engine/Master/MasterDeckSet", "Deck A"));
  ASSERT_NO_FATAL_FAILURE(fade("/Engine/Master/Crossfader", 0.0f));

  // Deck 1 alone: silence before play, then the track at the master volume.
  ASSERT_TRUE(recorder->clearRecording());
  ASSERT_TRUE(recorder->waitForFrames(frames(1.0)));
  EXPECT_LT(levelDb(*recorder, 0, recorder->recordedFrames()), -80.0);
  recorder->countXruns();
  const size_t logAtPlay = server.serverLog().size();
  const int64_t playAt = TestSupport::monotonicNs();
  ASSERT_NO_FATAL_FAILURE(turn(deckPath(1, "/Deck/Play"), true));
  const long play1 = recorder->recordedFrames();
  ASSERT_TRUE(recorder->waitForFrames(play1 + frames(6.0) - recorder->recordedFrames(), 60000));
  EXPECT_NEAR(levelDb(*recorder, play1 + frames(2.0), play1 + frames(6.0)), TestSupport::toDb(deck1Rms * kMasterGain),
              1.0);

  // Sync: deck 2 plays and follows deck 1's tempo; after 4 s the crossfader moves across in 20
  // steps over 2 s, paced by the recording.
  ASSERT_NO_FATAL_FAILURE(turn(deckPath(2, "/Deck/Play"), true));
  ASSERT_NO_FATAL_FAILURE(turn(deckPath(2, "/Deck/Sync"), true));
  const long synced = recorder->recordedFrames();
  ASSERT_TRUE(recorder->waitForFrames(synced + frames(4.0) - recorder->recordedFrames(), 60000));
  const long fadeStart = recorder->recordedFrames();
  // Deck 1 alone until now: its beat in the recording's time.
  const TestSupport::BeatFit deck1Beat =
      TestSupport::beatOf(recorder->recorded(0, play1, fadeStart), kRate, xrunTimes(*recorder, play1, fadeStart));
  EXPECT_TRUE(deck1Beat.valid) << deck1Beat.onsets << " onsets";
  EXPECT_NEAR(deck1Beat.bpm, 120.0, 0.1);
  for (int step = 1; step <= 20; ++step) {
    _panel->setValue("/Engine/Master/Crossfader", step / 20.0f);
    ASSERT_TRUE(recorder->waitForFrames(fadeStart + frames(0.1 * step) - recorder->recordedFrames(), 60000));
  }
  ASSERT_NO_FATAL_FAILURE(fade("/Engine/Master/Crossfader", 1.0f));
  const long fadeEnd = recorder->recordedFrames();
  ASSERT_TRUE(recorder->waitForFrames(fadeEnd + frames(10.5) - recorder->recordedFrames(), 60000));
  const std::vector<float> left = recorder->recorded(0, 0, recorder->recordedFrames());
  const double deck2Marker = TrackFixtures::kDeck2Marker * TrackFixtures::kDeck1Bpm / TrackFixtures::kDeck2Bpm;
  // Each marker's level in 0.5 s windows as the mean power of 50 ms blocks: a cycle lost on the way
  // to the recording (an xrun the server reports, named beside the bound) moves the rest of the
  // recording by a period, which a level read over the whole window would count as a drop. A drop of
  // the sound itself lasts longer than a block and still counts.
  const std::vector<double> falling =
      TestSupport::bandPowerLevelsDb(left, fadeStart, fadeEnd, TrackFixtures::kDeck1Marker, kRate);
  const std::vector<double> rising = TestSupport::bandPowerLevelsDb(left, fadeStart, fadeEnd, deck2Marker, kRate);
  ASSERT_GE(falling.size(), 3u);
  const std::vector<double> fadeXruns = xrunTimes(*recorder, fadeStart, fadeEnd + frames(0.2));
  for (size_t window = 1; window < falling.size(); ++window) {
    EXPECT_LE(falling[window], falling[window - 1] + 1.0)
        << "deck 1's marker, window " << window << " of " << ::testing::PrintToString(falling) << "; xruns at (s) "
        << ::testing::PrintToString(fadeXruns);
    EXPECT_GE(rising[window], rising[window - 1] - 1.0)
        << "deck 2's marker, window " << window << " of " << ::testing::PrintToString(rising) << "; xruns at (s) "
        << ::testing::PrintToString(fadeXruns);
  }
  const long atOne = fadeEnd + frames(0.5);
  EXPECT_LE(TestSupport::bandLevelDb(left, atOne, atOne + frames(2.0), TrackFixtures::kDeck1Marker, kRate),
            TestSupport::bandLevelDb(left, atOne, atOne + frames(2.0), deck2Marker, kRate) - 30.0);

  // Tempo: deck 2 alone (its kicks are on the right channel) plays at deck 1's 120 BPM. Onsets near
  // a lost cycle are left out of the fit; a busy machine that loses many gets 5 s more to hear 16
  // clear of them (the phase below takes the rest of the track's length).
  TestSupport::BeatFit deck2Beat;
  std::vector<double> tempoBreaks;
  for (double seconds = 10.0; seconds <= 15.0 && !deck2Beat.valid; seconds += 5.0) {
    const long tempoEnd = atOne + frames(seconds);
    ASSERT_TRUE(recorder->waitForFrames(tempoEnd + frames(0.2) - recorder->recordedFrames(), 60000));
    tempoBreaks = xrunTimes(*recorder, atOne, tempoEnd + frames(0.2));
    deck2Beat = TestSupport::beatOf(recorder->recorded(1, atOne, tempoEnd), kRate, tempoBreaks);
  }
  EXPECT_TRUE(deck2Beat.valid) << deck2Beat.onsets << " onsets clear of the lost cycles at (s) "
                               << ::testing::PrintToString(tempoBreaks);
  EXPECT_NEAR(deck2Beat.bpm, 120.0, 0.1);

  // Phase: at the crossfader's middle both decks sound, deck 1's kicks on the left channel and deck
  // 2's on the right, so one stretch of the recording holds both beats. Both channels come from the
  // same cycles of Velk and of the recorder, so a cycle lost by either (a busy machine) moves both
  // beats alike: each fit takes the reported lost cycles as breaks, and only Velk's own sync can
  // move one beat against the other. The stretch grows until both fits hold 16 onsets clear of the
  // breaks; the track's end bounds it.
  ASSERT_NO_FATAL_FAILURE(fade("/Engine/Master/Crossfader", 0.5f));
  const long phaseFrom = recorder->recordedFrames();
  TestSupport::BeatFit first, second;
  std::vector<double> phaseBreaks;
  for (double seconds = 10.0; seconds <= 30.0 && !(first.valid && second.valid); seconds += 5.0) {
    const long to = phaseFrom + frames(seconds);
    // A lost cycle is reported a few cycles after it: the breaks reach past the stretch's end.
    ASSERT_TRUE(recorder->waitForFrames(to + frames(0.2) - recorder->recordedFrames(), 60000));
    phaseBreaks = xrunTimes(*recorder, phaseFrom, to + frames(0.2));
    first = TestSupport::beatOf(recorder->recorded(0, phaseFrom, to), kRate, phaseBreaks);
    second = TestSupport::beatOf(recorder->recorded(1, phaseFrom, to), kRate, phaseBreaks);
  }
  ASSERT_TRUE(first.valid && second.valid)
      << first.onsets << " and " << second.onsets << " onsets clear of the lost cycles at (s) "
      << ::testing::PrintToString(phaseBreaks);
  EXPECT_NEAR(first.bpm, 120.0, 0.1);
  EXPECT_NEAR(second.bpm, 120.0, 0.1);
  const double offsetMs = 1000.0 * std::remainder(second.phase - first.phase, 60.0 / first.bpm);
  std::printf(
      "phase offset of deck 2's onsets from deck 1's at crossfader 0.5: %.2f ms (worst onsets %.2f and %.2f ms "
      "off their lines; %d and %d onsets; lost cycles at (s) %s)\n",
      offsetMs, first.worstMs, second.worstMs, first.onsets, second.onsets,
      ::testing::PrintToString(phaseBreaks).c_str());
  EXPECT_NEAR(offsetMs, 0.0, 2.0) << "deck 2's beat against deck 1's; lost cycles at (s) "
                                  << ::testing::PrintToString(phaseBreaks);

  // Bad input on deck 3 while decks 1 and 2 play on at the crossfader's middle.
  QFile(track("x.mp3")).open(QIODevice::WriteOnly);
  QFile text(track("x.wav"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("This is not audio, whatever its name says.\n");
  text.close();
  // Deck 3 holds a track first, so that a refused file has names to take away.
  load(3, track("deck2.mp3"));
  EXPECT_TRUE(ShellTest::waitUntil(
      [&] { return _panel->text(deckPath(3, "/Deck/ArtistName")) == TrackFixtures::kDeck2Artist; }, 60000));
  const long badStart = recorder->recordedFrames();
  for (const char* name : {"x.mp3", "x.wav"}) {
    load(3, track(name));
    EXPECT_TRUE(
        ShellTest::waitUntil([&] { return logText("VelkEngine.log").contains("Couldn't open " + track(name)); }, 30000))
        << "the engine log names " << name;
  }
  ASSERT_TRUE(recorder->waitForFrames(frames(1.0)));
  const long badEnd = recorder->recordedFrames();
  EXPECT_FALSE(ready(3)) << "deck 3 shows no time";
  EXPECT_EQ(_panel->text(deckPath(3, "/Deck/ArtistName")).toStdString(), "");
  EXPECT_EQ(_panel->text(deckPath(3, "/Deck/SongName")).toStdString(), "");
  // A cycle the server reports as an xrun reaches the recording as a silent period, whoever was
  // late: the xrun bound below judges those, this check every other gap.
  const std::vector<std::pair<long, long>> lostCycles = xrunCycles(*recorder, badStart);
  for (int channel = 0; channel < 2; ++channel)
    EXPECT_LE(TestSupport::longestStretchBelowMs(recorder->recorded(channel, badStart, badEnd), 0, badEnd - badStart,
                                                 -60.0, kRate, lostCycles),
              10.0)
        << "channel " << channel << " has a gap";

  // Quit: the xruns from the first play on, and no failed assertion in the engine's log.
  const int xruns = recorder->xruns();
  const std::string serverLog = server.serverLog().substr(logAtPlay);
  const int lateStarts = ShellTest::JackServer::lateCycleStarts(serverLog);
  const int velkOverruns = ShellTest::JackServer::overrunCycles(serverLog, kVelkClient);
  const int machineStalls = machineStallsSince(playAt);
  std::printf(
      "xruns from the first play to the quit: %d; the server started %d cycle(s) late and found Velk "
      "still running past the period in %d; the machine stalled every processor %d time(s)\n",
      xruns, lateStarts, velkOverruns, machineStalls);
  EXPECT_EQ(quit(), 0);
  // No block of Velk's took longer than its period on its own clock. The server's count is higher
  // at times: the virtual machines this runs on wake the dummy driver late now and then, and wake
  // even the test's own trivial clients too late for a cycle, with nothing else running (one to four
  // xruns in 40 s); and each time the machine stalls every processor, whoever runs in that cycle is
  // late. Those are the machine's.
  EXPECT_EQ(ownOverruns(), 0) << logText("VelkEngine.log").toStdString();
  EXPECT_LE(velkOverruns, 2 + machineStalls) << serverLog;
  EXPECT_FALSE(logText("VelkEngine.log").contains("Assertion failed(")) << logText("VelkEngine.log").toStdString();
  EXPECT_FALSE(recorder->recordingFull());
}

// Four decks with key lock start in the same block: three follow deck 1's tempo through their
// time-stretchers, and the card is never overrun by Velk while the stretchers start together.
TEST_F(FirstPlayableTest, FourKeyLockedDecksStartedTogetherDoNotOverrunTheCard) {
  ASSERT_TRUE(TrackFixtures::writeDecks(_tracks));
  ShellTest::SharedJackServer server;
  ASSERT_NO_FATAL_FAILURE(startEngine());
  std::unique_ptr<JackTestClient> recorder = record(server);

  // The decks are made with the élastique stretcher when they load.
  ASSERT_NO_FATAL_FAILURE(choose("/Engine/Master/TimeStretchMode", "Elastique Transient"));
  ASSERT_NO_FATAL_FAILURE(choose("/Engine/Preferences/AutoGain", "Off"));
  ASSERT_NO_FATAL_FAILURE(choose("/Engine/Master/MasterDeckSet", "Deck A"));
  load(1, track("deck1.wav"));
  for (int deck = 2; deck <= 4; ++deck)
    load(deck, track("deck2.mp3"));
  ASSERT_TRUE(ShellTest::waitUntil([&] { return ready(1) && ready(2) && ready(3) && ready(4); }, 60000))
      << logText("VelkEngine.log").right(4000).toStdString();
  for (int deck = 1; deck <= 4; ++deck) {
    ASSERT_NO_FATAL_FAILURE(turn(deckPath(deck, "/Deck/KeyTempoLock"), true));
    if (deck > 1) {
      ASSERT_NO_FATAL_FAILURE(turn(deckPath(deck, "/Deck/Sync"), true));
    }
  }

  recorder->countXruns();
  const size_t logAtPlay = server.serverLog().size();
  const int64_t playAt = TestSupport::monotonicNs();
  // The four presses go out back to back and reach the engine in one tick.
  for (int deck = 1; deck <= 4; ++deck)
    _panel->setOn(deckPath(deck, "/Deck/Play"), true);
  for (int deck = 1; deck <= 4; ++deck)
    ASSERT_TRUE(_panel->waitFor(deckPath(deck, "/Deck/Play"), [](const PanelFrame& frame) {
      return frame.state.read<uint8_t>(TwoStateTranslator::StateOffset) != 0;
    })) << deck;
  const long play = recorder->recordedFrames();
  ASSERT_TRUE(recorder->waitForFrames(play + frames(10.0) - recorder->recordedFrames(), 60000));
  EXPECT_GT(levelDb(*recorder, play + frames(1.0), play + frames(10.0)), -40.0) << "the decks play";

  const std::string serverLog = server.serverLog().substr(logAtPlay);
  const int velkOverruns = ShellTest::JackServer::overrunCycles(serverLog, kVelkClient);
  const int machineStalls = machineStallsSince(playAt);
  std::printf(
      "four key-locked decks: %d xrun(s), the server started %d cycle(s) late, Velk overran %d, the "
      "machine stalled every processor %d time(s)\n",
      recorder->xruns(), ShellTest::JackServer::lateCycleStarts(serverLog), velkOverruns, machineStalls);
  // The stretchers start on their workers, so the start costs the cycle no more than plain play:
  // no block of Velk's may take longer than its period on its own clock. The server's count also
  // takes in the cycles the virtual machines this runs on stall now and then whoever runs in them
  // (the test's own recorder misses cycles with it): two of those, and one for each stall of every
  // processor the witness saw, are the machine's.
  EXPECT_LE(velkOverruns, 2 + machineStalls) << serverLog;
  EXPECT_EQ(quit(), 0);
  EXPECT_EQ(ownOverruns(), 0) << logText("VelkEngine.log").toStdString();
  EXPECT_FALSE(logText("VelkEngine.log").contains("Assertion failed(")) << logText("VelkEngine.log").toStdString();
}

// Deck 1 through the program's own equaliser and effects rack: the low kill takes its kicks out, and
// a Delay on its first effect slot carries its marker on after the deck stops.
TEST_F(FirstPlayableTest, DeckOnesLowKillTakesOutItsKicksAndADelayCarriesItsMarkerPastItsStop) {
  ASSERT_TRUE(TrackFixtures::writeDecks(_tracks));
  ShellTest::SharedJackServer server;
  ASSERT_NO_FATAL_FAILURE(startEngine());
  std::unique_ptr<JackTestClient> recorder = record(server);
  ASSERT_NO_FATAL_FAILURE(choose("/Engine/Preferences/AutoGain", "Off"));
  load(1, track("deck1.wav"));
  ASSERT_TRUE(ShellTest::waitUntil([&] { return ready(1); }, 60000))
      << logText("VelkEngine.log").right(4000).toStdString();
  recorder->countXruns();
  const size_t logAtPlay = server.serverLog().size();
  const int64_t playAt = TestSupport::monotonicNs();
  ASSERT_NO_FATAL_FAILURE(turn(deckPath(1, "/Deck/Play"), true));

  // The low kill: deck 1's 60 Hz kicks (on the left channel) drop by at least 20 dB.
  const long play = recorder->recordedFrames();
  ASSERT_TRUE(recorder->waitForFrames(play + frames(3.0) - recorder->recordedFrames(), 60000));
  const double kicks = TestSupport::bandLevelDb(recorder->recorded(0, 0, recorder->recordedFrames()),
                                                play + frames(1.0), play + frames(3.0), 60.0, kRate);
  ASSERT_NO_FATAL_FAILURE(turn(deckPath(1, "/Mixer/EqLowKill"), true));
  const long killed = recorder->recordedFrames();
  ASSERT_TRUE(recorder->waitForFrames(killed + frames(2.5) - recorder->recordedFrames(), 60000));
  const double killedKicks = TestSupport::bandLevelDb(recorder->recorded(0, 0, recorder->recordedFrames()),
                                                      killed + frames(0.5), killed + frames(2.5), 60.0, kRate);
  EXPECT_LE(killedKicks, kicks - 20.0) << "kicks at " << kicks << " dB, killed at " << killedKicks << " dB";
  ASSERT_NO_FATAL_FAILURE(turn(deckPath(1, "/Mixer/EqLowKill"), false));

  // The marker after "Play" off, dry and then through a Delay at full feedback.
  const long now = recorder->recordedFrames();
  const double marker = TestSupport::bandLevelDb(recorder->recorded(0, 0, now), now - frames(1.0), now,
                                                 TrackFixtures::kDeck1Marker, kRate);
  const double floorDb = marker - 40.0;
  const double dry = markerSecondsAfterStop(*recorder, floorDb);
  ASSERT_NO_FATAL_FAILURE(turn(deckPath(1, "/Deck/Play"), true));
  ASSERT_NO_FATAL_FAILURE(choose(deckPath(1, "/Mixer/FXRack/FX1/Effect"), "Delay"));
  ASSERT_NO_FATAL_FAILURE(turn(deckPath(1, "/Mixer/FXRack/FX1/Enable"), true));
  ASSERT_NO_FATAL_FAILURE(fade(deckPath(1, "/Mixer/FXRack/FX1/Mix"), 1.0f));
  ASSERT_NO_FATAL_FAILURE(fade(deckPath(1, "/Mixer/FXRack/FX1/ParamKnob"), 0.75f));
  const long wetFrom = recorder->recordedFrames();
  ASSERT_TRUE(recorder->waitForFrames(wetFrom + frames(1.5) - recorder->recordedFrames(), 60000));
  const double wet = markerSecondsAfterStop(*recorder, floorDb);
  std::printf("deck 1's kicks: %.1f dB open, %.1f dB killed; its marker lasts %.1f s dry and %.1f s with the Delay\n",
              kicks, killedKicks, dry, wet);
  EXPECT_GE(wet, dry + 1.0);

  const std::string serverLog = server.serverLog().substr(logAtPlay);
  const int velkOverruns = ShellTest::JackServer::overrunCycles(serverLog, kVelkClient);
  // As in the runs above: a stalled cycle now and then is the machine's, an overrun of Velk's own is not.
  const int machineStalls = machineStallsSince(playAt);
  EXPECT_LE(velkOverruns, 2 + machineStalls) << "the machine stalled every processor " << machineStalls << " time(s)\n"
                                             << serverLog;
  EXPECT_EQ(quit(), 0);
  EXPECT_EQ(ownOverruns(), 0) << logText("VelkEngine.log").toStdString();
  EXPECT_FALSE(logText("VelkEngine.log").contains("Assertion failed(")) << logText("VelkEngine.log").toStdString();
}

}  // namespace
