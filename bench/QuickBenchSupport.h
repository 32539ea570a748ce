#pragma once
// Helpers of the benchmarks that draw Qt Quick scenes: waiting for a frame and finding the items a
// scene made.

#include <QEventLoop>
#include <QList>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

namespace QuickBench {

/// Runs the event loop until the window draws a frame; false after ten seconds.
inline bool waitForFrame(QQuickWindow* window) {
  QEventLoop loop;
  bool drawn = false;
  auto connection = QObject::connect(window, &QQuickWindow::afterRendering, &loop, [&] {
    drawn = true;
    loop.quit();
  });
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  QObject::disconnect(connection);
  return drawn;
}

/// The items of that object name in the visual tree below root (a Repeater's items are children of
/// its parent item only).
inline QList<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name) {
  QList<QQuickItem*> found;
  QList<QQuickItem*> items{root};
  while (!items.isEmpty()) {
    QQuickItem* item = items.takeFirst();
    items += item->childItems();
    if (item->objectName() == name)
      found.append(item);
  }
  return found;
}

}  // namespace QuickBench
