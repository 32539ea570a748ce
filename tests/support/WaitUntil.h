#pragma once
// Waiting for an event in a test: poll a condition until it holds or a generous time-out passes,
// never a fixed wait, so that a busy machine only makes a test slower, not failing. And checking
// that a state a test waited for stays: a value shown once may still be on its way elsewhere.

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

/// Polls condition for forMs, serving the calling thread's Qt events between polls; true when it
/// held at every poll. After a wait for a state, it tells a state that stays from one that passed.
inline bool holds(const std::function<bool()>& condition, int forMs = 300) {
  const QDeadlineTimer deadline(forMs);
  while (!deadline.hasExpired()) {
    if (!condition())
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(10);
  }
  return condition();
}

}  // namespace TestSupport
