#pragma once
// Helpers of the benchmarks that draw Qt Quick scenes: writing a scene's files, showing one, waiting
// for a frame and finding the items a scene made.

#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

namespace QuickBench {

/// A waveform marker as skins draw them: a triangle at each end of a thin line.
inline const QByteArray kMarkerSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' width='9' height='40'>"
    "<path d='M0,0 L9,0 L4.5,6 Z' fill='white'/><rect x='4' y='6' width='1' height='28' fill='white'/>"
    "<path d='M0,40 L9,40 L4.5,34 Z' fill='white'/></svg>";

/// Writes a file of the scene; false when it cannot.
inline bool writeFile(const QString& path, const QByteArray& contents) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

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

/// The view's own measure of its frames, from the start of the scene's synchronisation to the end
/// of rendering: the time of the last frame drawn while the timer lives.
class FrameTimer {
public:
  explicit FrameTimer(QQuickWindow* window) {
    QObject::connect(window, &QQuickWindow::beforeSynchronizing, &_context, [this] { _frame.start(); });
    QObject::connect(window, &QQuickWindow::afterRendering, &_context, [this] { _lastNs = _frame.nsecsElapsed(); });
  }
  qint64 lastNs() const { return _lastNs; }

private:
  QObject _context;  // ends the connections with the timer
  QElapsedTimer _frame;
  qint64 _lastNs = 0;
};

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

/// The QML shown in a view at the top left of the screen; null when it does not load or draw.
inline std::unique_ptr<QQuickWidget> showView(const QTemporaryDir& folder, const QByteArray& qml) {
  const QString path = folder.filePath("View.qml");
  if (!writeFile(path, qml))
    return nullptr;
  auto view = std::make_unique<QQuickWidget>();
  view->setSource(QUrl::fromLocalFile(path));
  view->move(0, 0);
  view->show();
  if (view->status() != QQuickWidget::Ready || !waitForFrame(view->quickWindow()))
    return nullptr;
  return view;
}

/// One mouse event at the screen point, sent to the view.
inline void sendMouse(QWidget* view, QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons) {
  QMouseEvent event(type, view->mapFromGlobal(at), at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                    buttons, Qt::NoModifier);
  QApplication::sendEvent(view, &event);
}

}  // namespace QuickBench
