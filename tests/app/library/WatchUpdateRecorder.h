#pragma once
// What a data-provider watch emits, as the test thread receives it (Qt's automatic, here queued,
// connection) and the threads it was emitted on.

#include "app/library/DataProviderStateWatch.h"

#include <QObject>
#include <QThread>
#include <mutex>
#include <ostream>
#include <vector>

/// A dataUpdated as the GUI thread received it.
struct Update {
  int status;
  QString path;
  bool operator==(const Update& other) const { return status == other.status && path == other.path; }
};
using Updates = std::vector<Update>;

inline void PrintTo(const Update& update, std::ostream* out) {
  *out << "(" << update.status << ", " << update.path.toStdString() << ")";
}

/// Records what a watch emits: on the test thread through Qt's automatic (here queued) connection,
/// and the thread each emission came from.
class UpdateRecorder : public QObject {
public:
  explicit UpdateRecorder(DataProviderStateWatch* watch) {
    connect(watch, &DataProviderStateWatch::dataUpdated, this,
            [this](DeviceMonitor::eStatus status, const QString& path) {
              received.push_back({status, path});
              receivedOn.push_back(QThread::currentThread());
            });
    connect(
        watch, &DataProviderStateWatch::dataUpdated, this,
        [this](DeviceMonitor::eStatus, const QString&) {
          std::lock_guard<std::mutex> guard(lock);
          emittedOn.push_back(QThread::currentThread());
        },
        Qt::DirectConnection);
  }
  Updates received;
  std::vector<QThread*> receivedOn;
  std::mutex lock;
  std::vector<QThread*> emittedOn;
};
