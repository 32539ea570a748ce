// The browser controller's adding: the selection put into the song database (whole file-system
// folders through the adding spider), into a crate or into a playlist; and the song list's context
// menu, which lists every crate and playlist freshly read from their stores.

#include "app/browser/VelkAudioDataTableModel.h"
#include "app/browser/VelkBrowserController.h"
#include "app/browser/VelkBrowserModel.h"
#include "app/library/BusyGuard.h"
#include "app/library/CrateProvider.h"
#include "app/library/CrateStateWatch.h"
#include "app/library/DataSpider.h"
#include "app/library/IDataProvider.h"
#include "app/library/IDataStore.h"
#include "app/library/MediaItem.h"
#include "app/library/SqlDataProvider.h"
#include "common/state/Translator.h"
#include "platform/files/NativeNames.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

namespace {

// The roots keep a slash at both ends because they do three jobs: the key that finds a provider,
// the prefix of a target path, and the text cut from menu labels. Without the last slash,
// "/PlayLists" and "Mix" would join to "/PlayListsMix".
const QString kDatabase = QStringLiteral("/Database/");
const QString kEditingCrates = QStringLiteral("/Crates/");
const QString kEditingPlaylists = QStringLiteral("/PlayLists/");

/// The subfolders of the provider's current folder. A store takes them from its whole tree, read in
/// one statement: its readSubfolders counts the subfolders of each one with a read of every folder.
void readLevel(IDataProvider* provider, QVector<FolderPtr>& out) {
  // Null for a provider that is not an SQL store. That case, a missing current folder and a failed
  // tree read all fall back to the provider's own readSubfolders.
  auto* store = qobject_cast<SqlDataProvider*>(provider);
  const FolderPtr current = provider->currentFolder();
  QVector<FolderPtr> tree;
  if (!store || !current || !store->readFolderTree(tree)) {
    provider->readSubfolders(out);
    return;
  }
  for (const FolderPtr& folder : qAsConst(tree)) {
    // The tree holds folders of every depth, so only those whose parent is the current folder are
    // kept; a grandchild is dropped.
    if (folder->parentId() == current->id())
      out.append(folder);
  }
}

}  // namespace

void VelkBrowserController::_connectEditing() {
  connect(_addToDatabaseAction, &QAction::triggered, this, &VelkBrowserController::addToDatabaseSlot);
  connect(_addToDatabaseRecursiveAction, &QAction::triggered, this, &VelkBrowserController::addToDatabaseRecurseSlot);
  connect(_addToNewCrateAction, &QAction::triggered, this, &VelkBrowserController::addToNewCrateSlot);
  connect(_addToNewPlaylistAction, &QAction::triggered, this, &VelkBrowserController::addToNewPlaylistSlot);
  connect(_createCrateAction, &QAction::triggered, this, &VelkBrowserController::createCrateSlot);
  connect(_createPlaylistAction, &QAction::triggered, this, &VelkBrowserController::createPlaylistSlot);
  connect(_renameAction, &QAction::triggered, this, &VelkBrowserController::renameSlot);
  for (QAction* analysis : {_analyzeAction, _analyzeRecursiveAction, _forceAnalyzeAction, _forceAnalyzeRecursiveAction})
    connect(analysis, &QAction::triggered, this, &VelkBrowserController::analyzeSlot);

  // A property that already has a translator has had its first state, so its next change counts as
  // a cancel. Otherwise the flag starts false and stateChanged uses up the first change just to
  // set it.
  _addingCancelKnown = _addingCancel && _addingCancel->translator();
  _analyzeCancelKnown = _analyzeCancel && _analyzeCancel->translator();
  connect(&_fileListView, &QWidget::customContextMenuRequested, this, &VelkBrowserController::audioDataContextMenu);
  // This binds to the selection model the view has now. A view gets a new one with setModel, so
  // the table model must be in place before this runs.
  connect(_fileListView.selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          &VelkBrowserController::currentItemChangedInFileList);
  // Queued by the removal's pool thread: the question is asked here.
  if (auto* crates = qobject_cast<CrateProvider*>(providerForPath(kEditingCrates)))
    connect(static_cast<CrateStateWatch*>(crates->stateWatch()), &CrateStateWatch::removeFolderDialogCalled, this,
            &VelkBrowserController::onCrateRemove);
}

