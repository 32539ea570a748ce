/*
 * Presents the data providers as a tree: a hidden root item holds one row per provider, and each
 * index carries a pointer to its MediaItem. Folders are read on demand by workers in the pool,
 * whose rows arrive through insertChildItems, while the providers' watches report device changes
 * to itemChanged. Renames and drops go through a provider's IDataStore side, and a click hands the
 * song table a clone of the row's provider. Since indices hold bare item pointers, items may be
 * added or deleted only between the matching begin and end calls.
 */
#include "app/browser/VelkBrowserModel.h"

#include "app/browser/VelkAudioDataTableModel.h"
#include "app/library/BrowserTreeWorkers.h"
#include "app/library/BusyGuard.h"
#include "app/library/DataProviderStateWatch.h"
#include "app/library/DataProviderWorker.h"
#include "app/library/DataProviderWorkerPool.h"
#include "app/library/DataSpider.h"
#include "app/library/IDataProvider.h"
#include "app/library/IDataStore.h"
#include "app/library/MediaItem.h"
#include "app/library/ProviderRoots.h"
#include "common/state/StateMap.h"
#include "platform/files/NativeNames.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QSet>
#include <QUrl>
#include <QVector>
#include <algorithm>

namespace {

// The trailing '/' matters, as root and item paths are compared with these for exact equality.
const QString kCratesRoot = QStringLiteral("/Crates/");
const QString kPlayListsRoot = QStringLiteral("/PlayLists/");
const QString kDatabaseRoot = QStringLiteral("/Database/");

/// The length of a browser path without one trailing '/'.
int normalisedLength(const QString& path) {
  // The path "/" has length 0, which _find skips; otherwise it would begin every path.
  return path.endsWith(QLatin1Char('/')) ? path.size() - 1 : path.size();
}

/// The key by which a parent tells its rows apart: the folder path, else the song location.
QString rowKey(const MediaItem& item) {
  // The letter in front keeps a folder and a song with the same path apart. An item with neither
  // has an empty key, so a parent takes only one such row.
  if (item.folder())
    return QStringLiteral("f") + item.folder()->path();
  if (item.song())
    return QStringLiteral("s") + item.song()->location();
  return QString();
}

}  // namespace

void normaliseBrowserPath(QString& path) {
  path = QDir::fromNativeSeparators(path);
  // Only one '/' is taken off: "/FileSystem//" becomes "/FileSystem/".
  if (path.endsWith(QLatin1Char('/')))
    path.chop(1);
}

QString browserRootPrefix(const QString& path) {
  if (path.size() <= 2 || !path.startsWith(QLatin1Char('/')))
    return QString();
  // For "/Crates/House" the second '/' is at 7, which gives "/Crates/". "/Crates" has no second
  // '/', and in "//x" it comes directly after the first; both give an empty string.
  const int second = path.indexOf(QLatin1Char('/'), 1);
  return second > 1 ? path.left(second + 1) : QString();
}

VelkBrowserModel::VelkBrowserModel(StateMap* stateMap, const QList<IDataProvider*>& providers,
                                   VelkAudioDataTableModel* tableModel, DataSpider* additionSpider,
                                   const QStringList& filePatterns, QObject* parent)
    : IBrowserTreeModel(parent),
      _workerPool(new DataProviderWorkerPool(this)),
      _rootItem(new MediaItem(FolderPtr(), SongPtr(), nullptr, nullptr)),
      _filePatterns(filePatterns),
      _tableModel(tableModel),
      _additionSpider(additionSpider),
      _busy(stateMap ? stateMap->getProperty("/Engine/Browser/Busy") : nullptr) {
  // Queued calls between threads can carry only registered types, so this is done before any
  // worker or watch can report.
  qRegisterMetaType<QVector<QString>>("QVector<QString>");
  DeviceMonitor::registerStatusType();
  for (int row = 0; row < providers.size(); ++row) {
    IDataProvider* const provider = providers[row];
    _rootItem->appendChild(new MediaItem(provider->rootFolder(), SongPtr(), provider, _rootItem));
    if (DataProviderStateWatch* const watch = provider->stateWatch())
      connect(watch, &DataProviderStateWatch::dataUpdated, this, &VelkBrowserModel::itemChanged);
    // rootIndex turns this number back into an index, so it has to match the order in which the
    // rows are appended here.
    _providerRows[provider] = row;
  }
}

VelkBrowserModel::~VelkBrowserModel() {
  // The tasks' completion steps touch the rows: the pool waits for its tasks first.
  delete _workerPool;
  delete _rootItem;
}

