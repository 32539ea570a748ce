// The Velk program as a real process: the engine host on a JACK server, a second start while it
// runs, the panel the engine launches, and the failures that end the start (no sound card, no
// engine library, no display).

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "ShellTestSupport.h"
#include "common/state/State.h"
#include "common/state/StateMessage.h"
#include "common/state/translators/StringListTranslator.h"
#include "platform/rewire/ReWire.h"

namespace {

// ---- State frames as the panel sends and reads them ----------------------------------------------

QByteArray int32Bytes(int32_t value) {
  return QByteArray(reinterpret_cast<const char*>(&value), 4);
}

/// One framed state message (the length word first).
QByteArray frame(StateMessageType type, const QByteArray& path, int32_t stateType = -1,
                 const QByteArray& state = QByteArray()) {
  QByteArray body = int32Bytes(type) + int32Bytes(path.size()) + path;
  if (type != StateMessageRequest)
    body += int32Bytes(stateType) + int32Bytes(state.size()) + state;
  return int32Bytes(body.size()) + body;
}

struct StateFrame {
  int32_t type = 0;
  QByteArray path;
  int32_t stateType = -1;
  QByteArray state;
};

/// The frames of the panel's "took <n> <hex> ..." answer, in order.
std::vector<StateFrame> framesOf(const std::string& took) {
  QByteArray stream;
  const QList<QByteArray> words = QByteArray::fromStdString(took).split(' ');
  for (int word = 2; word < words.size(); ++word)
    stream += QByteArray::fromHex(words[word]);
  std::vector<StateFrame> frames;
  auto int32At = [&stream](int offset) {
    int32_t value = 0;
    std::memcpy(&value, stream.constData() + offset, 4);
    return value;
  };
  for (int offset = 0; offset + 12 <= stream.size();) {
    const int32_t length = int32At(offset);
    if (length < 8 || offset + 4 + length > stream.size())
      break;
    StateFrame state;
    state.type = int32At(offset + 4);
    const int32_t pathLength = int32At(offset + 8);
    state.path = stream.mid(offset + 12, pathLength);
    if (state.type != StateMessageRequest && 12 + pathLength + 8 <= 4 + length) {
      state.stateType = int32At(offset + 12 + pathLength);
      state.state = stream.mid(offset + 20 + pathLength, int32At(offset + 16 + pathLength));
    }
    frames.push_back(state);
    offset += 4 + length;
  }
  return frames;
}

/// The selected entry of a string-list state; empty for any other state.
QByteArray selectedEntry(const StateFrame& frame) {
  const State list(frame.stateType, frame.state.constData(), frame.state.size());
  if (frame.stateType < 0 || !StringListTranslator::isValidState(list))
    return QByteArray();
  const int index = list.read<int32_t>(StringListTranslator::IndexOffset);
  return index >= 0 && index < StringListTranslator::entryCount(list) ? StringListTranslator::entryBytes(list, index)
                                                                      : QByteArray();
}

class ProgramTest : public ShellTest::ShellEnvironment {
protected:
  void SetUp() override {
    ShellEnvironment::SetUp();
    setSetting("ShowDebugWindows", true);
  }

  /// Starts Velk (or another program file) with this test's environment.
  void start(QProcess& process, const QStringList& arguments, const QString& program = ShellTest::velkProgram(),
             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForStarted(5000));
  }
  /// Waits for the end; false when it did not end in time (it is killed then).
  static bool finish(QProcess& process, int timeoutMs = 20000) {
    if (process.waitForFinished(timeoutMs))
      return true;
    process.kill();
    process.waitForFinished();
    return false;
  }
  bool mixerRuns() const {
    EXPECT_EQ(RWPOpen(), kRWOK);
    int32_t running = 1;
    EXPECT_EQ(RWIsReWireMixerAppRunning(&running), kRWOK);
    RWPClose();
    return running != 0;
  }
  /// Velk's environment for a run that shows the panel: Qt Quick draws in software.
  static QProcessEnvironment panelEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QUICK_BACKEND", "software");
    return environment;
  }
  /// The process id of a child of parent; 0 when it has none.
  static qint64 childOf(qint64 parent) {
    const std::vector<qint64> children = ShellTest::processesWhere(1, parent);
    return children.empty() ? 0 : children.front();
  }
  /// The blocks the host reported when it released the audio; -1 when it did not.
  int releasedBlocks() const {
    const QRegularExpressionMatch match =
        QRegularExpression("Audio released after (\\d+) driven blocks").match(logText("VelkEngine.log"));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
  }
};

