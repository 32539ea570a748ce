#pragma once
// A text field in a real window that holds the keyboard focus, with real clicks made by xdotool on
// the Xvfb display and keys handed to the window.

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QStyleHints>

#include "QmlViewFixture.h"
#include "app/qml/ScalableTextInput.h"

class ScalableTextInputFixture : public QmlViewFixture {
protected:
  void TearDown() override {
    for (const char* button : {"1", "3"})
      QProcess::execute("xdotool", {"mouseup", button});
    QProcess::execute("xdotool", {"keyup", "shift"});
  }

  /// Shows the QML and waits until its window holds the keyboard focus.
  QQuickItem* showFocused(const QByteArray& qml) {
    QQuickItem* top = show(qml);
    if (!top)
      return nullptr;
    view->move(0, 0);
    view->activateWindow();
    if (!TestSupport::waitUntil([&] { return QGuiApplication::focusWindow() == view->windowHandle(); }))
      return nullptr;
    return top;
  }

  void xdotool(const QStringList& arguments) {
    ASSERT_EQ(QProcess::execute("xdotool", arguments), 0) << arguments.join(' ').toStdString();
  }

  /// Moves the real pointer to a point of the item.
  void pointerTo(QQuickItem* item, const QPointF& point) {
    const QPoint global = view->mapToGlobal(item->mapToScene(point).toPoint());
    xdotool({"mousemove", QString::number(global.x()), QString::number(global.y())});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QCursor::pos() == global; }));
  }

  /// A key pressed and released in the window, which delivers it as a typed key: the skin's Keys
  /// handlers first, then the item with the focus, then its parents.
  void sendKey(Qt::Key key, const QString& text = QString()) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(view->quickWindow(), &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(view->quickWindow(), &release);
  }

  /// Waits out the double-click interval, so that the next click is a click of its own.
  static void waitOutDoubleClick() {
    TestSupport::holds([] { return true; }, QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
  }
};
