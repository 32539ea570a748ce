// The engine's hang window in standalone mode, in a real window: a hang of the panel's pipes shows
// the hang dialog with the engine's texts on the application's thread, the end of the hang hides
// it, and its "Quit Velk" button ends the panel and quits the engine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "common/widgets/HangDialog.h"
#include "fakes/FakeAudioDeviceManager.h"
#include "support/WaitUntil.h"
#include "tests/engine/object/EngineTestHarness.h"

namespace EngineTest {
namespace {

// The hang dialog of the application, once the posted request has made it.
Velk::HangDialog* hangDialog(int timeoutMs = 2000) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < timeoutMs) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<Velk::HangDialog*>(widget))
        return dialog;
  }
  return nullptr;
}

using TestSupport::waitUntil;

TEST(EngineHangWindow, HangShowsTheDialogItsEndHidesItAndItsButtonQuitsTheEngine) {
  FakeAudioDeviceManager manager;
  HarnessOptions options;
  options.hostManager = &manager;
  auto owned = std::make_unique<EngineHarness>(options);
  EngineHarness& harness = *owned;
  harness.startUp();
  harness.device->runsPanelProcess = true;
  Velk::ReWireMessageHandlerDelegate* delegate = harness.engine->messageHandlerManager()->delegate();

  delegate->hangStarted();
  Velk::HangDialog* dialog = hangDialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
  EXPECT_EQ(dialog->windowTitle(), "Velk Engine Warning");
  EXPECT_EQ(dialog->findChild<QLabel*>("textLabel")->text(),
            "Velk GUI process does not respond.<br>Please be patient ...");
  EXPECT_EQ(dialog->findChild<QLabel*>("timeLabel")->text(), "40s") << "the hang time-out already waited";

  delegate->hangEnded();
  ASSERT_TRUE(waitUntil([&] { return !dialog->isVisible(); }));

  // The same dialog serves the next hang; this time the user gives up.
  delegate->hangStarted();
  ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
  EXPECT_EQ(hangDialog(), dialog);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  QTest::mouseClick(dialog->findChild<QPushButton*>("quitButton"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return harness.engine->isQuitting(); }));
  EXPECT_EQ(harness.device->calls.count("terminatePanelProcess"), 1);
  EXPECT_FALSE(dialog->isVisible());

  // The dialog goes with the engine object.
  QPointer<Velk::HangDialog> gone(dialog);
  owned.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(gone.isNull());
}

TEST(EngineHangWindow, UnderAForeignMixerNoWindowIsShown) {
  EngineHarness harness;
  harness.startUp();
  harness.engine->messageHandlerManager()->delegate()->hangStarted();
  EXPECT_TRUE(harness.engine->isHung());
  EXPECT_EQ(hangDialog(300), nullptr);
  harness.engine->messageHandlerManager()->delegate()->hangEnded();
}

}  // namespace
}  // namespace EngineTest
