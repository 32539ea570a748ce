// Ending a process named only by an identifier from another process: what is refused before any
// signal goes out, and how a real process of ours is ended (SIGTERM, then SIGKILL after the grace
// time).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <csignal>

#include "engine/object/ProcessTermination.h"

namespace {

// A child process that runs until it is ended, reaped when the test ends.
struct Child {
  Child(const QString& program, const QStringList& arguments) {
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForStarted(3000));
  }
  ~Child() {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(3000);
    }
  }
  qint64 pid() const { return process.processId(); }
  bool runs() { return !process.waitForFinished(50); }

  QProcess process;
};

TEST(ProcessTermination, IdentifiersThatNameNoSingleProcessOfOursAreRefused) {
  Child sleeper("/bin/sleep", {"30"});
  struct Case {
    const char* name;
    qint64 pid;
    QStringList programs;
    const char* reason;
  };
  const Case cases[] = {
      {"0, a process group", 0, {"/bin/sleep"}, "0 is not the identifier of a single process"},
      {"-1, every process", -1, {"/bin/sleep"}, "-1 is not the identifier of a single process"},
      {"init", 1, {"/bin/sleep"}, "1 is not the identifier of a single process"},
      {"too large", 1LL << 40, {"/bin/sleep"}, "1099511627776 is not the identifier of a single process"},
      {"this process", getpid(), {"/proc/self/exe"}, nullptr},
      {"another program", sleeper.pid(), {"/bin/cat"}, nullptr},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    QString reason;
    EXPECT_FALSE(ProcessTermination::terminateOwnProcess(test.pid, test.programs, 100, &reason));
    EXPECT_FALSE(reason.isEmpty());
    if (test.reason) {
      EXPECT_EQ(reason, test.reason);
    }
  }
  EXPECT_TRUE(sleeper.runs()) << "nothing was signalled";
}

TEST(ProcessTermination, OurProcessEndsOnSigtermWithinTheGraceTime) {
  Child sleeper("/bin/sleep", {"30"});
  QString reason;
  QElapsedTimer clock;
  clock.start();
  EXPECT_TRUE(ProcessTermination::terminateOwnProcess(sleeper.pid(), {"/bin/sleep"}, 2000, &reason))
      << qPrintable(reason);
  EXPECT_LT(clock.elapsed(), 1500);
  ASSERT_TRUE(sleeper.process.waitForFinished(3000));
  EXPECT_EQ(sleeper.process.exitStatus(), QProcess::CrashExit);
}

TEST(ProcessTermination, AProcessThatIgnoresSigtermIsKilledAfterTheGraceTime) {
  // The shell passes its ignored SIGTERM on to the program it becomes.
  Child stubborn("/bin/sh", {"-c", "trap '' TERM; exec /bin/sleep 30"});
  QElapsedTimer started;
  started.start();
  while (!ProcessTermination::executableOf(static_cast<pid_t>(stubborn.pid())).endsWith("/sleep") &&
         started.elapsed() < 2000)
    QThread::msleep(5);
  QString reason;
  QElapsedTimer clock;
  clock.start();
  EXPECT_TRUE(ProcessTermination::terminateOwnProcess(stubborn.pid(), {"/bin/sleep"}, 200, &reason))
      << qPrintable(reason);
  EXPECT_GE(clock.elapsed(), 200);
  ASSERT_TRUE(stubborn.process.waitForFinished(3000));
  EXPECT_EQ(stubborn.process.exitStatus(), QProcess::CrashExit);
}

}  // namespace
