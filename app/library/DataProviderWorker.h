#pragma once
// A short browser task that needs a data provider to look at its source (list a folder's
// subfolders, check them, delete folders): it works on a clone of the provider on a pool thread
// (proc), then applies its result to the browser's models on the GUI thread (applyResult), and
// deletes itself. DataProviderWorkerPool starts it. While it lives it counts as one busy job of the
// browser.
//
// Threads: made, started, applied and deleted on the GUI thread, where it lives; run and proc on
// one pool thread, touching only the clone and the worker's own result fields. The queued call of
// onFinished hands those fields back to the GUI thread.

#include "app/library/BusyGuard.h"
#include "platform/threads/HandOver.h"

#include <QObject>
#include <QRunnable>
#include <QString>
#include <memory>

class IDataProvider;
class Property;

class DataProviderWorker : public QObject, public QRunnable {
  Q_OBJECT
public:
  /// busy is the browser's "/Engine/Browser/Busy". Not valid until init.
  explicit DataProviderWorker(Property* busy);
  ~DataProviderWorker() override;

  /// Names the task (the pool runs one task of a name at a time; "" never collides) and gives it
  /// the provider it belongs to, which it clones for the pool thread; the worker is then valid.
  void init(const QString& name, IDataProvider* provider);
  QString name() const { return _name; }
  bool isValid() const { return _valid; }

  /// The pool accepted the task, just before it starts it: the place to mark rows as being worked
  /// on, so a refused task leaves them as they were. GUI thread.
  virtual void accepted() {}

  /// The pool thread's entry: proc, then a queued onFinished on the GUI thread.
  void run() override;

  /// Orders what the GUI thread gave a task before its run on the pool thread (the pool releases it
  /// as it starts the task), and the run before onFinished and the deletion on the GUI thread, for
  /// the thread sanitizer, which sees neither the pool's own locks nor those of the queued call. One
  /// for all tasks: each side takes it before it reads anything of the task's.
  static inline Velk::HandOver::Token handOver;

signals:
  void finished();
  void done(QString name);

public slots:
  /// Applies the result when the task is still valid, schedules the deletion and reports done.
  void onFinished();

protected:
  /// The provider work, on the pool thread.
  virtual void proc() = 0;
  /// The result into the models, on the GUI thread; only for a valid task.
  virtual void applyResult() = 0;

  IDataProvider* provider() const { return _provider; }
  IDataProvider* workProvider() const { return _workProvider.get(); }
  /// Marks the task failed from proc, so its result is not applied.
  void invalidate() { _valid = false; }

private:
  // Set on the GUI thread before the task starts; read by the pool thread after QThreadPool::start
  // published them, and on the GUI thread after the queued onFinished.
  IDataProvider* _provider = nullptr;            // not owned
  std::unique_ptr<IDataProvider> _workProvider;  // the clone: the pool thread's while proc runs
  QString _name;
  bool _valid = false;  // also cleared by proc on the pool thread, read after the queued call
  BusyGuard _busyGuard;
};
