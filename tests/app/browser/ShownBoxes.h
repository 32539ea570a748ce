#pragma once
// The skin's message boxes a browser test finds on screen, and answers given as a user gives them:
// keys and mouse clicks that xdotool sends to the boxes' windows under Xvfb.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QString>
#include <QTest>

#include "app/panel/DeclarativeMessageBox.h"
#include "app/panel/VelkDeclarativeView.h"
#include "app/panel/VelkScriptRoot.h"
#include "app/shell/panel/QuickItems.h"
#include "support/WaitUntil.h"

/// The boxes of the script root on screen with that title, in the order they opened.
inline QList<DeclarativeMessageBox*> shownBoxes(VelkScriptRoot& root, const QString& title) {
  QList<DeclarativeMessageBox*> shown;
  for (QObject* object : root.messageBoxes()) {
    auto* box = qobject_cast<DeclarativeMessageBox*>(object);
    if (box && box->isVisible() && box->windowTitle() == title)
      shown.append(box);
  }
  return shown;
}

inline void xdotool(const QStringList& arguments) {
  ASSERT_EQ(QProcess::execute("xdotool", arguments), 0) << arguments.join(' ').toStdString();
}

/// Waits until the box has gone, deleting what was deleted later.
inline bool boxGone(const QPointer<DeclarativeMessageBox>& box) {
  return TestSupport::waitUntil(
      [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !box || !box->isVisible();
      },
      60000);
}

/// Presses the key (an X key name) in the box, and waits until the box has gone.
inline void press(DeclarativeMessageBox* box, const QString& key) {
  QPointer<DeclarativeMessageBox> guard(box);
  box->raise();
  box->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(box));
  xdotool({"key", key});
  ASSERT_TRUE(boxGone(guard)) << key.toStdString();
}

/// Clicks the box's button at that position (0 the first), and waits until the box has gone.
inline void click(DeclarativeMessageBox* box, int button) {
  QPointer<DeclarativeMessageBox> guard(box);
  box->raise();
  box->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(box));
  QQuickItem* item = findItem(box->view()->rootObject(), "button" + QString::number(button));
  ASSERT_NE(item, nullptr);
  const QPoint at = box->view()->mapToGlobal(centreOf(item));
  xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
  xdotool({"click", "1"});
  ASSERT_TRUE(boxGone(guard)) << button;
}
