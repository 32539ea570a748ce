/*
 * Admits a task only when it is valid and no task of its name runs, hands it to the thread pool,
 * and frees the name once the task reports done.
 */
#include "app/library/DataProviderWorkerPool.h"

#include "app/library/DataProviderWorker.h"

#include <QDebug>
#include <QThreadPool>

DataProviderWorkerPool::DataProviderWorkerPool(QObject* parent) : QObject(parent), _threadPool(new QThreadPool(this)) {
  _threadPool->setMaxThreadCount(10);
}

DataProviderWorkerPool::~DataProviderWorkerPool() {
  delete _threadPool;
}

bool DataProviderWorkerPool::start(DataProviderWorker* worker) {
  if (!worker->isValid()) {
    delete worker;
    return false;
  }
  const QString name = worker->name();
  if (!name.isEmpty() && _runningNames.contains(name)) {
    qWarning().noquote() << "DataProviderWorkerPool::start(). Data provider reader task was rejected" << name;
    delete worker;
    return false;
  }
  connect(worker, &DataProviderWorker::done, this, &DataProviderWorkerPool::taskFinished);
  // The name is taken before the start, so a second task of that name is refused even while this
  // one still waits for a thread.
  _runningNames.insert(name);
  worker->accepted();
  Velk::HandOver::release(DataProviderWorker::handOver);
  _threadPool->start(worker, 0);
  return true;
}

void DataProviderWorkerPool::taskFinished(QString path) {
  _runningNames.remove(path);
}