TEST_F(ProgramTest, EngineHostDrivesTheSoundCardUntilTerminatedAndASecondStartTakesThePanelRole) {
  // The engine object the panel's connection makes keeps the host's log going only with its own on.
  setSetting("EngineDebugOutput", true);
  ShellTest::SharedJackServer server;
  QProcess host;
  start(host, {"-engine"});
  ASSERT_TRUE(ShellTest::waitUntil([&] { return server.connected("JUCEJack:"); }, 15000))
      << host.readAllStandardError().toStdString();
  ASSERT_TRUE(ShellTest::holds([&] { return server.connected("JUCEJack:"); })) << "the sound card stays connected";
  ASSERT_TRUE(ShellTest::waitUntil([&] { return logText("VelkEngine.log").contains("Creating pipe 3"); }))
      << "the engine device is open";
  EXPECT_TRUE(mixerRuns());

  // The second start is the engine's panel; SIGTERM ends it as the engine's quit would.
  QProcess second;
  start(second, {}, ShellTest::velkProgram(), panelEnvironment());
  ASSERT_TRUE(ShellTest::waitUntil([&] { return logText("PanelLog.log").contains("SHOW SPLASHSCREEN"); }, 15000))
      << "the panel connected to the engine";
  const QString panelLog = logText("PanelLog.log");
  EXPECT_TRUE(panelLog.contains(QRegularExpression("\\[\\d+\\] Debug: ReWire mixer found, launching as slave\n")))
      << panelLog.toStdString();
  // The panel ends once the engine's start-up is sent (see ThePanelTheEngineLaunchesEnds...).
  ASSERT_TRUE(ShellTest::waitUntil(
      [&] { return logText("VelkEngine.log").contains("AudioDeviceControl::syncSettings()"); }, 30000))
      << logText("VelkEngine.log").right(6000).toStdString();
  second.terminate();
  ASSERT_TRUE(finish(second));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(host.state() == QProcess::Running) << "the second start leaves the host alone";

  // Every period of the server also calls the host's client, which drives one block each time.
  ASSERT_TRUE(server.waitForCycles(130)) << "the server runs on";
  host.terminate();
  ASSERT_TRUE(finish(host));
  EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(host.exitCode(), 0);
  EXPECT_GE(releasedBlocks(), 100) << logText("VelkEngine.log").toStdString();
  EXPECT_TRUE(ShellTest::waitUntil([&] { return server.ports("JUCEJack:").isEmpty(); })) << "the sound card is closed";
  EXPECT_FALSE(mixerRuns()) << "the mixer is closed";
  EXPECT_FALSE(QFile::exists(QString::fromStdString(portFile("Velk")))) << "the engine's port is gone";
}

