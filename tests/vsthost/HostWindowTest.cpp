// The program's start-up with its window, in this process against the fake engine: the window's
// title, the file dialogs' folder shared with the engine's settings, and the wait dialog that the
// watchdog runs when the engine falls silent.

#include "WindowTestSupport.h"

#include "platform/ipc/NamedSemaphore.h"
#include "vsthost/App.h"
#include "vsthost/WaitDialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

using Velk::VstExchange::HostSlot;
using VstHostTest::ManualClock;
using VstHostTest::whenReady;

namespace {

// The program started in this process for the fake engine, on a copy of a test plug-in.
class StartedApp {
public:
  explicit StartedApp(const QString& fileName = "gain.so") {
    const QString path = _folder.filePath(fileName);
    if (!QFile::copy(VstHostTest::pluginPath("gain"), path))
      return;
    FakeVstEngine::Arguments arguments;
    arguments.path = path;
    arguments.deck = 0;
    arguments.presetFolder = _folder.path();
    _started = _app.start(_engine.argument(arguments)) == Velk::App::kStarted;
    // The event loop is the test's: an exit the plug-in asks for is read from exitCode() instead.
    if (_started)
      QObject::disconnect(_app.plugin(), &Velk::Plugin::exitRequested, nullptr, nullptr);
  }
  ~StartedApp() { QSettings().remove("VstDialogFolder"); }

  bool ok() const { return _started; }
  Velk::App& app() { return _app; }
  FakeVstEngine& engine() { return _engine; }
  QString folder() const { return _folder.path(); }

private:
  QTemporaryDir _folder;
  FakeVstEngine _engine;
  Velk::App _app;
  bool _started = false;
};

}  // namespace

TEST(VstHostWindow, TheTitleNamesTheDeckAndThePluginFileUpToItsFirstDot) {
  StartedApp started("My.Reverb.so");
  ASSERT_TRUE(started.ok());
  EXPECT_EQ(started.app().mainWindow()->windowTitle(), "Deck 1 - My");
  EXPECT_FALSE(started.app().mainWindow()->isVisible());
}

TEST(VstHostWindow, WithTheEnginesNamesTheFolderLivesInItsSettings) {
  StartedApp started;
  ASSERT_TRUE(started.ok());
  VstHostTest::ScriptedDialogs dialogs;
  started.app().mainWindow()->setDialogs(&dialogs);
  QSettings settings("Corvane", "Velk");
  const QString chosen = QDir(started.folder()).filePath("chosen.fxp");

  dialogs.answer = chosen;
  started.app().mainWindow()->findChild<QAction*>("savePresetAction")->trigger();
  EXPECT_TRUE(QFile::exists(chosen));
  settings.sync();
  EXPECT_EQ(settings.value("VstDialogFolder").toString(), started.folder());
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].folder, QDir::homePath());

  // Another window, in another run, starts where this one left.
  settings.setValue("VstDialogFolder", QDir(started.folder()).filePath("elsewhere"));
  settings.sync();
  dialogs.answer = QString();
  started.app().mainWindow()->findChild<QAction*>("loadBankAction")->trigger();
  EXPECT_EQ(dialogs.calls.at(1).folder, QDir(started.folder()).filePath("elsewhere"));
}

TEST(VstHostWindow, TheWaitDialogComesAfterTenSilentSecondsAndGoesWhenTheEngineAnswers) {
  StartedApp started;
  ASSERT_TRUE(started.ok());
  Velk::App& app = started.app();
  qint64 elapsed = 0;
  app.plugin()->setWatchdogClock(std::make_unique<ManualClock>(&elapsed));
  auto shown = [&] { return app.waitDialog() && app.waitDialog()->isVisible(); };

  // The engine answers while the dialog is open: it closes as if "Wait" had been pressed.
  QString text, wait, quit;
  elapsed = 10001;
  whenReady(shown, [&] {
    text = app.waitDialog()->findChild<QLabel*>("label")->text();
    wait = app.waitDialog()->findChild<QPushButton*>("waitButton")->text();
    quit = app.waitDialog()->findChild<QPushButton*>("quitButton")->text();
    started.engine().control([](HostSlot&) {});
  });
  EXPECT_TRUE(VstHostTest::waitUntil([&] { return !text.isEmpty() && !shown(); }));
  EXPECT_EQ(text, "Velk does not respond.");
  EXPECT_EQ(wait, "Wait");
  EXPECT_EQ(quit, "Quit VST Plugin");
  EXPECT_EQ(elapsed, 0);
  EXPECT_EQ(app.plugin()->exitCode(), Velk::Plugin::kNoExit);
  Velk::WaitDialog* first = app.waitDialog();

  // Ten seconds of silence more: the same dialog, and "Quit VST Plugin" ends the host.
  bool same = false;
  elapsed = 10001;
  whenReady(shown, [&] {
    same = app.waitDialog() == first;
    app.waitDialog()->findChild<QPushButton*>("quitButton")->click();
  });
  EXPECT_TRUE(VstHostTest::waitUntil([&] { return app.plugin()->exitCode() != Velk::Plugin::kNoExit; }));
  EXPECT_TRUE(same);
  EXPECT_EQ(app.plugin()->exitCode(), 1);
  EXPECT_TRUE(started.engine().hostSemaphore()->lock(0));
  EXPECT_FALSE(started.engine().hostSemaphore()->lock(0));
}

TEST(VstHostWindow, TheWatchdogWaitsMoreThanTenSeconds) {
  StartedApp started;
  ASSERT_TRUE(started.ok());
  qint64 elapsed = 10000;
  started.app().plugin()->setWatchdogClock(std::make_unique<ManualClock>(&elapsed));
  elapsed = 10000;
  started.app().plugin()->runWatchdog();
  EXPECT_EQ(started.app().waitDialog(), nullptr);
}
