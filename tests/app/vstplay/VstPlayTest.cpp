// A plug-in effect in a process of its own while four decks play: the real program (`Velk -engine`
// with the real engine library and host program) on a private JACK dummy server, the plug-in
// scanned and chosen through deck 1's VstEffect node as Velk restores the plug-in last used there,
// its decay turned through a learned knob, and its host process killed mid-play. The engine plays
// on without a gap, the deck falls back to its dry sound and shows no plug-in, and choosing the
// plug-in again starts a new host.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <signal.h>

#include <gtest/gtest.h>

#include "ProgramRun.h"
#include "engine/effects/vst/ScanFixtures.h"
#include "engine/sources/AudioFixtures.h"
#include "support/JackTestClient.h"
#include "support/ScopedEnvironment.h"
#include "support/SignalAnalysis.h"
#include "support/WaitUntil.h"

namespace {

using TestSupport::JackTestClient;

constexpr double kRate = 44100.0;
constexpr int kSeconds = 120;
// Deck 1's track: bursts of white noise (peak 0.3, a different sequence on each channel) of 0.2 s
// every 2 s from 1 s on, digital silence between them.
constexpr double kFirstBurst = 1.0, kBurstEvery = 2.0, kBurstLength = 0.2;
constexpr float kNoisePeak = 0.3f;
// Decks 2 to 4: steady sines of -26 dBFS, low enough that a 2 kHz high-pass leaves them more than
// 120 dB down, so what it passes is deck 1's.
constexpr double kSines[] = {60.0, 90.0, 120.0};
constexpr double kSineLevel = 0.05;
constexpr double kHighPassHz = 2000.0;
// Dragonfly Room's own decay (0.4 s) lets its sound above 2 kHz die away by some 80 dB a second, so
// that 0.3 s after a burst's end its tail is 50 to 53 dB below the burst at half mix. The run turns
// the decay to 2.6 s through deck 1's first learned knob, which leaves the tail some 38 dB below;
// it must be within 50 dB of the burst, where the dry deck is more than 80 dB below 20 ms after it.
constexpr int kRoomDecay = 7;        // the plug-in's parameter "Decay", 0.1 s to 10 s
constexpr float kLongDecay = 0.25f;  // 2.575 s
constexpr double kTailBelowDb = 50.0;
const char* const kRoomName = "DragonflyRoomReverb-vst";
const std::string kVstEffect = "/Mixer/FXRack/VstEffect";

long frames(double seconds) {
  return std::lround(seconds * kRate);
}

/// Writes deck 1's bursts and the three sines, 24-bit so that their quantisation stays far below
/// the levels measured.
bool writeTracks(const QString& folder) {
  std::minstd_rand random(50);
  std::uniform_real_distribution<float> uniform(-kNoisePeak, kNoisePeak);
  std::vector<float> noise(std::size_t(2 * frames(kBurstLength)));
  for (float& sample : noise)
    sample = uniform(random);
  const bool bursts = Fixtures::write(
      juce::File((folder + "/bursts.wav").toStdString()), int(frames(kSeconds)), 2, kRate, 24,
      [&noise](int channel, int frame) {
        const long at = frame - frames(kFirstBurst);
        const long inBurst = at % frames(kBurstEvery);
        return at >= 0 && inBurst < frames(kBurstLength) ? noise[std::size_t(2 * inBurst + channel)] : 0.0f;
      });
  if (!bursts)
    return false;
  for (double hz : kSines)
    if (!Fixtures::write(
            juce::File((folder + QString("/sine%1.wav").arg(hz)).toStdString()), int(frames(kSeconds)), 2, kRate, 24,
            [hz](int, int frame) { return float(kSineLevel * std::sin(2.0 * M_PI * hz * frame / kRate)); }))
      return false;
  return true;
}

/// The plug-in host processes the program runs now (children named VelkVstHost, not yet reaped).
std::vector<qint64> pluginHosts(qint64 program) {
  std::vector<qint64> hosts;
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile stat("/proc/" + entry + "/stat");
    if (!stat.open(QIODevice::ReadOnly))
      continue;
    // "pid (name) state ppid ...": the name may hold spaces, the fields after it do not.
    const QString line = QString::fromUtf8(stat.readAll());
    const int open = line.indexOf('('), close = line.lastIndexOf(')');
    if (open < 0 || close < open)
      continue;
    const QStringList after = line.mid(close + 2).split(' ');
    if (line.mid(open + 1, close - open - 1) == "VelkVstHost" && after.size() > 1 && after[0] != "Z" &&
        after[1].toLongLong() == program)
      hosts.push_back(entry.toLongLong());
  }
  return hosts;
}

