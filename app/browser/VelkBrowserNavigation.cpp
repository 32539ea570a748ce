// The browser controller's location changes: which songs the list reads, which crate and playlist
// stay marked as the current ones, the snapshots page, the list's sort around crates and
// playlists, and the lookups the controller's features share.

#include "app/browser/SongListHeader.h"
#include "app/browser/VelkAudioDataTableModel.h"
#include "app/browser/VelkBrowserController.h"
#include "app/browser/VelkBrowserModel.h"
#include "app/library/BusyGuard.h"
#include "app/library/DataSpider.h"
#include "app/library/IDataProvider.h"
#include "app/library/MediaItem.h"
#include "app/library/SnapshotsDataProvider.h"
#include "common/state/translators/TwoStateTranslator.h"

#include <QDebug>
#include <QHeaderView>
#include <QSplitterHandle>
#include <QStackedWidget>

namespace {

// Each location change runs through locationItemChanged, which compares the row left with the row
// entered. It settles the marks first, then the current folder and index, then the page on the
// right, and only after that lets the tree model fill the song list and adjusts the sort. The
// stored index lets a reload replay the same path with one row as both old and new, so nothing
// counts as entered or left. The saved sort column and order bridge the time spent in crates and
// playlists.
const QString kNavigationCrates = QStringLiteral("/Crates/");
const QString kNavigationPlaylists = QStringLiteral("/PlayLists/");

bool isListRoot(const QString& root) {
  return root == kNavigationCrates || root == kNavigationPlaylists;
}

// False for a null item and for an item without a provider, since qobject_cast passes null
// through.
bool isSnapshots(const MediaItem* item) {
  return item && qobject_cast<SnapshotsDataProvider*>(item->provider());
}

}  // namespace

// ---- Lookups --------------------------------------------------------------------------------------

IDataProvider* VelkBrowserController::providerForPath(const QString& path) const {
  // The search starts at 1 to skip the leading slash: "/Crates/House" has its next slash at 7, so
  // the prefix is the first 8 characters, "/Crates/". Without a second slash the prefix is empty.
  const int slash = path.indexOf('/', 1);
  const QString prefix = slash < 0 ? QString() : path.left(slash + 1);
  for (IDataProvider* provider : _providers) {
    if (provider->rootPath() == prefix)
      return provider;
  }
  return nullptr;
}

// Tree indexes carry their item in the internal pointer, while song list indexes are resolved by
// row. An index of some other model gives null, so its internal pointer is never misread as an
// item.
MediaItem* VelkBrowserController::itemFromIndex(const QModelIndex& index) const {
  if (!index.isValid())
    return nullptr;
  if (index.model() == _browserModel)
    return static_cast<MediaItem*>(index.internalPointer());
  if (index.model() == _tableModel)
    return _tableModel->itemAt(index.row());
  return nullptr;
}

// Keyboard focus decides which view answers; when neither has it the list is empty, even if rows
// are selected.
QModelIndexList VelkBrowserController::selectedRows() const {
  if (_locationView.hasFocus())
    return _locationView.selectionModel()->selectedRows(0);
  if (_fileListView.hasFocus())
    return _fileListView.selectionModel()->selectedRows(0);
  return {};
}

// Compares whole paths without regard to case, so a folder below a root doesn't match.
bool VelkBrowserController::isRootItem(const MediaItem* item, const QList<IDataProvider*>& providers) {
  if (!item || !item->folder())
    return false;
  const QString path = item->folder()->path().toLower();
  return std::any_of(providers.cbegin(), providers.cend(),
                     [&path](const IDataProvider* provider) { return provider->rootPath().toLower() == path; });
}

QString VelkBrowserController::_rootOf(const MediaItem* item) const {
  return item && item->provider() ? item->provider()->rootPath() : QString();
}

// Passing the same index twice keeps the metadata tasks running and leaves the saved sort alone,
// because the root counts as both entered and left or as neither.
void VelkBrowserController::reloadCurrentLocation() {
  locationItemChanged(_currentLocationIndex, _currentLocationIndex);
}

void VelkBrowserController::refreshCurrentLocation() {
  reloadCurrentLocation();
  emit _tableModel->layoutChanged();
}

// ---- Location changes -----------------------------------------------------------------------------

void VelkBrowserController::locationItemClicked(const QModelIndex& index) {
  // An invalid index keeps the former folder and location. A click only records them here; no
  // songs are read.
  if (!index.isValid())
    return;
  MediaItem* item = static_cast<MediaItem*>(index.internalPointer());
  _currentFolder = item ? item->folder() : FolderPtr();
  _currentLocationIndex = index;
}

void VelkBrowserController::locationItemChanged(const QModelIndex& current, const QModelIndex& previous) {
  if (!current.isValid())
    return;
  const BusyGuard busy(_busy.get());
  if (current != previous)
    _metadataSpider->cancelTasks(1, true);
  MediaItem* currentItem = static_cast<MediaItem*>(current.internalPointer());
  if (!currentItem)
    return;
  MediaItem* previousItem = previous.isValid() ? static_cast<MediaItem*>(previous.internalPointer()) : nullptr;
  _updateMarks(currentItem, previous, previousItem);
  _currentFolder = currentItem->folder();
  _currentLocationIndex = current;
  _showSnapshotsPage(currentItem, previousItem);

  // The current-row connection is queued: a call the user has moved on from reads nothing.
  if (_locationView.currentIndex() != current) {
    qDebug() << "GUI(Browser):" << Q_FUNC_INFO << "skipping songs fetch for good";
    return;
  }
  _browserModel->itemClicked(current);
  _fileListView.scrollToTop();
  const bool entering = isListRoot(_rootOf(currentItem));
  const bool leaving = previousItem && isListRoot(_rootOf(previousItem));
  // Going from a crate to a playlist sets both flags, so neither branch runs and the sort saved on
  // first entering survives until both roots are left. The false argument matters: the songs were
  // already requested above.
  if (entering && !leaving) {
    resetSortingMode(false);
  } else if (leaving && !entering) {
    _fileListView.header()->setSortIndicator(_savedSortColumn, _savedSortOrder);
    _tableModel->sort(_savedSortColumn, _savedSortOrder);
  }
}

