// The browser controller's "Duplicate": a crate (or another folder of a database root) copied with
// its songs and sub-folders into a new sibling named after it with a number. The copy's folder and
// row are made at once; its contents are copied on the pool.

#include "app/browser/VelkBrowserController.h"
#include "app/browser/VelkBrowserModel.h"
#include "app/library/BusyGuard.h"
#include "app/library/DatabaseEngine.h"
#include "app/library/IDataProvider.h"
#include "app/library/IDataStore.h"
#include "app/library/MediaItem.h"

#include <QDebug>
#include <memory>

namespace {

/// The last component of a folder path; a trailing '/' stays with it.
QString lastComponent(const QString& path) {
  const int from = path.endsWith('/') ? path.size() - 2 : path.size() - 1;
  return path.mid(path.lastIndexOf('/', from) + 1);
}

}  // namespace

void VelkBrowserController::duplicateSlot() {
  const BusyGuard busy(_busy.get());
  QModelIndex selected;
  MediaItem* item = nullptr;
  for (const QModelIndex& row : selectedRows()) {
    if ((item = itemFromIndex(row))) {
      selected = row;
      break;
    }
  }
  if (!item || !item->folder() || item->song() || !item->provider() || isRootItem(item, _providers))
    return;
  // The job moves its own two copies from folder to folder; the new row gets a third one, so no
  // provider object is used from two threads.
  std::unique_ptr<IDataProvider> source(item->provider()->clone());
  std::unique_ptr<IDataProvider> destination(item->provider()->clone());
  auto* const store = destination ? dynamic_cast<IDataStore*>(destination.get()) : nullptr;
  if (!source || !store)
    return;
  const QString path = item->folder()->path();
  QString copyPath;
  for (int n = 1; copyPath.isEmpty() || destination->findFolder(copyPath); ++n)
    copyPath = path + ' ' + QString::number(n);
  const QModelIndex parent = selected.parent();
  MediaItem* const parentItem = itemFromIndex(parent);
  if (!parentItem || !parentItem->folder() || !destination->cd(parentItem->folder()))
    return;
  const FolderPtr copy = store->addFolder(copyPath);
  if (!copy) {
    qDebug() << "error adding folder" << copyPath;
    return;
  }
  source->cd(source->findFolder(path));
  destination->cd(copy);
  IDataProvider* const rowProvider = item->provider()->clone();
  rowProvider->setParent(_browserModel);
  rowProvider->cd(copy);

  // The copies go with the job's end, before its future reports it finished.
  IDataProvider* const jobSource = source.release();
  IDataProvider* const jobDestination = destination.release();
  _startJob([this, jobSource, jobDestination] {
    const std::unique_ptr<IDataProvider> from(jobSource);
    const std::unique_ptr<IDataProvider> to(jobDestination);
    _duplicateContents(from.get(), to.get());
  });

  // The parent's fetched flag stays: a selected row's parent has read its rows already.
  _browserModel->insertChild(parent, parentItem->childCount(), copy, SongPtr(), rowProvider, parentItem);
  emit _browserModel->layoutChanged();
}

void VelkBrowserController::_duplicateContents(IDataProvider* source, IDataProvider* destination) {
  const BusyGuard busy(_busy.get());
  auto* const store = dynamic_cast<IDataStore*>(destination);
  if (!store)
    return;
  QVector<SongPtr> songs;
  // The engine goes before the store's calls, which make their own: the database's lock is not
  // recursive.
  _database.createEngine()->readAllSongs(source->currentFolder(), songs);
  // The folder's songs go in whole, in one unit of work, and their fields after them in another:
  // a unit of work per song made a crate of thousands a wait of half a minute.
  if (!songs.isEmpty()) {
    store->addSongs(songs);
    store->updateSongs(songs);
  }

  const FolderPtr copied = destination->currentFolder();
  QVector<FolderPtr> subfolders;
  source->readSubfolders(subfolders);
  for (const FolderPtr& subfolder : subfolders) {
    if (!source->cd(subfolder))
      continue;
    QString path = copied->path();
    if (!path.endsWith('/'))
      path += '/';
    path += lastComponent(subfolder->path());
    qDebug() << "duplicating path" << path;
    destination->cd(copied);
    const FolderPtr folder = store->addFolder(path);
    if (folder && destination->cd(folder))
      _duplicateContents(source, destination);
  }
}