// Gives the provider for a root under both its interfaces, or null when there is none or it cannot
// store. The out parameter is written only on success, so callers test the returned store before
// using it. The signature is the caller's, so that the warning names the slot that failed.
IDataStore* VelkBrowserController::_storeFor(const QString& rootPath, const char* signature,
                                             IDataProvider** provider) const {
  IDataProvider* found = providerForPath(rootPath);
  if (!found) {
    qWarning() << "GUI(Browser):" << signature << "data provider not found";
    return nullptr;
  }
  auto* store = dynamic_cast<IDataStore*>(found);
  if (!store) {
    qWarning() << "GUI(Browser):" << signature << "data store not implemented";
    return nullptr;
  }
  *provider = found;
  return store;
}

// ---- Adding ---------------------------------------------------------------------------------------

void VelkBrowserController::addToDatabaseSlot() {
  addToDB(kDatabase, false);
}

void VelkBrowserController::addToDatabaseRecurseSlot() {
  addToDB(kDatabase, true);
}

// Splits the selection in two: songs are collected and stored here in one call, while file-system
// folders are handed to the adding spider, each with its own clone of the provider.
void VelkBrowserController::addToDB(const QString& rootPath, bool recursive) {
  const BusyGuard busy(_busy.get());
  IDataProvider* provider = nullptr;
  IDataStore* store = _storeFor(rootPath, Q_FUNC_INFO, &provider);
  if (!store)
    return;
  const FolderPtr root = provider->findFolder(rootPath);
  if (!root) {
    qDebug() << "no root folder for" << rootPath;
    return;
  }
  // Waiting events are handled before the rows are read, since they may change the selection.
  QCoreApplication::processEvents();
  QVector<SongPtr> songs;
  for (const QModelIndex& index : selectedRows()) {
    const MediaItem* item = itemFromIndex(index);
    if (!item)
      continue;
    // An item that has both a folder and a song counts as a song.
    if (item->folder() && !item->song()) {
      const QString path = item->folder()->path();
      // Cuts off the provider's root. The search starts at 1 to pass the leading slash: in
      // "/FileSystem//Music/A" it finds the slash at 11, and the rest from 12 is "/Music/A". A
      // path with no second slash gives an empty string, which the test below rejects.
      const int slash = path.indexOf('/', 1);
      const QString local = slash < 0 ? QString() : path.mid(slash + 1);
      // Folders of the stores leave a relative rest ("F" of "/Database/F"), which must not be
      // taken for a folder below the working directory.
      if (QDir::isAbsolutePath(local) && Velk::isFolder(local))
        _additionSpider->addFolder(DataProviderPtr(provider->clone()), root, local, recursive);
    } else if (const SongPtr song = item->song()) {
      qDebug() << "Adding song to DB:" << song->location();
      songs.append(song);
    }
  }
  // Songs go into the store's current folder, so the move to the root has to come first.
  store->cd(root);
  store->addSongs(songs);
}

