#pragma once
// A test of the real program as a DJ uses it: a private world with the log files on (the engine's
// own lines in them), `Velk -engine` with the real engine library on the test's JACK server, and
// the fake panel connected to it once its start-up is complete. The host is killed if the test
// leaves it running.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QVariant>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "PanelClient.h"
#include "ShellTestSupport.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "support/JackTestClient.h"
#include "support/JackTestPeriod.h"
#include "support/SignalAnalysis.h"
#include "support/StallWitness.h"

/// The bytes of a state in an engine state file, found by its path (the subset, the nodes and the
/// state's name); empty when it is not there.
inline QByteArray savedState(const QString& file, const QString& path) {
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly))
    return QByteArray();
  QXmlStreamReader xml(&in);
  QStringList at;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      at << xml.attributes().value("name").toString();
      if (xml.name() == QLatin1String("state") && at.join('/') == path)
        return QByteArray::fromBase64(xml.readElementText().toLatin1());
    } else if (xml.isEndElement()) {
      at.removeLast();
    }
  }
  return QByteArray();
}

/// A path below a deck's node ("/Deck/Play" of deck 1 is "/Engine/Deck1/Deck/Play").
inline std::string deckPath(int deck, const std::string& rest) {
  return "/Engine/Deck" + std::to_string(deck) + rest;
}

/// The JACK server of a run whose verdicts count the engine's overruns: one of the run's own with
/// the shared server's channels and period, the period longer in sanitized builds, whose slower
/// audio thread would overrun the shorter one.
class TimedRunServer : public ShellTest::JackServer {
public:
  TimedRunServer() : JackServer(2, 2, TestSupport::jackTestPeriod(512)) {}
};

class ProgramRun : public ShellTest::ShellEnvironment {
protected:
  void SetUp() override {
    ShellEnvironment::SetUp();
    _stalls = std::make_unique<TestSupport::StallWitness>();
    setSetting("ShowDebugWindows", true);
    setSetting("EngineDebugOutput", true);
    _tracks = QString::fromStdString(scratchFolder()) + "/tracks";
    ASSERT_TRUE(QDir().mkpath(_tracks));
  }
  void TearDown() override {
    _panel.reset();
    if (_host && _host->state() != QProcess::NotRunning) {
      _host->kill();
      _host->waitForFinished();
    }
    _host.reset();
    _stalls.reset();
    ShellEnvironment::TearDown();
  }

  /// A file in the folder the test writes its tracks to.
  QString track(const char* name) const { return _tracks + "/" + name; }
  /// Where the engine writes its state file.
  QString stateFolder() const { return QString::fromStdString(scratchFolder()) + "/data/Corvane/Velk/State/"; }

  /// Starts `Velk -engine` and its panel, and waits until the engine's start-up is complete.
  void startEngine() {
    _host = std::make_unique<QProcess>();
    _host->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    _host->start(ShellTest::velkProgram(), {"-engine"});
    ASSERT_TRUE(_host->waitForStarted(5000));
    ASSERT_TRUE(ShellTest::waitUntil([&] { return logText("VelkEngine.log").contains("Creating pipe 3"); }, 60000))
        << _host->readAllStandardError().toStdString();
    _panel = std::make_unique<PanelClient>();
    ASSERT_TRUE(_panel->connected());
    ASSERT_TRUE(_panel->waitForStartup()) << logText("VelkEngine.log").right(4000).toStdString();
  }

  /// Starts the program as a user does, the engine host launching its panel, with the windows on an
  /// X server of the test's own (display ":N").
  void startOnScreen(const QString& display) {
    _host = std::make_unique<QProcess>();
    _host->setProcessEnvironment(screenEnvironment(display));
    _host->start(ShellTest::velkProgram(), QStringList());
    ASSERT_TRUE(_host->waitForStarted(5000));
  }

