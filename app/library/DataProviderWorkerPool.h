#pragma once
// The thread pool of the browser's provider tasks (DataProviderWorker): at most 10 threads, and
// never two running tasks of one name, so a listing and a check of the same folder row exclude each
// other.
//
// Threads: GUI thread only; the tasks' pool threads report back through queued calls.

#include <QObject>
#include <QSet>
#include <QString>

class DataProviderWorker;
class QThreadPool;

class DataProviderWorkerPool : public QObject {
  Q_OBJECT
public:
  explicit DataProviderWorkerPool(QObject* parent = nullptr);
  /// Waits for the tasks still running.
  ~DataProviderWorkerPool() override;

  /// Starts the worker, taking it over; false, the worker deleted, when it is not valid or a task of
  /// its (non-empty) name is running.
  bool start(DataProviderWorker* worker);

public slots:
  /// The task of that name is done.
  void taskFinished(QString path);

private:
  QThreadPool* _threadPool;  // owned
  QSet<QString> _runningNames;
};
