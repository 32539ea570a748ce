// The hang dialog in a real window: its form and texts, the time it shows while waiting, the close
// requests it refuses while waiting, and the button that gives up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include "common/widgets/HangDialog.h"

namespace {

QString labelText(const Velk::HangDialog& dialog, const char* name) {
  const QLabel* label = dialog.findChild<QLabel*>(name);
  return label ? label->text() : QStringLiteral("<no label %1>").arg(name);
}

// A dialog on a clock the test moves by hand. The dialog reads the clock on each of its updates, so
// the number of readings tells when an update has run.
struct Dialog {
  Dialog() {
    dialog.setWindowTitle("Velk Engine Warning");
    dialog.setText("Velk GUI process does not respond.<br>Please be patient ...");
    QObject::connect(&dialog, &Velk::HangDialog::aborted, [this] { ++aborted; });
  }

  // Runs the event loop until the dialog's next once-a-second update has read the clock.
  bool waitForUpdate() {
    const int before = clockReadings;
    return QTest::qWaitFor([&] { return clockReadings > before; }, 10000);
  }

  qint64 nowMs = 1000000;  // any origin: only differences count
  int clockReadings = 0;
  Velk::HangDialog dialog{nullptr, [this] {
                            ++clockReadings;
                            return nowMs;
                          }};
  int aborted = 0;
};

TEST(HangDialog, FormCarriesItsTextsAndIsAModalTitledWindow) {
  Dialog test;
  Velk::HangDialog& dialog = test.dialog;
  EXPECT_EQ(dialog.objectName(), "HangDialog");
  EXPECT_EQ(dialog.windowTitle(), "Velk Engine Warning");
  EXPECT_EQ(labelText(dialog, "textLabel"), "Velk GUI process does not respond.<br>Please be patient ...");
  EXPECT_EQ(labelText(dialog, "staticTimeLabel"), "Time elapsed:");
  const QPushButton* quit = dialog.findChild<QPushButton*>("quitButton");
  ASSERT_NE(quit, nullptr);
  EXPECT_EQ(quit->text(), "Quit Velk");
  EXPECT_TRUE(dialog.isModal());
  // A title and nothing to close, minimise or maximise it with.
  EXPECT_TRUE(dialog.windowFlags() & Qt::WindowTitleHint);
  EXPECT_FALSE(dialog.windowFlags() &
               (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  const QLabel* icon = dialog.findChild<QLabel*>("iconLabel");
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->minimumSize(), QSize(60, 60));
  EXPECT_FALSE(icon->pixmap(Qt::ReturnByValue).isNull());
  EXPECT_FALSE(dialog.isVisible());
}

TEST(HangDialog, TimeTextShowsHoursMinutesAndSecondsWithoutLeadingZeros) {
  struct Case {
    qint64 ms;
    const char* text;
  };
  const Case cases[] = {
      {0, "0s"},
      {999, "0s"},
      {40000, "40s"},
      {65000, "1m 5s"},
      {60000, "1m 0s"},
      {3600000, "1h 0m 0s"},
      {3723000, "1h 2m 3s"},
      {24 * 3600000LL + 5000, "5s"},  // past a day it wraps
      {23 * 3600000LL + 59 * 60000 + 59000, "23h 59m 59s"},
  };
  for (const Case& test : cases)
    EXPECT_EQ(Velk::HangDialog::timeText(test.ms), test.text) << test.ms << " ms";
}

TEST(HangDialog, WaitingShowsTheTimeAlreadyWaitedAndCountsOnEverySecond) {
  Dialog test;
  Velk::HangDialog& dialog = test.dialog;
  dialog.setElapsedTime(40000);
  dialog.startWaiting();
  EXPECT_TRUE(dialog.isVisible());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(labelText(dialog, "timeLabel"), "40s");
  test.nowMs += 1000;
  ASSERT_TRUE(test.waitForUpdate());
  EXPECT_EQ(labelText(dialog, "timeLabel"), "41s");
  // An update counts the whole time since the one before, and part of a second carries over.
  test.nowMs += 1500;
  ASSERT_TRUE(test.waitForUpdate());
  EXPECT_EQ(labelText(dialog, "timeLabel"), "42s");
  test.nowMs += 500;
  ASSERT_TRUE(test.waitForUpdate());
  EXPECT_EQ(labelText(dialog, "timeLabel"), "43s");

  // The same dialog serves the next hang, which starts from the time given for it: the time
  // between the hangs does not count.
  dialog.stopWaiting();
  test.nowMs += 60000;
  dialog.setElapsedTime(3723000);
  dialog.startWaiting();
  EXPECT_EQ(labelText(dialog, "timeLabel"), "1h 2m 3s");
  test.nowMs += 1000;
  ASSERT_TRUE(test.waitForUpdate());
  EXPECT_EQ(labelText(dialog, "timeLabel"), "1h 2m 4s");
  dialog.stopWaiting();
}

TEST(HangDialog, CloseRequestIsRefusedWhileWaitingAndAcceptedAfterwards) {
  Dialog test;
  Velk::HangDialog& dialog = test.dialog;
  dialog.setElapsedTime(40000);
  dialog.startWaiting();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_FALSE(dialog.close());
  QApplication::processEvents();
  EXPECT_TRUE(dialog.isVisible());

  dialog.stopWaiting();
  EXPECT_FALSE(dialog.isVisible());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_TRUE(dialog.close());
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(test.aborted, 0);
}

TEST(HangDialog, QuitButtonHidesResetsAndReportsTheAbortOnce) {
  Dialog test;
  Velk::HangDialog& dialog = test.dialog;
  dialog.setElapsedTime(40000);
  dialog.startWaiting();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QTest::mouseClick(dialog.findChild<QPushButton*>("quitButton"), Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(test.aborted, 1);
  // The count went back to 0.
  dialog.startWaiting();
  EXPECT_EQ(labelText(dialog, "timeLabel"), "0s");
  dialog.stopWaiting();
  EXPECT_EQ(test.aborted, 1);
}

TEST(HangDialog, StopWaitingOnAHiddenDialogKeepsItHiddenAtZero) {
  Dialog test;
  Velk::HangDialog& dialog = test.dialog;
  dialog.setElapsedTime(5000);
  dialog.stopWaiting();
  EXPECT_FALSE(dialog.isVisible());
  dialog.startWaiting();
  EXPECT_EQ(labelText(dialog, "timeLabel"), "0s");
  dialog.stopWaiting();
  EXPECT_EQ(test.aborted, 0);
}

}  // namespace
