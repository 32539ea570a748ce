#pragma once
// A text field in a real window that holds the keyboard focus, with real clicks and keys made by
// xdotool on the Xvfb display.

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QProcess>
#include <QStyleHints>

#include "QmlViewFixture.h"
#include "app/qml/ScalableTextInput.h"

class ScalableTextInputFixture : public QmlViewFixture {
protected:
  /// Counts the key releases that reach the Qt Quick window.
  class KeyReleases : public QObject {
  public:
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::KeyRelease)
        ++count;
      return false;
    }
    int count = 0;
  };

  void TearDown() override {
    for (const char* button : {"1", "3"})
      QProcess::execute("xdotool", {"mouseup", button});
    QProcess::execute("xdotool", {"keyup", "shift"});
    if (view)
      view->quickWindow()->removeEventFilter(&releases);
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
    // The panel's keyboard keeps keys from the GUI until a skin raises the state "All", as it does
    // while a field is being typed into.
    services.keyboard->raiseState(services.keyboard->createState("All"));
    view->quickWindow()->installEventFilter(&releases);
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

  /// Types each key (an X key name such as "a" or "Return") on the display and waits until the
  /// window has had its release; the window hands it to the skin's Keys handlers first, then to the
  /// item with the focus, then to its parents.
  void typeKeys(const QStringList& keys) {
    for (const QString& key : keys) {
      const int before = releases.count;
      xdotool({"key", key});
      ASSERT_TRUE(TestSupport::waitUntil([&] { return releases.count > before; })) << key.toStdString();
    }
  }

  /// Waits out the double-click interval, so that the next click is a click of its own.
  static void waitOutDoubleClick() {
    TestSupport::holds([] { return true; }, QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
  }

  KeyReleases releases;
};