/// One burst of deck 1 in the recording, its levels above 2 kHz.
struct Burst {
  long start = 0;      // frame of the recording
  double level = 0.0;  // dB, over the burst's middle 0.1 s
  double tail = 0.0;   // dB, over 20 ms from 0.3 s after its end
  double dry = 0.0;    // dB, from 20 ms after its end to 0.35 s after it
};

class VstPlayTest : public ProgramRun {
protected:
  /// The bursts that start at or after `from` and end their 0.6 s of measure before the recording
  /// does, waiting until there are `count` of them; fewer when the time ran out.
  std::vector<Burst> bursts(const JackTestClient& recorder, long from, std::size_t count) {
    const long needed = from + frames(kBurstEvery * double(count + 1) + 0.6);
    recorder.waitForFrames(needed - recorder.recordedFrames(), 60000);
    const long to = recorder.recordedFrames();
    std::vector<float> high = TestSupport::highPass(recorder.recorded(0, from, to), kHighPassHz, kRate);
    // The filter's start on the sines is no burst, nor is the rest of one under way at `from`.
    std::fill(high.begin(), high.begin() + std::min(long(high.size()), frames(0.01)), 0.0f);
    std::vector<Burst> found;
    for (double time : TestSupport::onsets(high, kRate, 0.5, 1.0)) {
      const long at = frames(time), end = at + frames(kBurstLength);
      if (at < frames(0.02))
        continue;
      if (end + frames(0.6) > long(high.size()))
        break;
      Burst burst;
      burst.start = from + at;
      burst.level = TestSupport::rmsDb(high, at + frames(0.05), at + frames(0.15));
      burst.tail = TestSupport::rmsDb(high, end + frames(0.3), end + frames(0.32));
      burst.dry = TestSupport::rmsDb(high, end + frames(0.02), end + frames(0.35));
      found.push_back(burst);
    }
    // Onsets in what is left between bursts (a tail, the sines' residue) are not bursts.
    double loudest = TestSupport::kSilenceDb;
    for (const Burst& burst : found)
      loudest = std::max(loudest, burst.level);
    found.erase(
        std::remove_if(found.begin(), found.end(), [loudest](const Burst& b) { return b.level < loudest - 10.0; }),
        found.end());
    if (found.size() > count)
      found.resize(count);
    return found;
  }

  /// Waits until a burst from `from` on carries the reverb's tail (the host runs and plays); the
  /// frame after that burst, or nullopt when none did within 60 s of audio.
  std::optional<long> firstTail(const JackTestClient& recorder, long from) {
    for (int tries = 0; tries < 30; ++tries) {
      for (const Burst& burst : bursts(recorder, from, 1)) {
        if (burst.tail >= burst.level - kTailBelowDb)
          return burst.start + frames(kBurstLength + 0.6);
        from = burst.start + frames(kBurstLength);
      }
      from = std::max(from, recorder.recordedFrames() - frames(kBurstEvery));
    }
    return std::nullopt;
  }

  /// Chooses the reverb on deck 1 as Velk does for the plug-in last used there once a scan finds it
  /// again: with its learned knobs, here knob 1 learned to the reverb's decay. Turns the decay long
  /// through that knob, then sets the switch on and the mix to half, with the window closed (the
  /// window is not what this run is about).
  void chooseRoom(const QString& room) {
    const std::string knob = deckPath(1, kVstEffect + "/ParamKnob1");
    _panel->setText(deckPath(1, kVstEffect + "/LastUsedEffectPath"), room);
    _panel->setText(deckPath(1, kVstEffect + "/LastUsedLearnedState"),
                    QString("<root>\n<p type=\"knob\" number=\"0\" index=\"%1\" path=\"%2\"/>\n</root>\n")
                        .arg(kRoomDecay)
                        .arg(QString::fromStdString(knob)));
    _panel->press("/Engine/VstManager/UpdatePlugins");
    const std::string effect = deckPath(1, kVstEffect + "/Effect");
    ASSERT_TRUE(ShellTest::waitUntil([&] { return _panel->choice(effect) == kRoomName; }, 60000));
    // The knob is the reverb's decay once its host runs.
    ASSERT_TRUE(ShellTest::waitUntil(
        [&] { return _panel->text(deckPath(1, kVstEffect + "/ParamKnobName1")) == "Decay"; }, 60000))
        << _panel->text(deckPath(1, kVstEffect + "/ParamKnobName1")).toStdString();
    ASSERT_NO_FATAL_FAILURE(fade(knob, kLongDecay));
    ASSERT_NO_FATAL_FAILURE(turn(deckPath(1, kVstEffect + "/Enable"), true));
    ASSERT_NO_FATAL_FAILURE(fade(deckPath(1, kVstEffect + "/Mix"), 0.5f));
    ASSERT_NO_FATAL_FAILURE(turn(deckPath(1, kVstEffect + "/Visible"), false));
  }
};

