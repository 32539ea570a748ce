#pragma once
// Waiting for an event in a test: poll a condition until it holds or a generous time-out passes,
// never a fixed wait, so that a busy machine only makes a test slower, not failing.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <functional>

namespace TestSupport {

/// Polls condition until it holds or timeoutMs pass; true when it held. For threads whose work
/// needs no Qt events of the calling thread.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000) {
  const QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    if (deadline.hasExpired())
      return condition();
    QThread::msleep(1);
  }
  return true;
}

/// The same while serving the calling thread's Qt events (timers, queued calls, windows).
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
  const QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    if (deadline.hasExpired())
      return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

}  // namespace TestSupport
