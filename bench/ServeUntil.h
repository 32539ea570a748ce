#pragma once
// Serving a Qt benchmark's event loop while background jobs post their results to it.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <functional>

/// Serves the event loop until done holds; false after a minute.
inline bool serveUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 60000)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}