TEST_F(VstPlayTest, AKilledPluginHostLeavesFourDecksPlayingWithoutAGapAndItsDeckDryUntilThePluginIsChosenAgain) {
  const VstScanTest::DebianPluginTree plugins;
  ASSERT_TRUE(plugins.missing().isEmpty()) << plugins.missing().toStdString();
  // The one folder the program scans holds a link to Dragonfly Room.
  ASSERT_TRUE(QDir().mkpath(plugins.root()));
  const QString room = plugins.at("DragonflyRoomReverb-vst.so");
  ASSERT_TRUE(QFile::link(VstScanTest::kRoom, room));
  const ScopedEnvironment vstPath("VST_PATH", plugins.root().toUtf8());
  const ScopedEnvironment lxvstPath("LXVST_PATH", QByteArray());
  ASSERT_TRUE(writeTracks(_tracks));
  const QStringList exchangesBefore = QDir("/dev/shm").entryList(QDir::Files | QDir::System | QDir::Hidden);
  TimedRunServer server;
  ASSERT_NO_FATAL_FAILURE(startEngine());
  std::unique_ptr<JackTestClient> recorder = record(server);
  ASSERT_NO_FATAL_FAILURE(choose("/Engine/Preferences/AutoGain", "Off"));

  // A full scan makes the reverb an entry of every deck's choice.
  _panel->press("/Engine/VstManager/ScanPlugins");
  for (int deck = 1; deck <= 4; ++deck)
    ASSERT_TRUE(_panel->waitFor(
        deckPath(deck, kVstEffect + "/Effect"),
        [](const PanelFrame& frame) { return StringListTranslator::findEntry(kRoomName, frame.state) > 0; }, 120000))
        << "deck " << deck << "; " << logText("VelkEngine.log").right(4000).toStdString();

  // The four decks play.
  load(1, track("bursts.wav"));
  for (int deck = 2; deck <= 4; ++deck)
    load(deck, track(QString("sine%1.wav").arg(kSines[deck - 2]).toUtf8().constData()));
  ASSERT_TRUE(ShellTest::waitUntil([&] { return ready(1) && ready(2) && ready(3) && ready(4); }, 60000))
      << logText("VelkEngine.log").right(4000).toStdString();
  recorder->countXruns();
  const size_t logAtPlay = server.serverLog().size();
  for (int deck = 1; deck <= 4; ++deck)
    ASSERT_NO_FATAL_FAILURE(turn(deckPath(deck, "/Deck/Play"), true));

  // The reverb through its host: each burst's tail above 2 kHz 0.3 s after its end.
  const size_t logAtChoice = server.serverLog().size();
  ASSERT_NO_FATAL_FAILURE(chooseRoom(room));
  std::vector<qint64> hosts;
  ASSERT_TRUE(ShellTest::waitUntil([&] { return (hosts = pluginHosts(_host->processId())).size() == 1; }, 30000));
  const qint64 firstHost = hosts.front();
  const auto exchangesLeft = [&exchangesBefore] {
    QStringList left;
    for (const QString& name : QDir("/dev/shm").entryList(QDir::Files | QDir::System | QDir::Hidden))
      if (name.contains("%2Fvh") && !exchangesBefore.contains(name))
        left << name;
    return left;
  };
  EXPECT_FALSE(exchangesLeft().isEmpty()) << "the host's exchange is in /dev/shm while it runs";
  std::optional<long> wet = firstTail(*recorder, recorder->recordedFrames());
  ASSERT_TRUE(wet) << "no burst carried a tail";
  for (const Burst& burst : bursts(*recorder, *wet, 2)) {
    std::printf("through the reverb: burst %.1f dB, tail %.1f dB 0.3 s after its end\n", burst.level, burst.tail);
    if (TestSupport::kTimingJudged)
      EXPECT_GE(burst.tail, burst.level - kTailBelowDb) << "burst at frame " << burst.start;
  }

  // The host killed while the four decks play.
  const long killedAt = recorder->recordedFrames();
  const size_t logAtKill = server.serverLog().size();
  ASSERT_EQ(::kill(pid_t(firstHost), SIGKILL), 0);
  const auto killed = std::chrono::steady_clock::now();
  const auto leftOf2s = [&killed] {
    return std::max(
        1,
        int(2000 -
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed).count()));
  };
  EXPECT_TRUE(_panel->waitFor(
      deckPath(1, kVstEffect + "/Effect"),
      [](const PanelFrame& frame) { return frame.state.read<int32_t>(StringListTranslator::IndexOffset) == 0; },
      leftOf2s()))
      << "deck 1 shows no plug-in";
  EXPECT_EQ(_panel->text(deckPath(1, kVstEffect + "/LastUsedEffectPath")).toStdString(), room.toStdString());
  EXPECT_TRUE(ShellTest::waitUntil([&] { return exchangesLeft().isEmpty(); }, leftOf2s()))
      << exchangesLeft().join(", ").toStdString();
  const long dryFrom = recorder->recordedFrames();

  // No gap on either channel around the kill, outside the cycles the server reported lost.
  ASSERT_TRUE(recorder->waitForFrames(killedAt + frames(4.0) - recorder->recordedFrames(), 60000));
  const long gapFrom = std::max(0L, killedAt - frames(1.0)), gapTo = killedAt + frames(4.0);
  const std::vector<std::pair<long, long>> lostCycles = xrunCycles(*recorder, gapFrom);
  for (int channel = 0; channel < 2; ++channel)
    EXPECT_LE(TestSupport::longestStretchBelowMs(recorder->recorded(channel, gapFrom, gapTo), 0, gapTo - gapFrom, -60.0,
                                                 kRate, lostCycles),
              1000.0 * double(recorder->period()) / kRate)
        << "channel " << channel << " has a gap; xruns at frames " << ::testing::PrintToString(recorder->xrunFrames());

  // Dry: 20 ms after a burst's end nothing above 2 kHz is left. A burst near a lost cycle may sound
  // late by a period or more, so the check passes over it.
  std::size_t dryChecked = 0;
  for (const Burst& burst : bursts(*recorder, dryFrom, 4)) {
    const std::vector<long> xruns = recorder->xrunFrames();
    const bool disturbed = std::any_of(xruns.begin(), xruns.end(), [&burst](long at) {
      return at >= burst.start - frames(0.1) && at < burst.start + frames(kBurstLength + 0.5);
    });
    std::printf("dry%s: burst %.1f dB, %.1f dB from 20 ms after its end\n", disturbed ? " (passed over)" : "",
                burst.level, burst.dry);
    if (disturbed)
      continue;
    ++dryChecked;
    EXPECT_LT(burst.dry, burst.level - 80.0) << "burst at frame " << burst.start;
  }
  // Each lost cycle passes a burst over, and a sanitized run loses many.
  if (TestSupport::kTimingJudged)
    EXPECT_GE(dryChecked, 2u);

  // Velk's own overruns from the kill on, while the deck plays dry.
  const std::string killLog = server.serverLog().substr(logAtKill);
  const int killOverruns = ShellTest::JackServer::overrunCycles(killLog, kVelkClient);

  // The reverb chosen again: a new host, and the tail is back.
  ASSERT_NO_FATAL_FAILURE(chooseRoom(room));
  ASSERT_TRUE(ShellTest::waitUntil([&] { return (hosts = pluginHosts(_host->processId())).size() == 1; }, 30000));
  EXPECT_NE(hosts.front(), firstHost);
  wet = firstTail(*recorder, recorder->recordedFrames());
  ASSERT_TRUE(wet) << "no burst carried a tail after the second choice";
  for (const Burst& burst : bursts(*recorder, *wet, 2)) {
    std::printf("through the new host: burst %.1f dB, tail %.1f dB\n", burst.level, burst.tail);
    if (TestSupport::kTimingJudged)
      EXPECT_GE(burst.tail, burst.level - kTailBelowDb) << "burst at frame " << burst.start;
  }

  const std::string serverLog = server.serverLog().substr(logAtPlay);
  std::printf(
      "four decks, a plug-in host killed: %d xrun(s) from the first play, the server started %d cycle(s) late; Velk "
      "overran %d cycle(s) before the first choice, %d with the first host, %d from the kill until the second "
      "choice and %d with the second host\n",
      recorder->xruns(), ShellTest::JackServer::lateCycleStarts(serverLog),
      ShellTest::JackServer::overrunCycles(serverLog.substr(0, logAtChoice - logAtPlay), kVelkClient),
      ShellTest::JackServer::overrunCycles(serverLog.substr(logAtChoice - logAtPlay, logAtKill - logAtChoice),
                                           kVelkClient),
      killOverruns,
      ShellTest::JackServer::overrunCycles(server.serverLog().substr(logAtKill + killLog.size()), kVelkClient));
  // As in the first-playable runs: a stalled cycle now and then is the machine's, an overrun of
  // Velk's own is not. A dead host must cost the engine none. (While a host runs, each block waits
  // for the other process by design, so a busy machine shows in those cycles: they are reported.)
  if (TestSupport::kTimingJudged)
    EXPECT_LE(killOverruns, 2) << killLog;
  EXPECT_EQ(quit(), 0);
  EXPECT_FALSE(logText("VelkEngine.log").contains("Assertion failed(")) << logText("VelkEngine.log").toStdString();
  EXPECT_FALSE(recorder->recordingFull());
}

}  // namespace
