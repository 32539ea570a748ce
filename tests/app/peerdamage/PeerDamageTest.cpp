// The engine host (`Velk -engine` with the real engine library on the test's JACK server) while a
// second process of the same user writes over its panel port, as a faulty or hostile panel could:
// the deck plays on, the host rebuilds the port for the next panel, and a host that starts beside a
// spoilt port left behind takes the name over.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <csignal>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramRun.h"
#include "TrackFixtures.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "support/JackTestClient.h"
#include "support/SignalAnalysis.h"

namespace {

using TestSupport::JackTestClient;

constexpr double kRate = TrackFixtures::kRate;
/// The JACK client name of the engine host's sound card.
const std::string kVelkClient = "JUCEJack";
const std::string kPlay = "/Engine/Deck1/Deck/Play";

long frames(double seconds) {
  return std::lround(seconds * kRate);
}

class PeerDamageTest : public ProgramRun {
protected:
  int count(const char* text) const { return logText("VelkEngine.log").count(text); }

  /// Runs the fake panel as a spoiler of the live port with these arguments; true once it spoilt it.
  /// It holds what it took (a lock) until it goes.
  static bool spoil(const std::vector<std::string>& what, std::unique_ptr<ReWireTest::PeerProcess>& spoiler) {
    std::vector<std::string> arguments{"spoil"};
    arguments.insert(arguments.end(), what.begin(), what.end());
    spoiler = std::make_unique<ReWireTest::PeerProcess>(arguments);
    return spoiler->readLine() == "spoiled 1";
  }
};

TEST_F(PeerDamageTest, ADeckPlaysOnWhileAPeerWritesOverThePortAndANewHostTakesOverASpoiltPortLeftBehind) {
  const QString tracks = QString::fromStdString(scratchFolder()) + "/tracks";
  ASSERT_TRUE(QDir().mkpath(tracks));
  ASSERT_TRUE(TrackFixtures::writeWav(tracks + "/deck1.wav", TrackFixtures::kDeck1Bpm, TrackFixtures::kDeck1Marker));
  ShellTest::SharedJackServer server;
  ASSERT_NO_FATAL_FAILURE(startEngine());
  JackTestClient recorder("recorder", 2, 0, 120.0);
  ASSERT_TRUE(recorder.valid());
  QStringList outputs = server.ports(kVelkClient + ":").filter(":out");
  outputs.sort();
  ASSERT_GE(outputs.size(), 2) << server.ports(kVelkClient + ":").join(", ").toStdString();
  ASSERT_TRUE(recorder.connectInputs({outputs[0].toStdString(), outputs[1].toStdString()}));

  _panel->setText("/Engine/Deck1/Deck/TrackName", tracks + "/deck1.wav");
  ASSERT_TRUE(ShellTest::waitUntil([&] { return _panel->timeValid("/Engine/Deck1/Deck/ElapsedTime"); }, 60000))
      << logText("VelkEngine.log").right(4000).toStdString();
  _panel->setOn(kPlay, true);
  ASSERT_TRUE(_panel->waitFor(
      kPlay, [](const PanelFrame& frame) { return frame.state.read<uint8_t>(TwoStateTranslator::StateOffset) != 0; }));
  ASSERT_TRUE(recorder.clearRecording());
  recorder.countXruns();
  const size_t logAtPlay = server.serverLog().size();
  ASSERT_TRUE(recorder.waitForFrames(frames(1.0), 60000));

  // Every byte of the header, the session records and whatever says "a port" with them, written
  // over with patterns that read as a lock of some kind, an owner of some process, or nothing.
  int stale = 0;
  for (const char* byte : {"40", "b0", "ff", "00"}) {
    SCOPED_TRACE(byte);
    std::unique_ptr<ReWireTest::PeerProcess> spoiler;
    ASSERT_TRUE(spoil({"header", byte}, spoiler));
    ++stale;
    ASSERT_TRUE(ShellTest::waitUntil([&] { return count("kReWireError_PortStale") == stale; }, 30000))
        << logText("VelkEngine.log").right(6000).toStdString();
    ASSERT_TRUE(ShellTest::waitUntil([&] { return count("Creating pipe 3") == stale + 1; }, 30000)) << "a new port";
    ASSERT_EQ(_host->state(), QProcess::Running);
  }
  ASSERT_TRUE(recorder.waitForFrames(frames(2.0), 60000));
  const long heard = recorder.recordedFrames();

  // The deck was heard all along: no gap but where the server lost a cycle.
  const std::vector<std::pair<long, long>> lostCycles = xrunCycles(recorder, 0);
  for (int channel = 0; channel < 2; ++channel)
    EXPECT_LE(
        TestSupport::longestStretchBelowMs(recorder.recorded(channel, 0, heard), 0, heard, -60.0, kRate, lostCycles),
        10.0)
        << "channel " << channel << " has a gap";
  const std::string serverLog = server.serverLog().substr(logAtPlay);
  const int velkOverruns = ShellTest::JackServer::overrunCycles(serverLog, kVelkClient);
  std::printf("xruns while the port was spoilt and rebuilt: %d; Velk overran %d cycle(s)\n", recorder.xruns(),
              velkOverruns);
  EXPECT_LE(velkOverruns, 2) << serverLog;

  // A new panel joins the rebuilt port and finds the deck playing.
  _panel.reset();
  _panel = std::make_unique<PanelClient>();
  ASSERT_TRUE(_panel->connected());
  EXPECT_TRUE(_panel->isOn(kPlay));

  // The host stops for good beside a port whose session records a peer wrote over: the spoilt
  // object stays behind, and the next host to start takes the name over and serves a panel.
  _panel.reset();
  ASSERT_EQ(kill(pid_t(_host->processId()), SIGSTOP), 0);
  std::unique_ptr<ReWireTest::PeerProcess> spoiler;
  ASSERT_TRUE(spoil({"session", "40"}, spoiler));
  _host->kill();
  ASSERT_TRUE(_host->waitForFinished(10000));
  ASSERT_TRUE(QFile::remove(logFolder() + "/VelkEngine.log"));
  ASSERT_NO_FATAL_FAILURE(startEngine());
  EXPECT_EQ(_host->state(), QProcess::Running);
}

}  // namespace
