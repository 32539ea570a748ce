#include "app/library/DataProviderWorker.h"

#include "app/library/IDataProvider.h"

#include <QDateTime>
#include <QDebug>
#include <atomic>

namespace {

// The tasks in proc on any pool thread at the moment, for the log; changed by every pool thread.
std::atomic<int> runningTasks{0};

void logTask(const QString& message, const QString& name) {
  qDebug().noquote() << message << name
                     << QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

}  // namespace

DataProviderWorker::DataProviderWorker(Property* busy) : _busyGuard(busy) {
  setAutoDelete(false);
  // The worker lives on the GUI thread, so the result is applied there as a queued call.
  connect(this, &DataProviderWorker::finished, this, &DataProviderWorker::onFinished);
}

DataProviderWorker::~DataProviderWorker() {
  Velk::HandOver::acquire(handOver);
}

void DataProviderWorker::init(const QString& name, IDataProvider* provider) {
  _name = name;
  logTask(QStringLiteral("Task initialized"), _name);
  _provider = provider;
  _workProvider.reset(provider ? provider->clone() : nullptr);
  _valid = _workProvider != nullptr;
}

void DataProviderWorker::run() {
  Velk::HandOver::acquire(handOver);
  logTask(QStringLiteral("Task started. Working threads: %1").arg(++runningTasks), _name);
  proc();
  logTask(QStringLiteral("Task finished. Working threads: %1").arg(--runningTasks), _name);
  Velk::HandOver::release(handOver);
  emit finished();
  // The emit reads this worker (its meta-object) before it queues the call that may delete it:
  // those reads come before the deletion too.
  Velk::HandOver::release(handOver);
}

void DataProviderWorker::onFinished() {
  Velk::HandOver::acquire(handOver);
  if (_valid)
    applyResult();
  deleteLater();
  emit done(_name);
}
