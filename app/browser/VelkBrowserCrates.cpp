// The browser controller's crates and playlists: new ones get a default name the store makes unique
// and open their name editor in the tree at once, "* Add to new crate/playlist" fills a new one
// with the song list's selection, and the question whether the songs of a removed sub-crate stay
// in the crates above it is asked for the removal that waits on its pool thread.

#include "app/browser/SearchTexts.h"
#include "app/browser/VelkAudioDataTableModel.h"
#include "app/browser/VelkBrowserController.h"
#include "app/browser/VelkBrowserModel.h"
#include "app/library/BusyGuard.h"
#include "app/library/CrateProvider.h"
#include "app/library/DataSpider.h"
#include "app/library/IDataProvider.h"
#include "app/library/IDataStore.h"
#include "app/library/MediaItem.h"
#include "app/panel/DeclarativeMessageBox.h"
#include "app/panel/VelkScriptRoot.h"

#include <QDebug>
#include <memory>

namespace {

const QString kCrates = QStringLiteral("/Crates/");
const QString kPlaylists = QStringLiteral("/PlayLists/");

}  // namespace

// ---- Creating -------------------------------------------------------------------------------------

void VelkBrowserController::createCrateSlot() {
  const BusyGuard busy(_busy.get());
  createSubItem(kCrates, nullptr);
}

void VelkBrowserController::createPlaylistSlot() {
  const BusyGuard busy(_busy.get());
  createSubItem(kPlaylists, nullptr);
}

void VelkBrowserController::createCrate(MediaItem* item) {
  createSubItem(kCrates, item);
}

void VelkBrowserController::createPlaylist() {
  createSubItem(kPlaylists, nullptr);
}

void VelkBrowserController::createSubItem(const QString& rootPath, MediaItem* parentItem) {
  QModelIndex parentIndex = _browserModel->rootIndex(rootPath);
  MediaItem* parent = nullptr;
  if (rootPath == kPlaylists) {
    parent = VelkBrowserModel::itemOf(parentIndex);
  } else if (parentItem) {
    parent = parentItem;
    parentIndex = parentItem->folder() ? _browserModel->index(parentItem->folder()->path()) : QModelIndex();
  } else {
    const QModelIndexList rows = selectedRows();
    if (rows.isEmpty())
      return;
    parentIndex = rows.first();
    parent = itemFromIndex(parentIndex);
  }
  if (!parent || !parent->folder() || parentIndex.model() != _browserModel)
    return;
  qDebug() << "GUI(Browser):" << Q_FUNC_INFO << parent->folder()->path();

  IDataProvider* provider = nullptr;
  IDataStore* store = _storeFor(rootPath, Q_FUNC_INFO, &provider);
  if (!store)
    return;
  const FolderPtr parentFolder = provider->findFolder(parent->folder()->path());
  if (!parentFolder)
    return;
  QString path = parentFolder->path();
  if (!path.endsWith('/'))
    path += '/';
  path += rootPath == kCrates ? QStringLiteral("New Crate") : QStringLiteral("New Playlist");
  provider->cd(parentFolder);
  const FolderPtr created = store->uniqueFolderName(path);
  if (!created)
    return;
  qDebug() << "GUI(Browser):" << Q_FUNC_INFO << "added folder" << created->path();

  // A parent whose rows were not read yet stays unread: its other crates come with the first read,
  // which passes over the row made here. Marked as read, they would never be shown.
  _browserModel->insertChild(parentIndex, parent->childCount(), created, SongPtr(), provider, parent);
  parent->setHasChildren(true);
  const QModelIndex shown = _browserModel->index(created->path());
  _locationView.selectionModel()->setCurrentIndex(shown, QItemSelectionModel::Select);
  _locationView.edit(shown);
}

void VelkBrowserController::addToNewCrateSlot() {
  doAddToNewCratesPlaylist(kCrates);
}

void VelkBrowserController::addToNewPlaylistSlot() {
  doAddToNewCratesPlaylist(kPlaylists);
}

