#include "app/library/FSStateWatch.h"

#include "platform/files/FolderListing.h"

#include <QDebug>
#include <QRunnable>

namespace {

const QString kWatchedFileSystemRoot = QStringLiteral("/FileSystem/");

// One probe: whether a directory has a subfolder the browser would list. Holds the folder so that
// it lives while the probe waits in the pool.
class SearchChildrenTask : public QRunnable {
public:
  SearchChildrenTask(const QString& localPath, FSStateWatch* watch, const FolderPtr& folder)
      : _localPath(localPath), _path(folder->path()), _watch(watch), _folder(folder) {}

  void run() override {
    Velk::HandOver::acquire(FSStateWatch::probeHandOver);
    // Directories only, without hidden ones and symbolic links, whatever their names' bytes.
    const bool found = !Velk::listFolder(_localPath, Velk::FolderEntries::Folders).isEmpty();
    _folder->setHasChildren(found);
    if (found)
      emit _watch->dataUpdated(DeviceMonitor::ItemChanged, _path);
  }

private:
  const QString _localPath;
  const QString _path;
  FSStateWatch* const _watch;
  const FolderPtr _folder;
};

}  // namespace

FSStateWatch::FSStateWatch() = default;

FSStateWatch::~FSStateWatch() {
  // The probes emit through this watch: the queued ones run, and all end before any part of it goes.
  _pool.waitForDone();
}

void FSStateWatch::searchChildren(const FolderPtr& folder) {
  if (!folder)
    return;
  // The directory, under whichever file-system root listed the folder; a root folder stands for no
  // directory of its own.
  const QString localPath = folder->relativePath();
  if (localPath.isEmpty())
    return;
  auto* task = new SearchChildrenTask(localPath, this, folder);
  Velk::HandOver::release(probeHandOver);
  _pool.start(task, 0);
}

void FSStateWatch::refreshFS(int status, const QString& mountPoint) {
  if (status <= 0)
    return;
  QString path = kWatchedFileSystemRoot + mountPoint;
  if (!path.endsWith(QLatin1Char('/')))
    path += QLatin1Char('/');
  qDebug().noquote().nospace() << "FS status: " << status << " .Mount point: " << path;
  emit dataUpdated(static_cast<DeviceMonitor::eStatus>(status), path);
}