MediaItem* VelkBrowserModel::itemOf(const QModelIndex& index) {
  // The pointer is cast without a check, so the index must come from this model.
  return index.isValid() ? static_cast<MediaItem*>(index.internalPointer()) : nullptr;
}

MediaItem* VelkBrowserModel::_item(const QModelIndex& index) const {
  // Unlike itemOf, this gives the hidden root for the invalid index, so the top level needs no
  // special case in index() and rowCount().
  return index.isValid() ? itemOf(index) : _rootItem;
}

// ---- Item model -----------------------------------------------------------------------------------

QModelIndex VelkBrowserModel::index(int row, int column, const QModelIndex& parent) const {
  if (!hasIndex(row, column, parent))
    return QModelIndex();
  MediaItem* const child = _item(parent)->child(row);
  return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex VelkBrowserModel::parent(const QModelIndex& index) const {
  MediaItem* const item = itemOf(index);
  MediaItem* const up = item ? item->parentItem() : nullptr;
  // The hidden root is never shown as an index: provider rows report no parent and so stand at the
  // top level.
  if (!up || up == _rootItem)
    return QModelIndex();
  return createIndex(up->row(), 0, up);
}

int VelkBrowserModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0)
    return 0;
  return _item(parent)->childCount();
}

int VelkBrowserModel::columnCount(const QModelIndex& parent) const {
  // The invalid index has column -1, so this covers the top level as well as column 0.
  return parent.column() <= 0 ? 1 : 0;
}

bool VelkBrowserModel::hasChildren(const QModelIndex& parent) const {
  if (!parent.isValid())
    return true;
  // A row with children has them whatever its folder was last found to hold.
  MediaItem* const item = itemOf(parent);
  // The item's own flag gives a folder its expander before any child has been read.
  return parent.column() == 0 && (item->childCount() > 0 || item->hasChildren());
}

QVariant VelkBrowserModel::data(const QModelIndex& index, int role) const {
  MediaItem* const item = itemOf(index);
  if (!item)
    return QVariant();
  switch (role) {
    // UserRole returns the same value because the delegate fills its editor from that role.
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::UserRole:
      return item->data(index.column());
    case Qt::DecorationRole:
      return index.column() == 0 ? QVariant(item->icon()) : QVariant();
    default:
      return QVariant();
  }
}

bool VelkBrowserModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  MediaItem* const item = itemOf(index);
  // The delegate also calls with DisplayRole; refusing that one keeps a single edit from renaming
  // twice.
  if (role != Qt::EditRole || !item || !item->provider() || !item->folder())
    return false;
  IDataProvider* const provider = item->provider();
  auto* const store = dynamic_cast<IDataStore*>(provider);
  const FolderPtr folder = provider->findFolder(item->folder()->path());
  if (!store || !folder)
    return false;
  const QString name = value.toString();
  const int lastSlash = folder->path().lastIndexOf(QLatin1Char('/'));
  // Only the last part is replaced: "/Crates/House/Deep" renamed to "Dub" keeps "/Crates/House/"
  // and becomes "/Crates/House/Dub".
  const QString path = lastSlash < 0 ? provider->rootPath() + name : folder->path().left(lastSlash + 1) + name;
  // An empty name would turn the folder into its parent's path; the store refuses a name holding
  // '/' itself, which would fake a level of nesting.
  if (name.isEmpty() || !store->renameFolder(folder, path)) {
    qWarning().noquote() << "error renaming folder to " + name;
    return false;
  }
  // The row keeps its folder object, which the song list may share.
  item->folder()->setPath(folder->path());
  item->folder()->setName(name);
  item->setColumnData(0, value);
  // The store moved the folders below to the new path: their rows are read again.
  if (item->childCount() > 0) {
    _dropChildren(index);
    // Marked unread so that canFetchMore is true again and the next expansion reads the folders
    // under their new path.
    item->setFetched(false);
    _layoutChanged();
  }
  emit dataChanged(index, index);
  return true;
}

QVariant VelkBrowserModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Vertical)
    return IBrowserTreeModel::headerData(section, orientation, role);
  if (section == 0 && role == Qt::DisplayRole)
    return QCoreApplication::translate("Browser", "INDEX");
  return QVariant();
}