TEST_F(ProgramTest, AConnectedPanelGetsTheEngineWhoseDeviceControlListsTheJackDeviceAndItsQuitEndsTheHost) {
  ShellTest::SharedJackServer server;
  QProcess host;
  start(host, {"-engine"});
  ASSERT_TRUE(ShellTest::waitUntil([&] { return logText("VelkEngine.log").contains("Creating pipe 3"); }, 15000));

  ReWireTest::PeerProcess panel({"panel", "keep"});
  ASSERT_EQ(panel.readLine(), "connected 1");
  // The engine object is made on the connection and builds its tree on its first tick; the device
  // control's list of devices then names the JACK server's "system".
  const QByteArray devicePath = "/Engine/AudioDeviceControl/Device";
  const QByteArray typePath = "/Engine/AudioDeviceControl/DeviceType";
  bool listed = false;
  bool typed = false;
  for (int attempt = 0; attempt < 100 && !(listed && typed); ++attempt) {
    for (const QByteArray& path : {devicePath, typePath}) {
      panel.writeLine("sendhex 0 " + frame(StateMessageRequest, path).toHex().toStdString());
      ASSERT_EQ(panel.readLine(), "sent 1");
    }
    QThread::msleep(100);
    for (const char* pipe : {"take 0", "take 1"}) {
      panel.writeLine(pipe);
      for (const StateFrame& state : framesOf(panel.readLine())) {
        listed = listed || (state.path == devicePath && selectedEntry(state) == "system");
        typed = typed || (state.path == typePath && selectedEntry(state) == "JACK");
      }
    }
  }
  EXPECT_TRUE(listed) << "the engine's device control has the JACK device selected";
  EXPECT_TRUE(typed) << "and the JACK driver type";

  // Quit, as the panel's quit button does: the action's set command through its translator.
  const QByteArray press = int32Bytes(0) + QByteArray(1, '\0') + QByteArray(1, '\1');
  panel.writeLine("sendhex 0 " +
                  frame(StateMessageSetViaTranslator, "/Engine/Quit", 1013, press).toHex().toStdString());
  ASSERT_EQ(panel.readLine(), "sent 1");
  ASSERT_TRUE(finish(host, 20000)) << "the engine's quit ends the host";
  EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(host.exitCode(), 0);
  const QString states = QString::fromStdString(scratchFolder()) + "/data/Corvane/Velk/State/";
  EXPECT_TRUE(QFile::exists(states + "VelkAudioDeviceState.xml")) << "the engine saved before it released the audio";
  EXPECT_TRUE(QFile::exists(states + "VelkEngineState.xml"));
  EXPECT_TRUE(server.ports("JUCEJack:").isEmpty()) << "the sound card is closed";
  EXPECT_FALSE(mixerRuns());
  EXPECT_EQ(panel.finish(), 0);
}

// With both the debug window and the engine log switched on, "VelkEngine.log" is the window's file
// in the engine-host role: the engine object logs through the window, so the host's lines and the
// engine's all reach the file, numbered by the window alone, and none overwrites another.
TEST_F(ProgramTest, WithTheEngineLogOnTheDebugWindowAloneWritesTheHostsAndTheEnginesLines) {
  setSetting("EngineDebugOutput", true);
  ShellTest::SharedJackServer server;
  QProcess host;
  start(host, {"-engine"});
  ASSERT_TRUE(ShellTest::waitUntil([&] { return logText("VelkEngine.log").contains("Creating pipe 3"); }, 15000));

  ReWireTest::PeerProcess panel({"panel", "keep"});
  ASSERT_EQ(panel.readLine(), "connected 1");
  // The audio device node logs its first settings at the end of the start-up, when the quit
  // property the panel presses next exists (a press before that would be lost).
  ASSERT_TRUE(ShellTest::waitUntil(
      [&] { return logText("VelkEngine.log").contains("AudioDeviceControl::syncSettings()"); }, 30000))
      << "the engine object's lines reach the window's file:\n"
      << logText("VelkEngine.log").toStdString();
  const QByteArray press = int32Bytes(0) + QByteArray(1, '\0') + QByteArray(1, '\1');
  panel.writeLine("sendhex 0 " +
                  frame(StateMessageSetViaTranslator, "/Engine/Quit", 1013, press).toHex().toStdString());
  ASSERT_EQ(panel.readLine(), "sent 1");
  ASSERT_TRUE(finish(host, 20000));
  EXPECT_EQ(panel.finish(), 0);

  const QString log = logText("VelkEngine.log");
  EXPECT_FALSE(log.contains('\r')) << "no line of the engine's own log format";
  EXPECT_TRUE(log.contains("Saving to AudioDevice Settings to file")) << "the engine's quit";
  EXPECT_TRUE(log.contains(QRegularExpression("Audio released after \\d+ driven blocks"))) << "the host's end";
  // Every line the window wrote is there, in its order: no gap and no overwritten line.
  int previous = -1;
  QRegularExpressionMatchIterator numbers =
      QRegularExpression("^\\[(\\d+)\\] ", QRegularExpression::MultilineOption).globalMatch(log);
  int lines = 0;
  while (numbers.hasNext()) {
    const int number = numbers.next().captured(1).toInt();
    if (previous >= 0) {
      EXPECT_EQ(number, previous + 1) << log.toStdString();
    }
    previous = number;
    ++lines;
  }
  EXPECT_GT(lines, 10);
}

