// The engine's browser commands that edit the library, preview a song or start an analysis:
// adding the song list's selection to the marked crate or playlist, starting and stopping the
// track preview, creating crates and playlists, renaming, deleting and force-analysing. Each acts
// through the controller and silently does nothing when what it needs is not there.

#include "app/browser/BrowserDeclarativeItem.h"
#include "app/browser/VelkAudioDataTableModel.h"
#include "app/browser/VelkBrowserController.h"
#include "app/browser/VelkBrowserModel.h"
#include "app/library/IDataProvider.h"
#include "app/library/MediaItem.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"

namespace {

// Both roots are compared for equality with a provider's root path and handed to the model's root
// lookup, so letter case and both slashes must match exactly.
const QString kCommandCrates = QStringLiteral("/Crates/");
const QString kCommandPlaylists = QStringLiteral("/PlayLists/");

// An item that is null or has no provider yields an empty path, which equals neither command root,
// so _createAtTarget then creates nothing.
QString rootOf(const MediaItem* item) {
  return item && item->provider() ? item->provider()->rootPath() : QString();
}

}  // namespace

bool BrowserDeclarativeItem::_isEditingCommand(const Property* property) const {
  for (const auto& command : {_addItemToCurrentCrate, _addItemToCurrentPlaylist, _trackPreview, _create, _createCrate,
                              _createPlaylist, _rename, _delete, _analyseSong}) {
    // Commands are matched by address. The test for null keeps a null property from matching a
    // command that was not set up.
    if (command && command.get() == property)
      return true;
  }
  return false;
}

// The controller is used at once, so the caller must have created it before a command gets here.
void BrowserDeclarativeItem::_triggerEditingCommand(const Property* property) {
  QTreeView* tree = _controller->locationView();
  if (property == _addItemToCurrentCrate.get()) {
    _addToMarked(_controller->currentCrateMark(), kCommandCrates);
  } else if (property == _addItemToCurrentPlaylist.get()) {
    _addToMarked(_controller->currentPlaylistMark(), kCommandPlaylists);
  } else if (property == _trackPreview.get()) {
    _toggleTrackPreview();
  } else if (property == _create.get() || property == _createCrate.get() || property == _createPlaylist.get()) {
    _createAtTarget(property);
  } else if (property == _rename.get()) {
    // Renaming takes the tree's current row whichever view has the focus, unlike delete and
    // analyse, which look at _currentView.
    if (MediaItem* item = _controller->itemFromIndex(tree->currentIndex()))
      _controller->renameItem(item);
  } else if (property == _delete.get()) {
    // The focus decides what is deleted: the tree's selection at Location, the song list's at
    // FileList. With the focus on the search, the filter or nothing, the command removes nothing.
    if (_currentView == Location)
      _controller->locationView()->removeSelectedIndexes();
    else if (_currentView == FileList)
      _controller->fileListView()->removeSelectedIndexes();
  } else if (property == _analyseSong.get()) {
    const QModelIndex current = _controller->fileListView()->currentIndex();
    // The view's row number goes straight to the table model, so both must number their rows
    // alike.
    MediaItem* item = current.isValid() ? _controller->tableModel()->itemAt(current.row()) : nullptr;
    if (_currentView == FileList && item && item->song())
      _controller->analyzeItem(item, true);
  }
}

void BrowserDeclarativeItem::_addToMarked(const QModelIndex& mark, const QString& rootPath) {
  // The marked crate or playlist stays the marked one.
  const MediaItem* item = mark.isValid() ? _controller->itemFromIndex(mark) : nullptr;
  // An invalid mark gives no item, and an item without a folder has no path to add to; in both
  // cases nothing is added.
  if (item && item->folder())
    _controller->addToCratesPlaylist(rootPath, item->folder()->path(), false);
}

// The preview path itself is the toggle's memory: a text in it means a preview is on, an empty one
// means it is off.
void BrowserDeclarativeItem::_toggleTrackPreview() {
  const ilx::RefPtr<StringTranslator> path = _previewPath ? _previewPath->translatorAs<StringTranslator>() : nullptr;
  const ilx::RefPtr<TwoStateTranslator> state =
      _previewState ? _previewState->translatorAs<TwoStateTranslator>() : nullptr;
  // Both translators are needed before either is written, so that path and state cannot get out of
  // step.
  if (!path || !state)
    return;
  // A running preview is stopped even if another song has become current since; playing that one
  // takes a second trigger.
  if (!path->string().isEmpty()) {
    path->setString(QString());
    state->setState(false);
    return;
  }
  const QModelIndex current = _controller->fileListView()->selectionModel()->currentIndex();
  const MediaItem* item = current.isValid() ? _controller->tableModel()->itemAt(current.row()) : nullptr;
  if (!item || !item->song())
    return;
  // The path is written before the state goes on, so the song is already named when the preview
  // starts.
  path->setString(item->song()->path());
  state->setState(true);
}

// First picks a target row, then lets the root of that row decide between playlist and crate. A
// plain create with the current row under another root therefore does nothing.
void BrowserDeclarativeItem::_createAtTarget(const Property* property) {
  VelkBrowserModel* model = _controller->browserModel();
  const QModelIndex current = _controller->locationView()->currentIndex();
  QModelIndex target;
  if (property == _create.get()) {
    target = current;
  } else if (property == _createCrate.get()) {
    if (!current.isValid())
      return;
    // A current row inside the crates is kept as the target and reaches createCrate; from a row
    // elsewhere, say a playlist, the crates root is used instead.
    target = rootOf(_controller->itemFromIndex(current)) == kCommandCrates ? current : model->rootIndex(kCommandCrates);
  } else {
    target = model->rootIndex(kCommandPlaylists);
  }
  MediaItem* item = _controller->itemFromIndex(target);
  const QString root = rootOf(item);
  if (root == kCommandPlaylists)
    _controller->createPlaylist();
  else if (root == kCommandCrates)
    _controller->createCrate(item);
}