void VelkBrowserController::doAddToNewCratesPlaylist(const QString& type) {
  const BusyGuard busy(_busy.get());
  const QModelIndex rootIndex = _browserModel->rootIndex(type);
  MediaItem* rootItem = VelkBrowserModel::itemOf(rootIndex);
  const QModelIndexList rows = _fileListView.selectionModel()->selectedRows(0);
  if (rows.isEmpty() || !rootItem)
    return;
  IDataProvider* provider = nullptr;
  IDataStore* store = _storeFor(type, Q_FUNC_INFO, &provider);
  if (!store)
    return;
  // The store makes the new folder under its current one, which the song menu's walk may have left
  // on any crate; the tree shows the new one under the root with a root-level path.
  store->cd(provider->rootFolder());
  const FolderPtr created = store->uniqueFolderName(type + (type == kCrates ? "NewCrate" : "NewPlaylist"));
  if (!created)
    return;
  store->cd(created);
  _browserModel->insertChild(rootIndex, rootItem->childCount(), created, SongPtr(), provider, rootItem);

  QVector<SongPtr> added;
  for (const QModelIndex& row : rows) {
    const MediaItem* item = _tableModel->itemAt(row.row());
    if (!item || !item->song())
      continue;
    if (const SongPtr song = store->addSong(type + item->song()->path()))
      added.append(song);
  }
  _metadataSpider->getMetaInfo(added, true, provider, SpiderJob::Normal, false);

  const QModelIndex shown = _browserModel->index(created->path());
  _locationView.scrollTo(shown);
  _locationView.setFocus();
  _locationView.edit(shown);
}

// ---- Renaming -------------------------------------------------------------------------------------

void VelkBrowserController::renameSlot() {
  const QModelIndexList rows = selectedRows();
  if (rows.isEmpty())
    return;
  const QModelIndex index = rows.first();
  MediaItem* item = itemFromIndex(index);
  if (!item || isRootItem(item, _providers))
    return;
  const QString root = _rootOf(item);
  if ((root == kPlaylists || root == kCrates) && index.model() == _browserModel)
    _locationView.edit(index);
}

void VelkBrowserController::renameItem(MediaItem* item) {
  const QString root = _rootOf(item);
  if (root == kPlaylists || root == kCrates)
    renameSlot();
}

// ---- The crate removal question -------------------------------------------------------------------

void VelkBrowserController::onCrateRemove() {
  showCrateRemovalQuestion();
}

DeclarativeMessageBox* VelkBrowserController::showCrateRemovalQuestion() {
  const char* const accept = "This key is to accept the message box";
  const QList<MessageBoxButton> buttons{
      MessageBoxButton(Velk::browserText("Yes"), Velk::browserKeys({"Y", "ENTER", "RETURN"}, accept), 1),
      MessageBoxButton(Velk::browserText("No"), Velk::browserKeys({"N"}, accept), 0),
      MessageBoxButton(Velk::browserText("Cancel"), Velk::browserKeys({"ESC"}, "This key is to reject the message box"),
                       2)};
  DeclarativeMessageBox* box =
      _messageRoot
          ? _messageRoot->createMessageBox(
                QStringLiteral("Default"), Velk::browserText("Warning"),
                Velk::browserText("Would like to move the songs in the sub-crate into the parent crate? "), buttons)
          : nullptr;
  if (!box) {
    // Nobody can answer: the removal that waits must not wait for ever.
    CrateProvider::cancelRemovalQuestion();
    return nullptr;
  }
  // A box destroyed without an answer (the panel going with it still open) ends the removal too.
  const auto answered = std::make_shared<bool>(false);
  connect(box, &QDialog::finished, this, [this, answered](int result) {
    *answered = true;
    onCrateRemoveDialogFinished(result);
  });
  connect(box, &QObject::destroyed, [answered] {
    if (!*answered)
      CrateProvider::cancelRemovalQuestion();
  });
  return box;
}