void VelkBrowserController::_clearMark(QPersistentModelIndex& mark) {
  // The repaint is requested while the mark still points to its row. A persistent index whose row
  // was removed is invalid and needs none.
  if (mark.isValid())
    _locationView.update(mark);
  mark = QPersistentModelIndex();
}

// For example, going from "/Crates/House" to a playlist marks House, provided "/Crates/" is not
// among the fetch roots. Moving on to another playlist keeps that mark, while a location outside
// both the fetch roots and the two list roots clears both marks.
void VelkBrowserController::_updateMarks(MediaItem* currentItem, const QModelIndex& previous, MediaItem* previousItem) {
  const QString currentRoot = _rootOf(currentItem);
  if (!_fetchRoots.contains(currentRoot) && !isListRoot(currentRoot)) {
    _clearMark(_currentCrateMark);
    _clearMark(_currentPlaylistMark);
    return;
  }
  if (!previousItem)
    return;
  const QString previousRoot = _rootOf(previousItem);
  if (previousRoot == currentRoot || _fetchRoots.contains(previousRoot)) {
    // Moving among crates (or playlists), or entering them, forgets that mark.
    if (currentRoot == kNavigationCrates)
      _clearMark(_currentCrateMark);
    else if (currentRoot == kNavigationPlaylists)
      _clearMark(_currentPlaylistMark);
    return;
  }
  // An invalid parent means a top-level row, such as the crates root itself, which is no single
  // crate to mark.
  if (!previous.parent().isValid()) {
    // Leaving a root row marks nothing.
    _clearMark(_currentCrateMark);
    _clearMark(_currentPlaylistMark);
    return;
  }
  // The crate or playlist left for another root becomes the current one; the other is forgotten.
  if (previousRoot == kNavigationCrates) {
    _clearMark(_currentPlaylistMark);
    // Clearing before assigning gets the formerly marked row repainted too.
    _clearMark(_currentCrateMark);
    _currentCrateMark = previous;
    _locationView.update(previous);
  } else if (previousRoot == kNavigationPlaylists) {
    _clearMark(_currentCrateMark);
    _clearMark(_currentPlaylistMark);
    _currentPlaylistMark = previous;
    _locationView.update(previous);
  }
}

void VelkBrowserController::_showSnapshotsPage(MediaItem* currentItem, MediaItem* previousItem) {
  const ilx::RefPtr<TwoStateTranslator> visible =
      _snapshotsPageVisible ? _snapshotsPageVisible->translatorAs<TwoStateTranslator>() : nullptr;
  // Acts when snapshots are entered, left or reloaded; moves between other rows leave the page
  // untouched.
  if (!visible || !(isSnapshots(currentItem) || isSnapshots(previousItem)))
    return;
  const bool snapshot = isSnapshots(currentItem);
  visible->setState(snapshot);
  _rightPane->setCurrentWidget(snapshot ? _snapshotsPage : static_cast<QWidget*>(&_fileListView));
  for (int i = 0; i < count(); ++i)
    handle(i)->update();
  // Setting a dynamic property doesn't repaint the header by itself, hence the explicit viewport
  // update.
  _locationHeader->setProperty("_velk_DrawRightHeaderDelimiter", !snapshot);
  _locationHeader->viewport()->update();
}

void VelkBrowserController::refreshDatabaseView() {
  // Only the database root itself qualifies, not a folder below it.
  if (!_currentFolder || _currentFolder->path() != QLatin1String("/Database/") ||
      !_locationView.currentIndex().isValid())
    return;
  qDebug() << "refreshing now";
  _tableModel->updateDataProvider(nullptr);
}

void VelkBrowserController::updateTree(FolderPtr subroot) {
  const BusyGuard busy(_busy.get());
  if (!subroot)
    return;
  IDataProvider* provider = providerForPath(subroot->path());
  if (!provider)
    return;
  const QModelIndex rootIndex = _browserModel->rootIndex(provider->rootPath());
  auto* rootItem = static_cast<MediaItem*>(rootIndex.internalPointer());
  if (!rootItem)
    return;
  // The child count is passed because insertChild appends and requires exactly that row; a folder
  // already present adds nothing.
  _browserModel->insertChild(rootIndex, rootItem->childCount(), subroot, SongPtr(), provider, rootItem);
  // The model's hasChildren answers from this flag, so a root that was empty before needs it set
  // to be expandable.
  rootItem->setHasChildren(true);
  emit _browserModel->layoutChanged();
}

// ---- Sort around crates and playlists -------------------------------------------------------------

void VelkBrowserController::resetSortingMode(bool reload) {
  // The sort is saved before the stored order is shown. With reload true the saved values stay as
  // they were, so leaving crates and playlists still restores the earlier sort.
  if (!reload) {
    const QHeaderView* header = _fileListView.header();
    _savedSortColumn = header->sortIndicatorSection();
    _savedSortOrder = header->sortIndicatorOrder();
  }
  _songListHeader->showStoredOrder();
  if (reload)
    reloadCurrentLocation();
}

void VelkBrowserController::resetSortingMode() {
  resetSortingMode(true);
}
