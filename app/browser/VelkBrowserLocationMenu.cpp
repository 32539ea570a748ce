// The browser controller's actions and the context menu of the location tree: which entries a row
// offers, the playlist-file dialog, the two stop entries and the crate question's answer.

#include "app/browser/VelkBrowserController.h"
#include "app/library/DataSpider.h"
#include "app/library/IDataProvider.h"
#include "app/library/MediaItem.h"
#include "app/panel/VelkFileDialog.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QMenu>

QAction* VelkBrowserController::_action(const QString& text) {
  // Owned by the controller, so the actions outlast every rebuilding of the menu.
  return new QAction(text, this);
}

void VelkBrowserController::_createActions() {
  _addToDatabaseAction = _action(_tr("Add to Database"));
  _addToDatabaseRecursiveAction = _action(_tr("Add to Database Recursively"));
  _addToCratesAction = _action(_tr("Add to Crates"));
  _addToNewCrateAction = _action(_tr("* Add to new crate"));
  _addToNewPlaylistAction = _action(_tr("* Add to new playlist"));
  _removeAction = _action(_tr("Remove"));
  // The two remove actions serve different views: this one removes rows of the location tree,
  // _removeFilesAction those of the file list.
  connect(_removeAction, &QAction::triggered, &_locationView, &VelkTreeView::removeSelectedIndexes);
  _addToPlaylistAction = _action(_tr("Add to Playlist"));
  _analyzeAction = _action(_tr("Analyze File(s)"));
  _analyzeRecursiveAction = _action(_tr("Analyze File(s) Recursively"));
  _loadPlaylistAction = _action(_tr("Load Playlist"));
  connect(_loadPlaylistAction, &QAction::triggered, this, &VelkBrowserController::loadPlayListSlot);
  _createCrateAction = _action(_tr("Create Crate"));
  _createPlaylistAction = _action(_tr("Create Playlist"));
  _renameAction = _action(_tr("Rename"));
  _duplicateAction = _action(_tr("Duplicate"));
  connect(_duplicateAction, &QAction::triggered, this, &VelkBrowserController::duplicateSlot);
  _removeFilesAction = _action(_tr("Remove file(s)"));
  connect(_removeFilesAction, &QAction::triggered, &_fileListView, &VelkTreeView::removeSelectedIndexes);
  _stopAnalyzingAction = _action(_tr("Stop analyzing"));
  // Disabled until songAnalyzeStarted enables it; songsAnalyzeFinished disables it again.
  _stopAnalyzingAction->setEnabled(false);
  connect(_stopAnalyzingAction, &QAction::triggered, this, &VelkBrowserController::stopAnalyzeSlot);
  _forceAnalyzeAction = _action(_tr("Force Analyze File(s)"));
  _forceAnalyzeRecursiveAction = _action(_tr("Force Analyze File(s) Recursively"));
  _stopAdditionAction = _action(QStringLiteral("Stop addition to DB"));
  connect(_stopAdditionAction, &QAction::triggered, this, &VelkBrowserController::stopSongsAddition);
}

void VelkBrowserController::locationContextMenu(const QPoint& /*point*/) {
  // The first selected row that has an item decides the entries, even when several rows are
  // selected. The point is not used, as the menu opens at the cursor, and without such a row no
  // menu appears.
  for (const QModelIndex& row : selectedRows()) {
    if (MediaItem* item = itemFromIndex(row)) {
      buildLocationMenu(item);
      _contextMenu->popup(QCursor::pos());
      return;
    }
  }
}

// Two facts choose the entries: the root the row lies under and whether it is that root itself.
// The "/Crates/" root gets the analysis entries, Create Crate and the two stop entries; a crate
// below it also gets Rename, Duplicate and Remove.
void VelkBrowserController::buildLocationMenu(MediaItem* item) {
  const QString root = _rootOf(item);
  const bool isRoot = isRootItem(item, _providers);
  const bool database = root == QLatin1String("/Database/");
  const bool crates = root == QLatin1String("/Crates/");
  const bool playlists = root == QLatin1String("/PlayLists/");
  // clear() deletes only actions that the menu owns; these belong to the controller and can be
  // added again.
  _contextMenu->clear();
  // Offered only below the remaining roots: rows of the database, crates and playlists are library
  // entries already, and a root itself is not added.
  if (!isRoot && !database && !crates && !playlists) {
    _contextMenu->addAction(_addToDatabaseAction);
    _contextMenu->addAction(_addToDatabaseRecursiveAction);
  }
  if (playlists && isRoot) {
    _contextMenu->addAction(_createPlaylistAction);
    _contextMenu->addAction(_loadPlaylistAction);
  }
  if (playlists && !isRoot) {
    _contextMenu->addAction(_renameAction);
    _contextMenu->addAction(_duplicateAction);
  }
  // The texts repeat those of _createActions; one changed only there would be overwritten the
  // first time this menu is built.
  const std::pair<QAction*, const char*> analysis[] = {
      {_analyzeAction, "Analyze File(s)"},
      {_analyzeRecursiveAction, "Analyze File(s) Recursively"},
      {_forceAnalyzeAction, "Force Analyze File(s)"},
      {_forceAnalyzeRecursiveAction, "Force Analyze File(s) Recursively"}};
  // The song menu words and disables these entries for its own rows; here they are plain again.
  for (const auto& [action, text] : analysis) {
    action->setText(_tr(text));
    action->setEnabled(true);
    _contextMenu->addAction(action);
  }
  if (crates) {
    _contextMenu->addAction(_createCrateAction);
    if (!isRoot) {
      _contextMenu->addAction(_renameAction);
      _contextMenu->addAction(_duplicateAction);
    }
  }
  // The provider roots are fixed rows of the tree, so only what lies below them can be removed.
  if (!isRoot && (database || crates || playlists))
    _contextMenu->addAction(_removeAction);
  _contextMenu->addAction(_stopAnalyzingAction);
  _contextMenu->addAction(_stopAdditionAction);
}

void VelkBrowserController::loadPlayListSlot() {
  auto* dialog = new VelkFileDialog(this);
  dialog->filter = _tr("Playlist (*.m3u)");
  dialog->caption = _tr("Open playlist");
  dialog->folder = QDir::currentPath();
  // Connected before the dialog opens, so that its answer finds the slot in place.
  connect(dialog, &VelkFileDialog::finished, this, &VelkBrowserController::loadNamedPlaylist);
  dialog->getOpenFileName();
  dialog->deleteLater();
}

void VelkBrowserController::stopSongsAddition() {
  _additionSpider->cancelTasks(4, false);
}

// Runs when the addition thread reports its queue finished, and makes both database entries
// available again.
void VelkBrowserController::databaseAdditionFinished() {
  _addToDatabaseAction->setEnabled(true);
  _addToDatabaseRecursiveAction->setEnabled(true);
}

void VelkBrowserController::onCrateRemoveDialogFinished(int result) {
  // The method is found by name at run time, so renaming it or changing its int parameter in the
  // provider still compiles, but the answer is then lost with only a warning from Qt. Being
  // queued, it runs from the provider's event loop after this slot has returned. Without a crates
  // provider the answer is dropped.
  if (IDataProvider* crates = providerForPath(QStringLiteral("/Crates/")))
    QMetaObject::invokeMethod(crates, "onRemoveFolderDialogFinished", Qt::QueuedConnection, Q_ARG(int, result));
}