// Adds the selected songs to one existing crate or playlist; a target that is not found is not
// created, and selected folders are passed over. With select set, the target also becomes the
// marked row of the location view.
void VelkBrowserController::addToCratesPlaylist(const QString& rootPath, const QString& itemPath, bool select) {
  IDataProvider* provider = nullptr;
  IDataStore* store = _storeFor(rootPath, Q_FUNC_INFO, &provider);
  if (!store)
    return;
  // A path that some provider answers for is taken as complete. Otherwise it is relative to the
  // root: "House" under "/Crates/" becomes "/Crates/House".
  const QString target = providerForPath(itemPath) ? itemPath : rootPath + itemPath;
  const FolderPtr folder = provider->findFolder(target);
  if (!folder)
    return;
  if (select) {
    // A folder the model has no row for gives an invalid index. The marks then stay as they are,
    // but the songs are still added.
    const QModelIndex index = _browserModel->indexOfFolder(folder);
    if (index.isValid() && (rootPath == kEditingCrates || rootPath == kEditingPlaylists)) {
      // The old rows are repainted before the marks move and the new ones after, or the old row
      // would go on showing its mark.
      _locationView.update(_currentCrateMark);
      _locationView.update(_currentPlaylistMark);
      // One of the two marks is always reset, so a crate and a playlist are never marked together.
      // Persistent indexes follow their rows when others are inserted.
      _currentCrateMark = rootPath == kEditingCrates ? QPersistentModelIndex(index) : QPersistentModelIndex();
      _currentPlaylistMark = rootPath == kEditingPlaylists ? QPersistentModelIndex(index) : QPersistentModelIndex();
      _locationView.update(_currentCrateMark);
      _locationView.update(_currentPlaylistMark);
    }
  }
  if (!store->cd(folder))
    return;
  QVector<SongPtr> songs;
  for (const QModelIndex& index : selectedRows()) {
    const MediaItem* item = itemFromIndex(index);
    if (const SongPtr song = item ? item->song() : SongPtr()) {
      qDebug() << "GUI(Browser):" << Q_FUNC_INFO << "Adding song to" << rootPath << song->location();
      songs.append(song);
    }
  }
  store->addSongs(songs);
}

// Must be called directly from a slot, as sender() is only valid while one runs. An action outside
// the given list is ignored. The target is read from whatsThis, which holds the full path, because
// the label is shortened.
void VelkBrowserController::_addFromMenu(const QList<QAction*>& actions, const QString& rootPath, const char* chosen) {
  const BusyGuard busy(_busy.get());
  auto* action = qobject_cast<QAction*>(sender());
  if (!action || !actions.contains(action))
    return;
  qDebug() << "GUI(Browser):" << Q_FUNC_INFO << chosen << action->text();
  addToCratesPlaylist(rootPath, action->whatsThis(), true);
}

void VelkBrowserController::addToCratesSlot() {
  _addFromMenu(_crateActions, kEditingCrates, "selected crate");
}

void VelkBrowserController::addToPlaylistSlot() {
  _addFromMenu(_playlistActions, kEditingPlaylists, "selected playlist");
}

// ---- The song list's context menu -----------------------------------------------------------------

void VelkBrowserController::audioDataContextMenu(const QPoint& /*point*/) {
  for (const QModelIndex& row : selectedRows()) {
    if (MediaItem* item = itemFromIndex(row)) {
      buildSongContextMenu(item);
      // popup() returns at once, so the menu and its submenus must outlive this call; they stay
      // until the next build.
      _contextMenu->popup(QCursor::pos());
      return;
    }
  }
}

// Makes a submenu and records it for deletion, since clearing the context menu does not delete its
// submenus. Palette, font and style are copied because a menu is a window and does not take them
// from its parent.
QMenu* VelkBrowserController::_songSubmenu(const char* title) {
  auto* submenu = new QMenu(_tr(title), _contextMenu);
  submenu->setPalette(_contextMenu->palette());
  submenu->setFont(_contextMenu->font());
  submenu->setStyle(style());
  _songSubmenus.append(submenu);
  _contextMenu->addMenu(submenu);
  return submenu;
}

