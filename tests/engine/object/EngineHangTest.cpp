// A panel that stops reading its pipes, as the engine object built into the test sees it: the hang
// pauses the engine timer's receivers, and the user's abort ends the panel (the device's own panel
// process first; otherwise only a checked process named by "GuiPid") and quits the engine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include "EngineTestHarness.h"
#include "engine/core/VelkTimer.h"
#include "engine/object/VelkEngineHandler.h"
#include "fakes/WarningCapture.h"

namespace EngineTest {
namespace EngineHangTestLocal {

// Plays a hang and its abort through the engine harness, with running copies of /bin/sleep in the
// panel's place. The first test calls the message handler delegate directly and uses TimeProbe to
// see when the timer calls its receivers. The others invoke the handler's abort slot and then
// check which process survived and whether the engine is quitting. Except in the last test,
// startUp has to come before the abort, because quitting depends on it.
class TimeProbe : public VelkTimer::TimeReceiver {
public:
  void updateTime(double time, double, VelkTimer*) override {
    lastTime = time;
    ++updates;
  }
  double lastTime = -1.0;
  int updates = 0;
};

// Counts 441 frames, 10 ms at the 44100 rate the first test reckons with. No buffers are passed;
// only tempo and phase have storage.
void driveOneBlock(VelkEngine& engine) {
  double tempo = 120.0;
  double phase = 0.0;
  engine.driveAudioDirect(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, 441, nullptr, &tempo, &phase, nullptr, nullptr, nullptr,
                          false, nullptr, 0, false);
}

// The direct connection runs the slot inside this call, so its effects can be checked on return.
// The slot is found by name, and the assertion fails if the handler has none so called.
void abortTheHang(VelkEngine& engine) {
  ASSERT_TRUE(QMetaObject::invokeMethod(engine.handler(), "_hangDialogAborted", Qt::DirectConnection));
}

void setGuiPid(EngineHarness& harness, const QString& text) {
  harness.property("/Engine/GuiPid")->stringTranslator()->setString(text);
}

// A child process running a copy of a program under the name the panel has.
struct Panel {
  explicit Panel(const QString& program) {
    // The argument makes sleep run for 30 seconds, long enough to outlast the checks, and lets it
    // end by itself.
    process.start(program, {"30"});
    EXPECT_TRUE(process.waitForStarted(3000));
  }
  ~Panel() {
    // Ends and reaps a child that the test left running, so the QProcess is not destroyed with a
    // live process.
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(3000);
    }
  }
  QString pid() const { return QString::number(process.processId()); }
  // Allows up to 50 ms for the exit, so a process that was signalled just before the call is not
  // taken for a running one.
  bool runs() { return !process.waitForFinished(50); }
  QProcess process;
};

TEST(EngineHang, TimerReceiversRestWhileThePanelHangsAndTimeGoesOn) {
  EngineHarness harness;
  harness.startUp();
  TimeProbe probe;
  harness.engine->timer()->addTimeReceiver(&probe);
  harness.ticks(1);
  Velk::ReWireMessageHandlerDelegate* delegate = harness.engine->messageHandlerManager()->delegate();

  delegate->hangStarted();
  EXPECT_TRUE(harness.engine->isHung());
  const int updates = probe.updates;
  driveOneBlock(*harness.engine);
  harness.ticks(3);
  EXPECT_EQ(probe.updates, updates);

  delegate->hangEnded();
  EXPECT_FALSE(harness.engine->isHung());
  harness.ticks(1);
  EXPECT_EQ(probe.updates, updates + 1);
  // The block driven during the hang still counted: the first update afterwards reports its 441
  // frames, 0.01 s.
  EXPECT_DOUBLE_EQ(probe.lastTime, 441.0 / 44100);
  // The probe lives on this stack frame, so the timer must let go of its address before the test
  // returns.
  harness.engine->timer()->removeTimeReceiver(&probe);
}

TEST(EngineHang, AbortEndsThePanelTheDeviceStartedAndQuits) {
  EngineHarness harness;
  harness.startUp();
  harness.device->runsPanelProcess = true;
  ASSERT_TRUE(QFile::copy("/bin/sleep", harness.applicationFolder() + "/Velk"));
  // This panel would qualify through GuiPid too, which shows that the device's own process takes
  // precedence.
  Panel named(harness.applicationFolder() + "/Velk");
  setGuiPid(harness, named.pid());

  abortTheHang(*harness.engine);
  EXPECT_EQ(harness.device->calls.starting("terminatePanelProcess"),
            std::vector<std::string>{"terminatePanelProcess 1000"});
  EXPECT_TRUE(named.runs()) << "the process GuiPid names is left alone";
  EXPECT_FALSE(harness.map()->peerFiltersActive());
  EXPECT_TRUE(harness.engine->isQuitting());
  EXPECT_EQ(harness.components->log.count("cdh.saveAllAssignments"), 1);
}

TEST(EngineHang, AbortEndsAPanelNamedByGuiPidOnlyWhenItRunsOurProgram) {
  struct Case {
    const char* name;
    bool ours;  // GuiPid names the running copy of our program
    QString text;
    bool ended;
    // With nullptr the text is not compared, but the number of warnings still is.
    const char* warning;
  };
  const QString own = QString::number(getpid());
  // To kill(), 0 means the caller's own process group and -1 every process it may signal, so being
  // a number is not enough. The test's own identifier would end the test itself.
  const Case cases[] = {
      {"our program", true, QString(), true, nullptr},
      {"a process group", false, "0", false,
       "VelkEngine: the panel named by GuiPid is not ended: 0 is not the identifier of a single process"},
      {"every process", false, "-1", false,
       "VelkEngine: the panel named by GuiPid is not ended: -1 is not the identifier of a single process"},
      {"this process", false, own, false, nullptr},
      {"no number", false, "panel", false, "VelkEngine: GuiPid \"panel\" is no process identifier; no panel is ended"},
      {"another program", false, "other", false, nullptr},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EngineHarness harness;
    harness.startUp();
    ASSERT_TRUE(QFile::copy("/bin/sleep", harness.applicationFolder() + "/Velk"));
    Panel ours(harness.applicationFolder() + "/Velk");
    // Same program as the copy above but started from its own place, so it must not pass for the
    // panel.
    Panel other("/bin/sleep");
    // "other" is a marker replaced by the identifier of the plain sleep process; "panel" is passed
    // on as it stands.
    setGuiPid(harness, test.ours ? ours.pid() : test.text == "other" ? other.pid() : test.text);
    // Capturing starts after the start-up, so only warnings from the abort are counted.
    WarningCapture warnings;
    abortTheHang(*harness.engine);
    EXPECT_EQ(!ours.runs(), test.ended);
    EXPECT_TRUE(other.runs());
    if (test.warning) {
      EXPECT_TRUE(warnings.warnings().contains(test.warning)) << warnings.warnings().join("\n").toStdString();
    }
    // A refusal gives exactly one warning that mentions GuiPid, a successful end gives none; the
    // engine quits either way.
    EXPECT_EQ(warnings.warnings().filter("GuiPid").size(), test.ended ? 0 : 1);
    EXPECT_TRUE(harness.engine->isQuitting());
  }
}

TEST(EngineHang, AbortBeforeTheStartUpMadeQuitEndsTheApplicationWithCodeZero) {
  EngineHarness harness;
  abortTheHang(*harness.engine);
  EXPECT_FALSE(harness.engine->isQuitting());
  QEventLoop loop;
  // Keeps a missing exit from blocking the test: after 3 seconds the loop ends with 17, which
  // fails the comparison with 0.
  QTimer::singleShot(3000, &loop, [&loop] { loop.exit(17); });
  EXPECT_EQ(loop.exec(), 0);
}

}  // namespace EngineHangTestLocal
}  // namespace EngineTest
