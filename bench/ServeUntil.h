#pragma once
// Serving a Qt benchmark's event loop while background jobs post their results to it.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

/// Serves the event loop until done holds; false after a minute. The loop sleeps while no event
/// comes, so that a benchmark that counts the process's CPU counts Velk's work, not this loop's
/// spinning; a short timer wakes it now and then for a done that turns true without an event.
inline bool serveUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  QTimer wake;
  wake.start(5);
  while (!done()) {
    if (timer.elapsed() > 60000)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}
