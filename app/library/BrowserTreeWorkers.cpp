/*
 * Runs the browser tree's folder work in steps: a constructor takes what it needs from the row and
 * calls init only if the row qualifies, proc works on the provider's clone, and applyResult
 * changes the model. Between these steps the tree may change, so rows are found again through a
 * persistent index or a folder's path instead of a kept pointer. FeatchMoreWorker and
 * CheckFolderWorker coordinate through the row's fetched and fetching flags.
 */
#include "app/library/BrowserTreeWorkers.h"

#include "app/library/IBrowserTreeModel.h"
#include "app/library/IDataProvider.h"
#include "app/library/IDataStore.h"
#include "app/library/ISongTableModel.h"
#include "app/library/MediaItem.h"

#include <QDebug>
#include <QItemSelectionModel>
#include <algorithm>
#include <atomic>

namespace {

MediaItem* rowOf(const QModelIndex& index) {
  return index.isValid() ? static_cast<MediaItem*>(index.internalPointer()) : nullptr;
}

/// The removals of the program's run so far; GUI thread, atomic only to be a plain global counter.
std::atomic<int> removals{0};

}  // namespace

// ---- FeatchMoreWorker ------------------------------------------------------------------------------

FeatchMoreWorker::FeatchMoreWorker(Property* busy, const QModelIndex& index, IBrowserTreeModel* model)
    : DataProviderWorker(busy), _model(model), _index(index) {
  MediaItem* const row = rowOf(index);
  if (!row || row->fetched())
    return;
  _folder = row->folder();
  if (_folder)
    init(row->path(), row->provider());
}

void FeatchMoreWorker::accepted() {
  if (MediaItem* const row = rowOf(_index)) {
    // Setting fetched before the folder is read makes a second FeatchMoreWorker for this row stop
    // in its constructor, and fetching holds off CheckFolderWorker until the children are in.
    row->setFetched(true);
    row->setFetching(true);
  }
}

void FeatchMoreWorker::proc() {
  workProvider()->cd(_folder);
  workProvider()->readSubfolders(_children);
  qDebug().noquote() << "FetchMoreWorker. " + _folder->path() + " has " + QString::number(_children.size()) +
                            " children";
}

void FeatchMoreWorker::applyResult() {
  MediaItem* const row = rowOf(_index);
  // The row went while the pool thread read its folder.
  if (!row)
    return;
  QList<MediaItem*> items;
  items.reserve(_children.size());
  for (const FolderPtr& child : _children)
    items.append(new MediaItem(child, SongPtr(), provider(), row));
  _model->insertChildItems(_index, items);
  // Cleared only after the insertion, so a CheckFolderWorker cannot be set up against a row whose
  // children are still missing.
  row->setFetching(false);
}

// ---- CheckFolderWorker -----------------------------------------------------------------------------

CheckFolderWorker::CheckFolderWorker(Property* busy, const QModelIndex& index, IBrowserTreeModel* model)
    : DataProviderWorker(busy), _model(model), _index(index) {
  MediaItem* const row = rowOf(index);
  if (!row || !row->fetched() || row->fetching())
    return;
  _folder = row->folder();
  if (_folder)
    init(row->path(), row->provider());
}

void CheckFolderWorker::proc() {
  workProvider()->cd(_folder);
  workProvider()->readSubfolders(_children);
}

void CheckFolderWorker::applyResult() {
  MediaItem* const row = rowOf(_index);
  if (!row)
    return;
  // Differing counts settle it at once. With equal counts each row's path is looked up among the
  // folders just read: rows A and B against folders A and C differ because B is not found. The
  // order of the folders does not matter.
  bool changed = _children.size() != row->childCount();
  for (int at = 0; at < row->childCount() && !changed; ++at) {
    const FolderPtr folder = row->child(at)->folder();
    if (!folder)
      continue;
    changed = std::none_of(_children.begin(), _children.end(),
                           [&folder](const FolderPtr& child) { return child && child->path() == folder->path(); });
  }
  if (changed)
    _model->clearChildren(_index);
}

// ---- RemoveFolderWorker ----------------------------------------------------------------------------

RemoveFolderWorker::RemoveFolderWorker(IBrowserTreeModel* model, QItemSelectionModel* selection, Property* busy)
    : DataProviderWorker(busy), _model(model) {
  MediaItem* const current = rowOf(model->currentIndex());
  if (!current)
    return;
  // The counter rises only once a current row is known, so a worker refused above uses up no
  // number.
  init(QStringLiteral("Remove folders %1").arg(++removals), current->provider());
  IDataProvider* const root = current->provider();
  for (const QItemSelectionRange& range : selection->selection()) {
    for (const QModelIndex& index : range.indexes()) {
      MediaItem* const row = rowOf(index);
      if (!row || !row->folder())
        continue;
      // Only the current root's store may delete, and only its own folders: another root's ids
      // name other folders there.
      if (row->provider() != root) {
        qWarning().noquote() << "RemoveFolderWorker: skipped a folder of another root:" << row->path();
        continue;
      }
      _folders.append(row->folder());
    }
  }
}

void RemoveFolderWorker::proc() {
  // Deleting is an optional ability of a provider, found by the cast; without it _removed stays
  // empty and no row is taken out.
  auto* const store = dynamic_cast<IDataStore*>(workProvider());
  if (!store) {
    qWarning().noquote() << "Data provider does not support delete operation" << workProvider()->rootPath();
    return;
  }
  if (!store->removeFolders(_folders, _removed)) {
    invalidate();
    qWarning() << "RemoveFolderWorker::proc() was unsuccessful";
  }
}

void RemoveFolderWorker::applyResult() {
  QPersistentModelIndex newCurrent;
  // The parent must be found before any row goes, because the plain index in current does not
  // survive removals. The persistent newCurrent does, even when rows above it disappear.
  const QModelIndex current = _model->currentIndex();
  for (const FolderPtr& folder : _removed) {
    const QModelIndex index = _model->index(folder->path());
    if (index.isValid() && index == current)
      newCurrent = index.parent();
  }
  for (const FolderPtr& folder : _removed) {
    // Each index is looked up afresh, since earlier removals shift row numbers; a path that no
    // longer has a row is passed over.
    const QModelIndex index = _model->index(folder->path());
    if (index.isValid())
      _model->removeRow(index.row(), index.parent());
  }
  // There is no row here when the current folder was not among those removed, or when its parent
  // went too or is the invalid root index; the song list and the current index are then left
  // alone.
  MediaItem* const row = rowOf(newCurrent);
  if (!row || !row->provider())
    return;
  if (ISongTableModel* const table = _model->songTable()) {
    // The song list gets a clone of its own, so the cd below does not move the row's provider to
    // another folder.
    IDataProvider* const clone = row->provider()->clone();
    clone->cd(row->folder());
    table->replaceDataProvider(clone);
  }
  _model->setCurrentIndex(newCurrent);
}
