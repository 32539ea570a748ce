// A synced deck on the master's beat in the real program (`Velk -engine` with the real engine
// library on a private JACK dummy server, the fake panel as the second process), as a DJ hears it:
// deck 1 is the master and plays a 120 BPM click track on the left channel, deck 2 plays a 126 BPM
// one on the right and is synced to it. The recorded master pair shows how far each of deck 2's
// clicks sounds from deck 1's nearest one: from deck 2's start, while deck 1 loops a bar and half
// of it, and after deck 1's tempo is changed and reset. Clicks in a cycle the server reported lost
// are passed over; Velk's own overruns are counted.

#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramRun.h"
#include "support/JackTestClient.h"
#include "support/JackTestPeriod.h"
#include "support/SignalAnalysis.h"
#include "tests/engine/signalpath/SyncClicks.h"

namespace {

using TestSupport::JackTestClient;

constexpr double kRate = SyncClicks::kRate;
constexpr double kBoundMs = 2.0;

long frames(double seconds) {
  return std::lround(seconds * kRate);
}

/// How deck 2's clicks in a stretch of the recording sounded against deck 1's.
struct Offsets {
  int clicks = 0;
  int passedOver = 0;    // in a lost cycle
  double worstMs = 0.0;  // signed, the largest distance
  std::string all;
};

class SyncRunTest : public ProgramRun {
protected:
  /// Records seconds more.
  void recordMore(JackTestClient& recorder, double seconds) {
    ASSERT_TRUE(recorder.waitForFrames(frames(seconds), 60000));
  }
  /// Deck 2's clicks in [from, to) against deck 1's nearest, the recording read up to now.
  static Offsets offsets(const JackTestClient& recorder, long from, long to) {
    const long end = recorder.recordedFrames();
    const std::vector<double> master = TestSupport::onsets(recorder.recorded(0, 0, end), kRate, 0.5, 0.1);
    const std::vector<double> follower = TestSupport::onsets(recorder.recorded(1, 0, end), kRate, 0.5, 0.1);
    const std::vector<std::pair<long, long>> lost = xrunCycles(recorder, 0);
    Offsets result;
    char text[48];
    for (double t : follower) {
      const long at = std::lround(t * kRate);
      // A click near the recording's end may have its master click just beyond it.
      if (at < from || at >= std::min(to, end - frames(0.3)) || master.empty())
        continue;
      const auto after = std::lower_bound(master.begin(), master.end(), t);
      double nearest = after == master.end() ? master.back() : *after;
      if (after != master.begin() && std::fabs(*(after - 1) - t) < std::fabs(nearest - t))
        nearest = *(after - 1);
      const long other = std::lround(nearest * kRate);
      // A lost cycle moves what follows it in the recording.
      const bool inLost = std::any_of(lost.begin(), lost.end(), [&](const std::pair<long, long>& cycle) {
        return std::min(at, other) < cycle.second && cycle.first < std::max(at, other);
      });
      if (inLost) {
        ++result.passedOver;
        continue;
      }
      const double ms = (t - nearest) * 1000.0;
      if (std::fabs(ms) > std::fabs(result.worstMs))
        result.worstMs = ms;
      ++result.clicks;
      std::snprintf(text, sizeof text, "%.2f ms at %.2f s; ", ms, t);
      result.all += text;
    }
    return result;
  }
  /// Deck 2's clicks in [from, to) sound within the bound of deck 1's, at least `clicks` of them.
  static void expectInStep(const JackTestClient& recorder, long from, long to, int clicks, const char* what) {
    const Offsets o = offsets(recorder, from, to);
    std::printf("%s: deck 2's clicks at worst %.2f ms from deck 1's over %d clicks (%d passed over for a lost cycle)\n",
                what, o.worstMs, o.clicks, o.passedOver);
    EXPECT_GE(o.clicks, clicks) << what;
    if (TestSupport::kTimingJudged) {
      EXPECT_LE(std::fabs(o.worstMs), kBoundMs) << what << ": " << o.all;
    }
  }
};

TEST_F(SyncRunTest, ASyncedDeckSoundsOnTheMastersBeatFromItsStartWhileTheMasterLoopsAndAfterATempoReset) {
  ASSERT_TRUE(SyncClicks::write(track("master.wav"), 120.0, 0, 60));
  ASSERT_TRUE(SyncClicks::write(track("follower.wav"), 126.0, 1, 60));
  TimedRunServer server;
  ASSERT_NO_FATAL_FAILURE(startEngine());
  std::unique_ptr<JackTestClient> recorder = record(server);
  ASSERT_NO_FATAL_FAILURE(choose("/Engine/Preferences/AutoGain", "Off"));
  load(1, track("master.wav"));
  load(2, track("follower.wav"));
  ASSERT_TRUE(ShellTest::waitUntil([&] { return ready(1) && ready(2); }, 60000))
      << logText("VelkEngine.log").right(4000).toStdString();
  // Both decks heard at the crossfader's middle, deck 1 the tempo master and deck 2 synced to it.
  ASSERT_NO_FATAL_FAILURE(turn("/Engine/Master/Deck2CrossfaderRight", true));
  ASSERT_NO_FATAL_FAILURE(fade("/Engine/Master/Crossfader", 0.5f));
  ASSERT_NO_FATAL_FAILURE(choose("/Engine/Master/MasterDeckSet", "Deck A"));
  ASSERT_NO_FATAL_FAILURE(turn(deckPath(2, "/Deck/Sync"), true));

  recorder->countXruns();
  const size_t logAtPlay = server.serverLog().size();
  const int64_t playAt = TestSupport::monotonicNs();
  ASSERT_NO_FATAL_FAILURE(turn(deckPath(1, "/Deck/Play"), true));
  ASSERT_NO_FATAL_FAILURE(recordMore(*recorder, 1.5));

  // Deck 2 starts from its first beat, wherever deck 1 is in its bar.
  const long start = recorder->recordedFrames();
  ASSERT_NO_FATAL_FAILURE(turn(deckPath(2, "/Deck/Play"), true));
  ASSERT_NO_FATAL_FAILURE(recordMore(*recorder, 6.0));
  expectInStep(*recorder, start, recorder->recordedFrames(), 8, "from deck 2's start");

  // Deck 1 loops from wherever it is: a loop of the loop button's size, then half of it.
  const long loop = recorder->recordedFrames();
  _panel->press(deckPath(1, "/Deck/SetLoop1"));
  ASSERT_NO_FATAL_FAILURE(recordMore(*recorder, 8.0));
  expectInStep(*recorder, loop, recorder->recordedFrames(), 12, "while deck 1 loops");
  const long half = recorder->recordedFrames();
  _panel->press(deckPath(1, "/Deck/SetLoop1"));
  ASSERT_NO_FATAL_FAILURE(recordMore(*recorder, 8.0));
  expectInStep(*recorder, half, recorder->recordedFrames(), 12, "while deck 1 loops half as long");
  const long unlooped = recorder->recordedFrames();
  ASSERT_NO_FATAL_FAILURE(turn(deckPath(1, "/Deck/Loop"), false));
  ASSERT_NO_FATAL_FAILURE(recordMore(*recorder, 4.0));
  expectInStep(*recorder, unlooped, recorder->recordedFrames(), 6, "after deck 1's loop");

  // Deck 1 4 % faster, then its tempo reset.
  const long faster = recorder->recordedFrames();
  _panel->setValue(deckPath(1, "/Deck/Speed"), 0.75f);
  ASSERT_NO_FATAL_FAILURE(recordMore(*recorder, 4.0));
  expectInStep(*recorder, faster, recorder->recordedFrames(), 6, "deck 1 4 % faster");
  const long reset = recorder->recordedFrames();
  _panel->press(deckPath(1, "/Deck/ResetTempo"));
  ASSERT_NO_FATAL_FAILURE(recordMore(*recorder, 5.0));
  expectInStep(*recorder, reset, recorder->recordedFrames(), 8, "after deck 1's tempo reset");

  const std::string serverLog = server.serverLog().substr(logAtPlay);
  const int velkOverruns = ShellTest::JackServer::overrunCycles(serverLog, kVelkClient);
  const int machineStalls = machineStallsSince(playAt);
  std::printf(
      "xruns from the first play: %d; the server started %d cycle(s) late and found Velk still running "
      "past the period in %d; the machine stalled every processor %d time(s)\n",
      recorder->xruns(), ShellTest::JackServer::lateCycleStarts(serverLog), velkOverruns, machineStalls);
  EXPECT_EQ(quit(), 0);
  // As in the first-playable runs: no block of Velk's took longer than its period on its own clock;
  // the server's count also takes in a cycle the machine stalls now and then, and one for each
  // stall of every processor the witness saw, which are the machine's.
  EXPECT_EQ(ownOverruns(), 0) << logText("VelkEngine.log").toStdString();
  EXPECT_LE(velkOverruns, 2 + machineStalls) << serverLog;
  EXPECT_FALSE(logText("VelkEngine.log").contains("Assertion failed(")) << logText("VelkEngine.log").toStdString();
  EXPECT_FALSE(recorder->recordingFull());
}

}  // namespace