TEST_F(ProgramTest, ThePanelTheEngineLaunchesEndsAndTheHostFollowsInOrder) {
  setSetting("EngineDebugOutput", true);
  ShellTest::SharedJackServer server;
  QProcess host;
  start(host, {}, ShellTest::velkProgram(), panelEnvironment());
  qint64 panel = 0;
  ASSERT_TRUE(ShellTest::waitUntil(
      [&] { return logText("PanelLog.log").contains("SHOW SPLASHSCREEN") && (panel = childOf(host.processId())) > 0; },
      30000))
      << "the engine launched the panel, which connected\n"
      << logText("PanelLog.log").right(3000).toStdString();
  // A panel that leaves while the engine's start-up still waits to send leaves the engine waiting
  // for the user at the hang window: the panel ends once the start-up has sent everything.
  ASSERT_TRUE(ShellTest::waitUntil(
      [&] { return logText("VelkEngine.log").contains("AudioDeviceControl::syncSettings()"); }, 30000))
      << logText("VelkEngine.log").right(6000).toStdString();
  ASSERT_EQ(::kill(pid_t(panel), SIGTERM), 0);
  ASSERT_TRUE(finish(host, 30000)) << "the host ends once its panel has ended";
  EXPECT_TRUE(logText("PanelLog.log").contains("every window closes and the panel quits"));
  EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(host.exitCode(), 0);
  EXPECT_TRUE(logText("PanelLog.log").contains("Debug: ReWire mixer found, launching as slave"))
      << "the launched program took the panel role";
  EXPECT_GE(releasedBlocks(), 0) << logText("VelkEngine.log").toStdString();
  EXPECT_FALSE(mixerRuns());
  EXPECT_TRUE(server.ports("JUCEJack:").isEmpty());
}

// ---- Peers that misbehave ------------------------------------------------------------------------

