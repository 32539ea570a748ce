// The engine log: lines ended by "\r\n" and appended, writers on several threads that never tear a
// line, a log file that cannot be opened, and the handler the engine object installs (a host's that
// logs the process itself instead of the engine log).
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <thread>
#include <vector>

#include "EngineTestHarness.h"
#include "engine/object/EngineLog.h"
#include "fakes/WarningCapture.h"

namespace EngineTest {
namespace {

QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

TEST(EngineLog, LinesEndInCarriageReturnAndLineFeedAndAreAppended) {
  QTemporaryDir folder;
  {
    EngineLogFile log;
    log.setFolder(folder.path());
    EXPECT_TRUE(log.openedPath().isEmpty()) << "opened at the first line";
    log.writeLine("first");
    log.writeLine("second line");
    EXPECT_EQ(log.openedPath(), folder.filePath("VelkEngine.log"));
  }
  EngineLogFile again;
  again.setFolder(folder.path());
  again.writeLine("third");
  EXPECT_EQ(contents(folder.filePath("VelkEngine.log")), "first\r\nsecond line\r\nthird\r\n");
}

TEST(EngineLog, LinesFromManyThreadsStayWhole) {
  QTemporaryDir folder;
  EngineLogFile log;
  log.setFolder(folder.path());
  constexpr int kThreads = 4;
  constexpr int kLines = 500;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&log, t] {
      for (int n = 0; n < kLines; ++n)
        log.writeLine(QByteArray("thread ") + QByteArray::number(t) + " line " + QByteArray::number(n) +
                      " ...................................");
    });
  for (std::thread& writer : writers)
    writer.join();
  const QList<QByteArray> lines = contents(folder.filePath("VelkEngine.log")).split('\n');
  ASSERT_EQ(lines.size(), kThreads * kLines + 1);
  EXPECT_TRUE(lines.last().isEmpty());
  int next[kThreads] = {};
  for (int i = 0; i < kThreads * kLines; ++i) {
    const QList<QByteArray> words = lines[i].split(' ');
    ASSERT_EQ(words.size(), 5) << lines[i].constData();
    const int thread = words[1].toInt();
    EXPECT_EQ(words[3].toInt(), next[thread]++) << "each thread's lines in order";
    EXPECT_TRUE(words[4].endsWith("...\r"));
  }
}

TEST(EngineLog, ALogThatCannotBeOpenedDropsTheLinesUntilAnotherFolderIsNamed) {
  QTemporaryDir folder;
  EngineLogFile log;
  log.setFolder(folder.filePath("missing"));
  log.writeLine("lost");
  log.writeLine("lost too");
  EXPECT_TRUE(log.openedPath().isEmpty());
  EXPECT_FALSE(QFile::exists(folder.filePath("missing/VelkEngine.log")));
  log.setFolder(folder.path());
  log.writeLine("kept");
  EXPECT_EQ(contents(folder.filePath("VelkEngine.log")), "kept\r\n");
}

TEST(EngineLog, WithDebugOutputOffTheEngineDiscardsMessages) {
  WarningCapture before;
  EngineHarness harness;
  qWarning("engine log test: discarded");
  EXPECT_FALSE(before.warnings().contains("engine log test: discarded"));
}

TEST(EngineLog, WithDebugOutputOnMessagesGoToTheProcesssLog) {
  HarnessOptions options;
  options.debugOutput = true;
  EngineHarness harness(options);
  EXPECT_TRUE(harness.engine->isDebugOutputOn());
  qWarning("engine log test: written");
  // The process's log stays where the first engine of the process opened it.
  const QString path = EngineLogFile::process().openedPath();
  ASSERT_FALSE(path.isEmpty());
  EXPECT_TRUE(contents(path).contains("engine log test: written\r\n"));
}

// The main program's debug window logs into a file of its own, which in the engine-host role is also
// named "VelkEngine.log": the engine then leaves that file to the window.
TEST(EngineLog, AHandlerTheHostHandedToTheDeviceGetsTheEnginesMessagesInsteadOfTheEngineLog) {
  static QStringList received;
  const QtMessageHandler host = [](QtMsgType, const QMessageLogContext&, const QString& text) { received << text; };
  struct Case {
    bool debugOutput;
    QtMessageHandler hostHandler;
    QtMessageHandler installed;  // the process's handler once the engine object exists
  };
  const Case cases[] = {
      {true, host, host},
      {true, nullptr, &EngineLog::messageHandler},
      {false, host, &EngineLog::discardingHandler},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "debug output " << c.debugOutput << ", host handler " << !!c.hostHandler);
    received.clear();
    HarnessOptions options;
    options.debugOutput = c.debugOutput;
    options.hostHandler = c.hostHandler;
    EngineHarness harness(options);
    const QtMessageHandler installed = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(installed);
    EXPECT_EQ(installed, c.installed);
    qWarning("engine log test: to the host?");
    EXPECT_EQ(received.contains("engine log test: to the host?"), c.installed == host);
  }
}

// The engine-host goes on logging after its engine object has gone (the audio's release is among
// its last lines): the handler it had before the object came takes the messages again.
TEST(EngineLog, WhenTheEngineObjectGoesTheHandlerBeforeItTakesTheMessagesAgain) {
  static QStringList received;
  const QtMessageHandler own = [](QtMsgType, const QMessageLogContext&, const QString& text) { received << text; };
  const QtMessageHandler host = [](QtMsgType, const QMessageLogContext&, const QString&) {};
  const struct {
    bool debugOutput;
    QtMessageHandler hostHandler;
  } cases[] = {{true, host}, {true, nullptr}, {false, host}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "debug output " << c.debugOutput << ", host handler " << !!c.hostHandler);
    received.clear();
    const QtMessageHandler before = qInstallMessageHandler(own);
    {
      HarnessOptions options;
      options.debugOutput = c.debugOutput;
      options.hostHandler = c.hostHandler;
      EngineHarness harness(options);
      qWarning("engine log test: while the engine lives");
    }
    qWarning("engine log test: after the engine");
    qInstallMessageHandler(before);
    EXPECT_FALSE(received.contains("engine log test: while the engine lives"));
    EXPECT_TRUE(received.contains("engine log test: after the engine"));
  }
}

TEST(EngineLog, AHandlerFromTheHostIsGreetedAndANullOneChangesNothing) {
  EngineHarness harness;
  static QStringList received;
  received.clear();
  harness.engine->setDebugOutput(nullptr);
  qWarning("engine log test: before");
  harness.engine->setDebugOutput([](QtMsgType, const QMessageLogContext&, const QString& text) { received << text; });
  qWarning("engine log test: after");
  EXPECT_EQ(received, (QStringList{"Installed a Message Handler Successfully!", "engine log test: after"}));
}

}  // namespace
}  // namespace EngineTest