Qt::ItemFlags VelkBrowserModel::flags(const QModelIndex& index) const {
  MediaItem* const item = itemOf(index);
  if (!item)
    return Qt::NoItemFlags;
  Qt::ItemFlags flags = IBrowserTreeModel::flags(index);
  if (item->provider()) {
    const QString root = item->provider()->rootPath();
    const QString path = item->path();
    // Crates and playlists can be renamed and dropped on, but their two roots cannot. The database
    // takes drops at its root too and allows no renaming; rows of other providers get neither
    // flag.
    if ((root == kCratesRoot || root == kPlayListsRoot) && path != kCratesRoot && path != kPlayListsRoot)
      flags |= Qt::ItemIsEditable | Qt::ItemIsDropEnabled;
    else if (root == kDatabaseRoot)
      flags |= Qt::ItemIsDropEnabled;
  }
  return flags | Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

bool VelkBrowserModel::insertRows(int row, int count, const QModelIndex& parent) {
  if (count < 1)
    return false;
  beginInsertRows(parent, row, row + count - 1);
  endInsertRows();
  return true;
}

bool VelkBrowserModel::removeRows(int row, int count, const QModelIndex& parent) {
  MediaItem* const item = itemOf(parent);
  // Without a parent row nothing is removed, which keeps the provider rows, and the row numbers
  // stored for them, in place.
  if (!item)
    return true;
  if (row < 0 || count < 1 || row + count > item->childCount())
    return false;
  _removeChildRows(parent, row, count);
  // Takes the expander away when the last child has gone.
  item->setHasChildren(item->childCount() > 0);
  return true;
}

bool VelkBrowserModel::canFetchMore(const QModelIndex& parent) const {
  MediaItem* const item = itemOf(parent);
  // The invalid index always reports more to fetch; the task that this starts is dropped by the
  // pool.
  return !item || !item->fetched();
}

void VelkBrowserModel::fetchMore(const QModelIndex& parent) {
  // The pool drops a task without a row to read (the invalid index, a row read already) at once.
  _startTask(new FeatchMoreWorker(_busy.get(), parent, this));
}

// ---- The tree as the workers see it ---------------------------------------------------------------

void VelkBrowserModel::insertChildItems(const QModelIndex& parent, const QList<MediaItem*>& items) {
  MediaItem* const item = itemOf(parent);
  // The items belong to this method from the call on: those not added to the parent, here the
  // whole list, must be deleted or they would leak.
  if (items.isEmpty() || !item) {
    qDeleteAll(items);
    return;
  }
  // Rows may be there already (a folder reported again to have subfolders is read again): only
  // the new ones are announced, so the views' rows stay those of the model.
  QSet<QString> keys;
  for (int at = 0; at < item->childCount(); ++at)
    keys.insert(rowKey(*item->child(at)));
  QList<MediaItem*> fresh;
  for (MediaItem* child : items) {
    const QString key = rowKey(*child);
    if (keys.contains(key)) {
      delete child;
      continue;
    }
    // Recorded at once, so a key that comes twice within the same list is caught as well.
    keys.insert(key);
    fresh.append(child);
  }
  // With nothing new, last would be smaller than first in the call below, a range Qt does not
  // accept.
  if (fresh.isEmpty())
    return;
  // New rows go to the end: with 3 children and 2 fresh items, rows 3 to 4 are announced.
  const int first = item->childCount();
  beginInsertRows(parent, first, first + fresh.size() - 1);
  for (MediaItem* child : fresh)
    item->appendChild(child);
  endInsertRows();
}

void VelkBrowserModel::clearChildren(const QModelIndex& index) {
  MediaItem* const item = itemOf(index);
  if (!item)
    return;
  _dropChildren(index);
  // Without this the folder would stay empty, as views fetch only where canFetchMore is true.
  item->setFetched(false);
  _layoutChanged();
}

void VelkBrowserModel::_dropChildren(const QModelIndex& index) {
  MediaItem* const item = itemOf(index);
  // The check avoids announcing the empty range 0 to -1. The fetched flag is left to the callers,
  // and the index must be valid.
  if (item->childCount() > 0)
    _removeChildRows(index, 0, item->childCount());
}

void VelkBrowserModel::_removeChildRows(const QModelIndex& parent, int row, int count) {
  MediaItem* const item = itemOf(parent);
  // Must come before the items are touched: Qt walks up from its persistent indices at this point,
  // which reads the very items about to be deleted.
  beginRemoveRows(parent, row, row + count - 1);
  // Gathered first, because after removeChildren the parent no longer leads to them; that call
  // only detaches, and the deletion follows here.
  QList<MediaItem*> gone;
  for (int at = row; at < row + count; ++at)
    gone.append(item->child(at));
  item->removeChildren(row, count);
  qDeleteAll(gone);
  endRemoveRows();
}

void VelkBrowserModel::_layoutChanged() {
  // No row moves; the pair makes the views ask again for what they have laid out, such as whether
  // a row has children.
  emit layoutAboutToBeChanged();
  emit layoutChanged();
}

QModelIndex VelkBrowserModel::index(const QString& path) const {
  if (!path.startsWith(QLatin1Char('/')))
    return QModelIndex();
  QString target = path;
  // The warning below shows the caller's path, so a copy is normalised.
  normaliseBrowserPath(target);
  const QModelIndex found = _find(QModelIndex(), target);
  if (!found.isValid())
    qWarning().noquote() << "VelkBrowserModel::index(). Can't find media item: " + path;
  return found;
}

QModelIndex VelkBrowserModel::_find(const QModelIndex& parent, const QString& target) const {
  // A row leads to the target when its path, without a trailing '/', is the target or begins it
  // up to a '/'. The longest such path is tried first: a drive row such as
  // "/FileSystem//media/u/E/" is nearer to its folders than the "/FileSystem//" row beside it.
  MediaItem* const item = _item(parent);
  QVector<QPair<int, int>> leads;  // path length, row
  for (int row = 0; row < item->childCount(); ++row) {
    const QString childPath = item->child(row)->path();
    const int length = normalisedLength(childPath);
    // Compares only the row's own length, so a row can match as the beginning of the target; rows
    // with nothing left after normalising are passed over.
    if (length == 0 || length > target.size() ||
        QStringView(childPath).left(length) != QStringView(target).left(length))
      continue;
    // An exact match ends the search at once, ahead of the leads gathered so far.
    if (length == target.size())
      return index(row, 0, parent);
    // The path must stop at a '/', so "/Crates/House" does not lead to "/Crates/Houses". The
    // second test serves rows such as "/FileSystem//", which still end in '/' when one has been
    // taken off.
    if (target[length] == QLatin1Char('/') || target[length - 1] == QLatin1Char('/'))
      leads.append({length, row});
  }
  std::stable_sort(leads.begin(), leads.end(),
                   [](const QPair<int, int>& a, const QPair<int, int>& b) { return a.first > b.first; });
  // If the nearest row does not hold the target, the next shorter one is tried. Only rows already
  // read are searched; nothing is fetched from here.
  for (const auto& lead : leads) {
    const QModelIndex found = _find(index(lead.second, 0, parent), target);
    if (found.isValid())
      return found;
  }
  return QModelIndex();
}

QModelIndex VelkBrowserModel::currentIndex() const {
  return _lastClicked;
}

void VelkBrowserModel::setCurrentIndex(const QModelIndex& index) {
  _lastClicked = index;
}

ISongTableModel* VelkBrowserModel::songTable() const {
  return _tableModel;
}

// ---- Lookups and rows -----------------------------------------------------------------------------

QModelIndex VelkBrowserModel::rootIndex(const QString& rootPath) const {
  for (int row = 0; row < _rootItem->childCount(); ++row) {
    IDataProvider* const provider = _rootItem->child(row)->provider();
    if (provider && provider->rootPath() == rootPath)
      return index(_providerRows.value(provider, 0), 0);
  }
  return QModelIndex();
}

QModelIndex VelkBrowserModel::indexOfFolder(const FolderPtr& folder) const {
  if (!folder)
    return QModelIndex();
  const QString root = browserRootPrefix(folder->path());
  if (root.isEmpty())
    return QModelIndex();
  QModelIndex current = rootIndex(root);
  const QString rest = folder->path().mid(root.size());
  // The root's own path leaves no rest and yields no index; rootIndex is the lookup for that.
  if (!current.isValid() || rest.isEmpty())
    return QModelIndex();
  int from = -1;
  for (;;) {
    const int slash = rest.indexOf(QLatin1Char('/'), from + 1);
    // Each round adds one level: for "/Crates/House/Deep" the candidates are "/Crates/House" and
    // then "/Crates/House/Deep".
    const QString candidate = root + (slash < 0 ? rest : rest.left(slash));
    MediaItem* const item = itemOf(current);
    int match = -1;
    for (int row = 0; row < item->childCount() && match < 0; ++row) {
      const FolderPtr child = item->child(row)->folder();
      if (child && child->path() == candidate)
        match = row;
    }
    // One level that is missing or not yet read ends the search, as no shorter path is tried in
    // its place.
    if (match < 0)
      return QModelIndex();
    current = index(match, 0, current);
    if (slash < 0)
      return current;
    from = slash;
  }
}

MediaItem* VelkBrowserModel::insertChild(const QModelIndex& parent, int row, const FolderPtr& folder,
                                         const SongPtr& song, IDataProvider* provider, MediaItem* parentItem) {
  auto* const item = new MediaItem(folder, song, provider, parentItem);
  // The item is built first to get its key; if a sibling has the same one it is deleted, and the
  // null result tells the caller that nothing was added.
  const QString key = rowKey(*item);
  for (int at = 0; at < parentItem->childCount(); ++at) {
    if (rowKey(*parentItem->child(at)) == key) {
      delete item;
      return nullptr;
    }
  }
  // The item is appended at the end, so row must be the parent's current child count or the views
  // would be told of the wrong row.
  beginInsertRows(parent, row, row);
  parentItem->appendChild(item);
  endInsertRows();
  return item;
}

// ---- Slots ----------------------------------------------------------------------------------------

void VelkBrowserModel::itemClicked(const QModelIndex& index) {
  // Kept even when no list is filled, since the Unplugged case uses it to find out whether the
  // shown location lies under the affected root.
  _lastClicked = index;
  MediaItem* const item = itemOf(index);
  if (!item || !item->provider() || !_tableModel)
    return;
  // The table gets its own clone, so changing its folder does not move the provider the tree reads
  // with.
  IDataProvider* const clone = item->provider()->clone();
  clone->cd(item->folder());
  _tableModel->replaceDataProvider(clone);
}

void VelkBrowserModel::checkFolder(const QModelIndex& index) {
  _startTask(new CheckFolderWorker(_busy.get(), index, this));
}

void VelkBrowserModel::removeSelectedIndexes(QItemSelectionModel* selectionModel) {
  _startTask(new RemoveFolderWorker(this, selectionModel, _busy.get()));
}

void VelkBrowserModel::_startTask(DataProviderWorker* worker) {
  // A task's result comes back as a queued call, which may still be on its way when the model
  // goes: owned by the pool, the task goes with it (once its thread is done) and its result is
  // never applied to rows that are gone.
  worker->setParent(_workerPool);
  _workerPool->start(worker);
}

void VelkBrowserModel::itemChanged(DeviceMonitor::eStatus status, const QString& path) {
  if (status == DeviceMonitor::ItemChanged) {
    const QModelIndex found = index(path);
    if (MediaItem* const item = itemOf(found)) {
      item->setHasChildren(true);
      // The rows already there stay; when the folder is read again, insertChildItems drops those
      // it knows and adds only the new ones.
      item->setFetched(false);
      _layoutChanged();
    }
    return;
  }
  _rootChanged(status, path);
}

void VelkBrowserModel::_rootChanged(DeviceMonitor::eStatus status, const QString& path) {
  qDebug() << "item changed" << status << path;
  const QModelIndex rootRow = rootIndex(providerRootFromPath(path));
  if (!rootRow.isValid()) {
    qCritical().noquote() << "VelkBrowserModel::itemChanged(). Invalid path " + QStringLiteral("\"%1\"").arg(path);
    return;
  }
  MediaItem* const root = itemOf(rootRow);
  IDataProvider* const provider = root->provider();
  qDebug() << "searching for changed items" << rootRow.row() << root->path();

  switch (status) {
    case DeviceMonitor::Unplugged: {
      int mountRow = -1;
      for (int row = 0; row < root->childCount() && mountRow < 0; ++row) {
        if (root->child(row)->path() == path)
          mountRow = row;
      }
      if (mountRow >= 0)
        qDebug() << "found mount point" << path << "at" << mountRow;
      // The song list may show a folder of the drive that goes (or the root's drive list): it
      // empties whenever the current location lies under this root.
      for (QModelIndex up = _lastClicked; up.isValid(); up = up.parent()) {
        if (up == rootRow) {
          if (_tableModel)
            _tableModel->resetMediaList();
          _lastClicked = QPersistentModelIndex();
          break;
        }
      }
      // Removed only after the walk above: taking the row out first would invalidate a clicked
      // index below it, the walk would not reach the root, and the list would go on showing the
      // drive.
      if (mountRow >= 0)
        removeRow(mountRow, rootRow);
      emit dataChanged(rootRow, rootRow);
      _layoutChanged();
      break;
    }
    case DeviceMonitor::Plugged: {
      // A root not read yet lists the new drive with the others when it is expanded.
      if (provider && root->fetched() && !root->fetching()) {
        qDebug() << "appending data from" << root->path();
        if (!provider->cd(root->folder()))
          return;
        QVector<FolderPtr> subfolders;
        provider->readSubfolders(subfolders);
        for (const FolderPtr& subfolder : subfolders) {
          qDebug() << subfolder->path();
          // The provider lists all its subfolders, but only the one just plugged in is added;
          // insertChild refuses it if its row exists already.
          if (subfolder->path() == path)
            insertChild(rootRow, root->childCount(), subfolder, SongPtr(), provider, root);
        }
      }
      // Set for an unread root too, so that it can be expanded to show the drive.
      root->setHasChildren(true);
      break;
    }
    case DeviceMonitor::RootChanged: {
      const FolderPtr folder = root->folder();
      if (!folder)
        return;
      folder->setPath(path);
      root->updateColumns();
      // The rows below belong to the old path, so they go and the root is marked unread for the
      // next expansion.
      _dropChildren(rootRow);
      root->setFetched(false);
      root->setHasChildren(true);
      emit dataChanged(rootRow, rootRow);
      _layoutChanged();
      break;
    }
    default:
      break;
  }
}

// ---- Drops ----------------------------------------------------------------------------------------

QStringList VelkBrowserModel::mimeTypes() const {
  return {QStringLiteral("application/vnd.text.list"), QStringLiteral("text/uri-list")};
}

Qt::DropActions VelkBrowserModel::supportedDropActions() const {
  return Qt::CopyAction;
}

Qt::DropActions VelkBrowserModel::supportedDragActions() const {
  return Qt::CopyAction | Qt::MoveAction;
}

bool VelkBrowserModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int, int, const QModelIndex& parent) {
  if (action == Qt::IgnoreAction)
    return true;
  MediaItem* const item = itemOf(parent);
  // The cast also turns away an item without a provider, since dynamic_cast of a null pointer
  // gives null.
  if (!data || !data->hasUrls() || !item || !dynamic_cast<IDataStore*>(item->provider()))
    return false;
  const BusyGuard busy(_busy.get());
  const QString target = item->path();
  // Songs belong to a crate or playlist, not to the root that lists them; the database root passes
  // this test.
  if (target == kCratesRoot || target == kPlayListsRoot)
    return false;
  IDataProvider* const clone = item->provider()->clone();
  // Deletion waits for the event loop, so the clone can be used until this method returns,
  // whichever way it leaves.
  clone->deleteLater();
  clone->cd(item->folder());
  auto* const store = dynamic_cast<IDataStore*>(clone);
  // Folders dropped on a folder of the database are not added: the database keeps one tree of
  // added folders under its root.
  const bool takesFolders = !target.startsWith(kDatabaseRoot) || target == kDatabaseRoot;

  for (const QUrl& url : data->urls()) {
    const QString path = Velk::localFileOf(url);
    // An address that names no local file is passed over without ending the drop.
    if (path.isEmpty())
      continue;
    const QFileInfo file(path);
    if (Velk::isFolder(path)) {
      if (!takesFolders)
        continue;
      if (!_additionSpider) {
        qWarning().noquote() << "VelkBrowserModel::dropMimeData(). No job thread adds folders: " +
                                    file.absoluteFilePath();
        continue;
      }
      // The job thread works on a clone of its own, which goes back to this thread to be deleted.
      const QSharedPointer<IDataProvider> jobProvider(clone->clone(), &QObject::deleteLater);
      _additionSpider->addFolder(jobProvider, clone->currentFolder(), file.absoluteFilePath(), true);
    } else if (_filePatterns.contains(QStringLiteral("*.") + file.suffix().toLower())) {
      // The suffix was matched in lower case, so "Track.MP3" counts as "*.mp3" and the patterns
      // must be lower case too. An absolute path that begins with '/' gives a double slash here,
      // as in "/FileSystem//music/b.mp3".
      if (!store->addSong(QStringLiteral("/FileSystem/") + file.absoluteFilePath()))
        qDebug() << "GUI(Browser):" << Q_FUNC_INFO << "error adding" << url;
    }
  }

  // The list is refreshed only when it shows the folder that took the drop.
  if (_tableModel && _tableModel->currentFolder() && _tableModel->currentFolder() == clone->currentFolder())
    _tableModel->updateDataProvider();
  // The drop counts as handled even if single entries were skipped or could not be added.
  return true;
}
