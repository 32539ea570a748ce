// scripts/run.sh as a newcomer runs it under xvfb-run on a machine without a sound card: it starts
// a JACK dummy server, the engine host and the panel, whose window appears; Ctrl+C (SIGINT to the
// script's process group) ends them all, the script's JACK server included.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <csignal>
#include <vector>

#include <gtest/gtest.h>

#include "ShellTestSupport.h"

namespace {

/// The output of a program run to its end ("" when it failed to run).
QString outputOf(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  return process.waitForFinished(10000) ? QString::fromUtf8(process.readAllStandardOutput()) : QString();
}

/// Whether the display shows a window of the Velk program at least 200 pixels wide.
bool velkWindowShows() {
  const QRegularExpression child("^\\s*(0x[0-9a-f]+) .*\\(\"Velk\" \"Velk\"\\)\\s+(\\d+)x(\\d+)",
                                 QRegularExpression::CaseInsensitiveOption);
  for (const QString& line : outputOf("xwininfo", {"-root", "-children"}).split('\n')) {
    const QRegularExpressionMatch match = child.match(line);
    if (match.hasMatch() && match.captured(2).toInt() >= 200 &&
        outputOf("xwininfo", {"-id", match.captured(1)}).contains("Map State: IsViewable"))
      return true;
  }
  return false;
}

/// The processes of the script's process group and its children (a JACK server may leave the
/// group), by id.
std::vector<qint64> scriptProcesses(qint64 script) {
  std::vector<qint64> found = ShellTest::processesWhere(2, script);
  for (qint64 child : ShellTest::processesWhere(1, script))
    if (std::find(found.begin(), found.end(), child) == found.end())
      found.push_back(child);
  return found;
}

/// The names of those that still run ("Velk", "jackd", ...).
QStringList namesOf(const std::vector<qint64>& processes) {
  QStringList names;
  for (qint64 pid : processes) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (comm.open(QIODevice::ReadOnly))
      names << QString::fromUtf8(comm.readAll().trimmed());
  }
  return names;
}

class RunScriptTest : public ShellTest::ShellEnvironment {};

TEST_F(RunScriptTest, WithoutASoundCardItStartsJackTheEngineHostAndThePanelAndCtrlCEndsThemAll) {
  if (ShellTest::hasAlsaCard())
    GTEST_SKIP() << "this machine has an ALSA sound card";
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // A JACK server name no server has: the script finds none and starts its own under that name.
  environment.insert("JACK_DEFAULT_SERVER", QStringLiteral("velk-runsh-%1").arg(getpid()));
  // The build these tests belong to (<build>/bin/Velk), which the script's set-up finds complete.
  environment.insert("VELK_BUILD_DIR", QFileInfo(ShellTest::velkProgram()).dir().absoluteFilePath(".."));
  environment.insert("QT_QUICK_BACKEND", "software");
  QProcess script;
  script.setProcessEnvironment(environment);
  script.setProcessChannelMode(QProcess::MergedChannels);
  // A process group of its own, as a terminal gives the command it runs.
  script.start("setsid", {QStringLiteral(VELK_SOURCE_DIR "/scripts/run.sh")});
  ASSERT_TRUE(script.waitForStarted(5000));
  const qint64 group = script.processId();

  const bool shown = ShellTest::waitUntil([&] { return velkWindowShows(); }, 180000);
  EXPECT_TRUE(shown) << script.readAll().toStdString();
  const std::vector<qint64> started = scriptProcesses(group);
  const QStringList running = namesOf(started);
  EXPECT_EQ(running.count("jackd"), 1) << running.join(", ").toStdString();
  EXPECT_EQ(running.count("Velk"), 2) << "the engine host and the panel: " << running.join(", ").toStdString();

  ASSERT_EQ(::kill(pid_t(-group), SIGINT), 0);
  const bool ended = script.waitForFinished(60000);
  EXPECT_TRUE(ended) << script.readAll().toStdString();
  if (!ended) {
    ::kill(pid_t(-group), SIGKILL);
    script.waitForFinished();
  }
  EXPECT_EQ(script.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(script.exitCode(), 0) << script.readAll().toStdString();
  EXPECT_TRUE(ShellTest::waitUntil([&] { return namesOf(started).isEmpty(); }, 30000))
      << "left running: " << namesOf(started).join(", ").toStdString();
}

}  // namespace
