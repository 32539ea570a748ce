#pragma once
// Work started on Qt's global thread pool whose hand-over the thread sanitizer sees. The runnable is
// complete before the pool gets it and the token is released after that; the job acquires it before
// it runs and releases it when it ends, for the thread that waits on the future. QtConcurrent::run
// fills in its task after the caller's last chance to release, so a job started that way is
// reported as raced with what the caller prepared for it.

#include <QFuture>
#include <QFutureInterface>
#include <QRunnable>
#include <QThreadPool>
#include <functional>
#include <utility>

#include "platform/threads/HandOver.h"

namespace Velk {

/// Runs job on Qt's global pool; token orders it with the starting and the waiting thread. The
/// token is a static one, named at compile time: a job that read its token from its own fields
/// would read them before the acquire.
template <HandOver::Token& token>
QFuture<void> startPoolJob(std::function<void()> job) {
  class Job : public QRunnable {
  public:
    explicit Job(std::function<void()> job) : _job(std::move(job)) { _promise.reportStarted(); }
    QFuture<void> future() { return _promise.future(); }
    void run() override {
      HandOver::acquire(token);
      _job();
      HandOver::release(token);
      _promise.reportFinished();
    }

  private:
    const std::function<void()> _job;
    QFutureInterface<void> _promise;
  };
  auto* const started = new Job(std::move(job));
  const QFuture<void> future = started->future();
  HandOver::release(token);
  QThreadPool::globalInstance()->start(started);
  return future;
}

}  // namespace Velk