void VelkBrowserController::buildSongContextMenu(MediaItem* item) {
  if (!item)
    return;
  _crateFolders.clear();
  _playlistFolders.clear();
  if (IDataProvider* crates = providerForPath(kEditingCrates)) {
    // The walk in collectFolders starts at the current folder, hence the move to the root. The
    // crate provider is not moved back afterwards, so code that adds to it must choose its folder
    // first, as addToCratesPlaylist does.
    crates->cd(crates->findFolder(kEditingCrates));
    collectFolders(_crateFolders, crates);
  }
  if (IDataProvider* playlists = providerForPath(kEditingPlaylists)) {
    // Playlists do not nest: the top level is all there is, and the store goes back where it was.
    const FolderPtr current = playlists->currentFolder();
    playlists->cd(playlists->rootFolder());
    readLevel(playlists, _playlistFolders);
    playlists->cd(current);
  }

  // These lists point at actions owned by the submenus, so they are emptied before the submenus
  // are deleted.
  _crateActions.clear();
  _playlistActions.clear();
  // clear() deletes actions the menu owns. The member actions are added again on each build, so
  // neither this menu nor a submenu may be their parent.
  _contextMenu->clear();
  // The entries of the last menu are the submenus' children and go with them.
  qDeleteAll(_songSubmenus);
  _songSubmenus.clear();

  const QString root = _rootOf(item);
  if (root != kDatabase)
    _contextMenu->addAction(_addToDatabaseAction);

  QMenu* crateMenu = _songSubmenu("Add to Crates");
  crateMenu->addAction(_addToNewCrateAction);
  const IDataProvider* database = providerForPath(kDatabase);
  const FolderPtr databaseFolder = database ? database->currentFolder() : FolderPtr();
  for (const FolderPtr& folder : qAsConst(_crateFolders)) {
    // The crate with the same path as the database provider's current folder is not offered as a
    // target.
    if (databaseFolder && folder->path() == databaseFolder->path())
      continue;
    // remove() edits in place, so it works on a copy of the name.
    QAction* action = crateMenu->addAction(QString(folder->name()).remove(kEditingCrates));
    action->setWhatsThis(folder->path());
    connect(action, &QAction::triggered, this, &VelkBrowserController::addToCratesSlot);
    _crateActions.append(action);
  }

  QMenu* playlistMenu = _songSubmenu("Add to Playlist");
  playlistMenu->addAction(_addToNewPlaylistAction);
  for (const FolderPtr& folder : qAsConst(_playlistFolders)) {
    QAction* action = playlistMenu->addAction(QString(folder->path()).remove(kEditingPlaylists));
    action->setWhatsThis(folder->path());
    connect(action, &QAction::triggered, this, &VelkBrowserController::addToPlaylistSlot);
    _playlistActions.append(action);
  }

  // Removing is offered only where the item's provider can store.
  if (dynamic_cast<IDataStore*>(item->provider()))
    _contextMenu->addAction(_removeFilesAction);
  _analyzeAction->setText(_tr("Analyze File(s)"));
  _analyzeAction->setEnabled(true);
  _forceAnalyzeAction->setText(_tr("Force Analyze File(s)"));
  _forceAnalyzeAction->setEnabled(true);
  for (QAction* action : {_analyzeAction, _forceAnalyzeAction, _stopAnalyzingAction, _stopAdditionAction})
    _contextMenu->addAction(action);
}

// Appends the folders below the provider's current one, parents before their children, without
// clearing the list, and leaves the provider moved. For A holding A1, followed by an empty B, the
// result is A, A1, B, and the provider ends in A.
void VelkBrowserController::collectFolders(QVector<FolderPtr>& out, IDataProvider* provider) {
  if (!provider)
    return;
  if (auto* store = qobject_cast<SqlDataProvider*>(provider)) {
    // The stores give the whole tree in one read, where the walk reads it a level at a time. The
    // store is left where the walk would leave it: at the last folder with folders below it.
    const int first = out.size();
    // Folders already in the list belong to the caller, so the search below stops at the size
    // taken before this read.
    if (!store->readFolderTree(out))
      return;
    for (int i = out.size() - 1; i >= first; --i) {
      if (out.at(i)->hasChildren()) {
        store->cd(out.at(i));
        break;
      }
    }
    return;
  }
  QVector<FolderPtr> level;
  // The whole level is read before any descent, because the recursion moves the provider away from
  // it.
  provider->readSubfolders(level);
  for (const FolderPtr& folder : qAsConst(level)) {
    out.append(folder);
    if (!folder->hasChildren())
      continue;
    // A folder that cannot be entered ends this level, and its later siblings are left out; the
    // levels above carry on.
    if (!provider->cd(folder))
      return;
    collectFolders(out, provider);
  }
}