  /// Presses the quit button and waits for the host's end; its exit code (-1 when it did not end).
  int quit() {
    _panel->press("/Engine/Quit");
    if (!_host->waitForFinished(60000))
      return -1;
    _panel->finish();
    _panel.reset();
    return _host->exitStatus() == QProcess::NormalExit ? _host->exitCode() : -1;
  }
  /// After the quit: the audio blocks whose processing took longer than their period on the engine
  /// host's own clock, summed over the sound card's starts (the host logs them at each stop); -1
  /// when the log tells of no stop. A busy machine neither adds to this nor hides one. On this kind
  /// of virtual machine the audio thread's clock also counts the time the machine took its
  /// processor away: a block that overran only by the time in which the stall witness saw its
  /// processor stalled (every processor, when the block moved between them, as when it moved is not
  /// known) is the machine's. Only the machine, or the kernel working for that very thread, keeps
  /// the witness from its processor, and the audio thread makes no system call that lasts (the
  /// engine's tests count its calls). Every late block is named on the test's output with what the
  /// witness saw on the processors it began and ended on.
  int ownOverruns() {
    static const QRegularExpression stop("AudioDevice: (\\d+) of \\d+ blocks took longer than their period");
    static const QRegularExpression late(
        "AudioDevice: a block from (\\d+) to (\\d+) ns on the monotonic clock took ([0-9.]+) ms of its ([0-9.]+) ms "
        "period, begun on processor (-?\\d+) and ended on processor (-?\\d+)");
    const QString log = logText("VelkEngine.log");
    int sum = -1;
    for (auto it = stop.globalMatch(log); it.hasNext();)
      sum = std::max(sum, 0) + it.next().captured(1).toInt();
    _stalls->stop();
    for (auto it = late.globalMatch(log); it.hasNext();) {
      const QRegularExpressionMatch block = it.next();
      const int64_t from = block.captured(1).toLongLong(), to = block.captured(2).toLongLong();
      const double usedMs = block.captured(3).toDouble(), periodMs = block.captured(4).toDouble();
      const int began = block.captured(5).toInt(), ended = block.captured(6).toInt();
      const double everyMs = _stalls->stalledNs(from, to) / 1e6;
      const double beganMs = began >= 0 ? _stalls->stalledNsOn(began, from, to) / 1e6 : 0.0;
      const double endedMs = ended >= 0 ? _stalls->stalledNsOn(ended, from, to) / 1e6 : 0.0;
      const bool machines = usedMs - std::max(everyMs, began == ended ? beganMs : 0.0) <= periodMs;
      if (machines)
        --sum;
      std::cout << "A block of " << usedMs << " ms (period " << periodMs << " ms) begun on processor " << began
                << " and ended on processor " << ended << ": the witness saw them stalled for " << beganMs << " and "
                << endedMs << " ms of it and every processor for " << everyMs << " ms; "
                << (machines ? "the machine's" : "Velk's") << std::endl;
    }
    return sum;
  }
  /// The times since fromNs (monotonic clock) that the machine ran none of the test's processors for
  /// a quarter of the server's 512-frame period or longer (the stall witness saw them all stalled at
  /// once). Each may make the server find Velk still running at a cycle's end, as it does any client
  /// then: a count of the machine's that stands beside the server's. Ends the witnessing.
  int machineStallsSince(int64_t fromNs) {
    constexpr int64_t kCostsACycleNs = int64_t(1e9 * 512 / 44100.0 / 4);
    _stalls->stop();
    const std::vector<TestSupport::StallSpan> stalls = _stalls->stalls(fromNs, TestSupport::monotonicNs());
    return static_cast<int>(std::count_if(stalls.begin(), stalls.end(), [](const TestSupport::StallSpan& stall) {
      return stall.to - stall.from >= kCostsACycleNs;
    }));
  }
  /// Loads a file onto a deck as the browser does (its path into the track name).
  void load(int deck, const QString& path) { _panel->setText(deckPath(deck, "/Deck/TrackName"), path); }
  bool ready(int deck) { return _panel->timeValid(deckPath(deck, "/Deck/ElapsedTime")); }
  /// Selects the entry of a choice by its text.
  void choose(const std::string& path, const char* entry) {
    const std::optional<PanelFrame> frame = _panel->state(path);
    ASSERT_TRUE(frame);
    const int index = StringListTranslator::findEntry(entry, frame->state);
    ASSERT_GE(index, 0) << path << " has no entry " << entry;
    _panel->choose(path, index);
  }
  /// Moves a fader and waits until the engine shows the value, and still shows it a little later.
  void fade(const std::string& path, float value) {
    _panel->setValue(path, value);
    const auto shown = [value](const PanelFrame& frame) {
      return std::abs(frame.state.read<float>(NormalizedFloatTranslator::ValueOffset) - value) < 1e-4f;
    };
    ASSERT_TRUE(_panel->waitFor(path, shown)) << path;
    ASSERT_TRUE(_panel->holds(path, shown)) << path << " stays at " << value;
  }
  /// Switches and waits until the engine shows the switch so, and still so a little later.
  void turn(const std::string& path, bool on) {
    _panel->setOn(path, on);
    const auto shown = [on](const PanelFrame& frame) {
      return (frame.state.read<uint8_t>(TwoStateTranslator::StateOffset) != 0) == on;
    };
    ASSERT_TRUE(_panel->waitFor(path, shown)) << path;
    ASSERT_TRUE(_panel->holds(path, shown)) << path << " stays " << (on ? "on" : "off");
  }

  /// A recorder of Velk's two output ports (the master pair), counting xruns once asked.
  std::unique_ptr<TestSupport::JackTestClient> record(const ShellTest::JackServer& server) {
    auto recorder = std::make_unique<TestSupport::JackTestClient>("recorder", 2, 0, 240.0);
    EXPECT_TRUE(recorder->valid());
    QStringList outputs = server.ports(kVelkClient + ":").filter(":out");
    outputs.sort();
    EXPECT_GE(outputs.size(), 2) << server.ports(kVelkClient + ":").join(", ").toStdString();
    if (outputs.size() >= 2) {
      EXPECT_TRUE(recorder->connectInputs({outputs[0].toStdString(), outputs[1].toStdString()}));
    }
    return recorder;
  }
  /// The RMS level in dB of both recorded channels over [from, to).
  static double levelDb(const TestSupport::JackTestClient& recorder, long from, long to) {
    std::vector<float> samples = recorder.recorded(0, from, to);
    const std::vector<float> right = recorder.recorded(1, from, to);
    samples.insert(samples.end(), right.begin(), right.end());
    return TestSupport::rmsDb(samples, 0, static_cast<long>(samples.size()));
  }
  /// The cycles around each xrun the recorder reported, as ranges of frames from `from`: a lost
  /// cycle reaches the recording as a silent period a few cycles before its report.
  static std::vector<std::pair<long, long>> xrunCycles(const TestSupport::JackTestClient& recorder, long from) {
    const long period = recorder.period();
    std::vector<std::pair<long, long>> cycles;
    for (long at : recorder.xrunFrames())
      cycles.emplace_back(at - from - 4 * period, at - from + 4 * period);
    return cycles;
  }
  /// The JACK client name of the engine host's sound card.
  inline static const std::string kVelkClient = "JUCEJack";

  std::unique_ptr<QProcess> _host;
  // Runs from before the program starts until its overruns are judged.
  std::unique_ptr<TestSupport::StallWitness> _stalls;
  std::unique_ptr<PanelClient> _panel;
  QString _tracks;
};
