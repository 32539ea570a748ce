#pragma once
// A test of the real program as a DJ uses it: a private world with the log files on (the engine's
// own lines in them), `Velk -engine` with the real engine library on the test's JACK server, and
// the fake panel connected to it once its start-up is complete. The host is killed if the test
// leaves it running.

#include <QProcess>
#include <QVariant>
#include <memory>

#include <gtest/gtest.h>

#include "PanelClient.h"
#include "ShellTestSupport.h"

class ProgramRun : public ShellTest::ShellEnvironment {
protected:
  void SetUp() override {
    ShellEnvironment::SetUp();
    setSetting("ShowDebugWindows", true);
    setSetting("EngineDebugOutput", true);
  }
  void TearDown() override {
    _panel.reset();
    if (_host && _host->state() != QProcess::NotRunning) {
      _host->kill();
      _host->waitForFinished();
    }
    _host.reset();
    ShellEnvironment::TearDown();
  }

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

  std::unique_ptr<QProcess> _host;
  std::unique_ptr<PanelClient> _panel;
};