/// The resident size of a process in KiB; -1 when it cannot be read.
long residentKiB(qint64 pid) {
  QFile status(QString("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly))
    return -1;
  const QRegularExpressionMatch match = QRegularExpression("VmRSS:\\s+(\\d+) kB").match(status.readAll());
  return match.hasMatch() ? match.captured(1).toLong() : -1;
}

/// A peer of the same user that damages the engine's live port, given as the fake panel's "spoil"
/// arguments: a session lock it holds for ever, a header it overwrote byte by byte (patterns that
/// would read as a lock word of some kind, an owner, or nothing at all) or an object shrunk to
/// nothing. Each time the host reports the port stale, makes a new one and keeps driving the sound
/// card; a panel joins the last one, and SIGTERM ends the host.
TEST_F(ProgramTest, APeerThatSpoilsThePortNeitherStopsNorHangsTheHost) {
  setSetting("EngineDebugOutput", true);
  ShellTest::SharedJackServer server;
  QProcess host;
  start(host, {"-engine"});
  auto count = [&](const char* text) { return logText("VelkEngine.log").count(text); };
  ASSERT_TRUE(ShellTest::waitUntil([&] { return count("Creating pipe 3") == 1; }, 15000));

  const std::vector<std::vector<std::string>> spoilers = {{"spoil", "lock"},         {"spoil", "header", "40"},
                                                          {"spoil", "header", "b0"}, {"spoil", "header", "ff"},
                                                          {"spoil", "header", "00"}, {"spoil", "truncate"}};
  int ports = 1;
  for (const std::vector<std::string>& spoiler : spoilers) {
    SCOPED_TRACE(spoiler.back());
    ReWireTest::PeerProcess peer(spoiler);
    ASSERT_EQ(peer.readLine(), "spoiled 1");
    ASSERT_TRUE(ShellTest::waitUntil([&] { return count("kReWireError_PortStale") == ports; }))
        << logText("VelkEngine.log").right(6000).toStdString();
    ++ports;
    ASSERT_TRUE(ShellTest::waitUntil([&] { return count("Creating pipe 3") == ports; })) << "a new port";
    EXPECT_TRUE(server.waitForCycles(20)) << "the server runs on";
    EXPECT_FALSE(server.ports("JUCEJack:").isEmpty()) << "the host's sound card stays open";
    ASSERT_EQ(host.state(), QProcess::Running);
  }
  // The last port made is whole: a panel joins it and the engine starts for it. (It leaves only
  // once the start-up has sent everything: a panel that leaves while the engine waits to send
  // leaves the engine waiting for the user at the hang window.)
  ReWireTest::PeerProcess panel({"panel"});
  ASSERT_EQ(panel.readLine(), "connected 1");
  // The engine's start-up sends more than the pipes hold: the panel must read for it to finish.
  panel.writeLine("read on");
  ASSERT_EQ(panel.readLine(), "read on");
  ASSERT_TRUE(ShellTest::waitUntil(
      [&] { return logText("VelkEngine.log").contains("AudioDeviceControl::syncSettings()"); }, 30000))
      << logText("VelkEngine.log").right(6000).toStdString();
  EXPECT_EQ(panel.finish(), 0);
  host.terminate();
  ASSERT_TRUE(finish(host)) << "SIGTERM ends the host";
  EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(host.exitCode(), 0);
  EXPECT_GE(releasedBlocks(), 80) << "driven all along";
}

/// 300,000 empty frames on pipe 0, which takes only a few messages per tick: the host drops them as
/// it reads them, with one warning per tick, so its memory stays put and a request sent after the
/// flood is answered at once rather than after the whole flood.
TEST_F(ProgramTest, AFloodOfEmptyFramesOnPipeZeroNeitherQueuesNorDelaysTheNextRequest) {
  setSetting("EngineDebugOutput", true);
  ShellTest::SharedJackServer server;
  // A sanitized host keeps freed blocks in quarantine for a while, which would count as growth.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":quarantine_size_mb=0");
  QProcess host;
  start(host, {"-engine"}, ShellTest::velkProgram(), environment);
  ASSERT_TRUE(ShellTest::waitUntil([&] { return logText("VelkEngine.log").contains("Creating pipe 3"); }, 15000));
  ReWireTest::PeerProcess panel({"panel", "keep"});
  ASSERT_EQ(panel.readLine(), "connected 1");
  ASSERT_TRUE(ShellTest::waitUntil(
      [&] { return logText("VelkEngine.log").contains("AudioDeviceControl::syncSettings()"); }, 30000));
  const long before = residentKiB(host.processId());
  ASSERT_GT(before, 0);

  panel.writeLine("send 0 300000 0");
  ASSERT_EQ(panel.readLine(120000), "sent 300000");
  const QByteArray typePath = "/Engine/AudioDeviceControl/DeviceType";
  panel.writeLine("sendhex 0 " + frame(StateMessageRequest, typePath).toHex().toStdString());
  ASSERT_EQ(panel.readLine(), "sent 1");
  auto dropped = [&] {
    int sum = 0;
    QRegularExpressionMatchIterator counts =
        QRegularExpression("Dropped (\\d+) empty or malformed message").globalMatch(logText("VelkEngine.log"));
    while (counts.hasNext())
      sum += counts.next().captured(1).toInt();
    return sum;
  };
  bool answered = false;
  ASSERT_TRUE(ShellTest::waitUntil(
      [&] {
        for (const char* pipe : {"take 0", "take 1"}) {
          panel.writeLine(pipe);
          for (const StateFrame& state : framesOf(panel.readLine()))
            answered = answered || state.path == typePath;
        }
        return answered;
      },
      30000))
      << "the request after the flood is answered";
  EXPECT_TRUE(ShellTest::waitUntil([&] { return dropped() == 300000; })) << "the warnings count them all";
  EXPECT_LE(logText("VelkEngine.log").count("Dropped "), 300) << "not one line per frame";
  const long after = residentKiB(host.processId());
  EXPECT_LT(after - before, 5 * 1024) << before << " KiB before the flood, " << after << " KiB after";

  EXPECT_EQ(panel.finish(), 0);
  host.terminate();
  ASSERT_TRUE(finish(host));
}

TEST_F(ProgramTest, WithoutASoundCardTheHostFailsWithAClearMessage) {
  if (ShellTest::hasAlsaCard())
    GTEST_SKIP() << "this machine has an ALSA sound card";
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("JACK_DEFAULT_SERVER", QStringLiteral("velk-test-none-%1").arg(getpid()));
  QProcess host;
  start(host, {"-engine"}, ShellTest::velkProgram(), environment);
  ASSERT_TRUE(finish(host));
  EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(host.exitCode(), 1);
  EXPECT_TRUE(host.readAllStandardError().contains("no sound card could be opened. Start a JACK server"));
  EXPECT_FALSE(mixerRuns());
}

TEST_F(ProgramTest, WithoutTheEngineLibraryTheHostStopsTheAudioAndFails) {
  ShellTest::SharedJackServer server;
  const QString lonely = QString::fromStdString(scratchFolder()) + "/Velk";
  ASSERT_TRUE(QFile::copy(ShellTest::velkProgram(), lonely));
  QProcess host;
  start(host, {"-engine"}, lonely);
  ASSERT_TRUE(finish(host));
  EXPECT_EQ(host.exitStatus(), QProcess::NormalExit) << "no crash while the audio thread ends";
  EXPECT_EQ(host.exitCode(), 1);
  EXPECT_TRUE(host.readAllStandardError().contains("could not be loaded"));
  EXPECT_TRUE(logText("VelkEngine.log").contains("Warning: Couldn't open VelkEngine!"));
  EXPECT_TRUE(server.ports("JUCEJack:").isEmpty());
  EXPECT_FALSE(mixerRuns());
}

TEST_F(ProgramTest, TheGuiOptionSkipsTheReWireSystemAndTheEngine) {
  QProcess panel;
  start(panel, {"-gui", "-engine"});
  ASSERT_TRUE(finish(panel));
  EXPECT_EQ(panel.exitCode(), 1) << "an offline panel cannot run";
  EXPECT_TRUE(logText("PanelLog.log").contains("Failed to initialize GUI"));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(configFolder()) + "/ReWireDevices.txt"))
      << "no device was registered";
  EXPECT_FALSE(logText("PanelLog.log").contains("AudioDeviceManager"));
}

TEST_F(ProgramTest, WithoutADisplayItSaysHowToRunUnderXvfb) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove("DISPLAY");
  environment.remove("WAYLAND_DISPLAY");
  environment.remove("QT_QPA_PLATFORM");
  QProcess program;
  start(program, {"-engine"}, ShellTest::velkProgram(), environment);
  ASSERT_TRUE(finish(program));
  EXPECT_EQ(program.exitCode(), 1);
  EXPECT_TRUE(program.readAllStandardError().contains("xvfb-run -a scripts/run.sh"));
}

}  // namespace
