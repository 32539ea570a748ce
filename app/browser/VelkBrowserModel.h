#pragma once
// The item model of the browser's location tree: one top-level row per data provider root, in the
// order the providers are given, and the folders below them, read lazily on a worker pool when a
// row is expanded. Rows are MediaItem objects behind the indexes' internal pointers; the model has
// one column. It finds rows by browser path and by folder, renames crates and playlists in place,
// hands a clicked folder to the song list, follows the providers' state watches (drives that come
// and go, roots that now stand for another place, folders found to have subfolders) and takes
// drops of files and folders onto the rows of the song database, crates and playlists.
//
// Threads: GUI thread. The fetch, check and removal tasks read provider clones on the model's
// worker pool and change the rows only from their completion step on the GUI thread; a dropped
// folder is added by the addition spider's thread on a clone of its own.

#include "app/library/DeviceMonitor.h"
#include "app/library/Folder.h"
#include "app/library/IBrowserTreeModel.h"
#include "app/library/Song.h"
#include "common/state/Property.h"
#include "common/state/RefCounted.h"

#include <QList>
#include <QMap>
#include <QPersistentModelIndex>
#include <QStringList>

class DataProviderWorker;
class DataProviderWorkerPool;
class DataSpider;
class IDataProvider;
class MediaItem;
class QItemSelectionModel;
class StateMap;
class VelkAudioDataTableModel;

/// Turns native separators into '/' and removes one trailing '/'.
void normaliseBrowserPath(QString& path);
/// The root prefix of a browser path with both its slashes ("/Crates/" of "/Crates/House"): for a
/// path of more than 2 characters that starts with '/', everything up to its second '/' when that
/// is not at position 1; otherwise "".
QString browserRootPrefix(const QString& path);

class VelkBrowserModel : public IBrowserTreeModel {
  Q_OBJECT
public:
  /// One top-level row per provider, in list order (the providers are not taken over; each must
  /// outlive the model). The busy counter is stateMap's "/Engine/Browser/Busy". tableModel (the
  /// song list) and additionSpider (the job thread that adds dropped folders) may be null.
  VelkBrowserModel(StateMap* stateMap, const QList<IDataProvider*>& providers, VelkAudioDataTableModel* tableModel,
                   DataSpider* additionSpider, const QStringList& filePatterns, QObject* parent = nullptr);
  /// Waits for the running tasks of the worker pool, then destroys the rows.
  ~VelkBrowserModel() override;

  /// The row of an index; null for the invalid index.
  static MediaItem* itemOf(const QModelIndex& index);

  // ---- Item model -------------------------------------------------------------------------------

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& index) const override;
  /// The child rows; none in columns past the first.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  /// The folder's own flag: whether it has, or may have, subfolders.
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
  /// Display, edit and user roles give the row's name; the decoration role its icon.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  /// Renames a crate or playlist (edit role): the store renames the folder and the row follows,
  /// its child rows to be read again; a name the store refuses ("error renaming folder to"
  /// logged) leaves the row as it was.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  /// Crates and playlists are editable drop targets, every row of the song database a drop target.
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  /// Only announces the rows, which the caller appends itself.
  bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
  /// Removes and destroys the child rows of a row; the top-level rows stay.
  bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
  /// True until the row's subfolders were read (always for the invalid index).
  bool canFetchMore(const QModelIndex& parent) const override;
  /// Reads the row's subfolders on the worker pool.
  void fetchMore(const QModelIndex& parent) override;

  // ---- Drops ------------------------------------------------------------------------------------

  QStringList mimeTypes() const override;
  Qt::DropActions supportedDropActions() const override;
  Qt::DropActions supportedDragActions() const override;
  /// Files of the audio patterns are added to the store of the row dropped on (a crate, a playlist,
  /// a folder of the song database), folders dropped on the database root or on a crate or playlist
  /// are added with their subfolders by the addition spider. The song list reads its folder again
  /// when it shows the row dropped on.
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

  // ---- The tree as the workers see it -----------------------------------------------------------

  using IBrowserTreeModel::index;
  /// Appends the items that are not rows of parent yet (by folder path or song location); the
  /// others are destroyed.
  void insertChildItems(const QModelIndex& parent, const QList<MediaItem*>& items) override;
  void clearChildren(const QModelIndex& index) override;
  /// The row of a browser path, with or without its trailing '/', among the rows read so far;
  /// nothing is read. A path without its leading '/' is invalid; any other path not found is
  /// logged.
  QModelIndex index(const QString& path) const override;
  /// The row given to itemClicked last (or set since); invalid once its row went.
  QModelIndex currentIndex() const override;
  void setCurrentIndex(const QModelIndex& index) override;
  ISongTableModel* songTable() const override;

  // ---- Lookups and rows -------------------------------------------------------------------------

  /// The top-level row of the provider whose root path is rootPath exactly; invalid when none.
  QModelIndex rootIndex(const QString& rootPath) const;
  /// The row of folder, found by its path level by level among the rows read so far; invalid for a
  /// root folder and a folder not found.
  QModelIndex indexOfFolder(const FolderPtr& folder) const;
  /// A new row of folder or song (provider null: parentItem's) appended under parent, whose item
  /// is parentItem; row must be parentItem's child count. Null, and nothing announced, when
  /// parentItem already has a row of that folder path or song location.
  MediaItem* insertChild(const QModelIndex& parent, int row, const FolderPtr& folder, const SongPtr& song,
                         IDataProvider* provider, MediaItem* parentItem);

public slots:
  /// The current location changed: the song list shows the row's folder, on a clone of its provider.
  void itemClicked(const QModelIndex& index);
  /// A provider's watch reports: a drive came (Plugged) or went (Unplugged), a root moved
  /// (RootChanged), or a folder has subfolders (ItemChanged).
  void itemChanged(DeviceMonitor::eStatus status, const QString& path);
  /// Checks on the worker pool whether the subfolders of an expanded row changed.
  void checkFolder(const QModelIndex& index);
  /// Deletes the selected folders from the current row's store on the worker pool.
  void removeSelectedIndexes(QItemSelectionModel* selectionModel);

private:
  MediaItem* _item(const QModelIndex& index) const;
  /// Starts a task of the tree on the worker pool, which owns it.
  void _startTask(DataProviderWorker* worker);
  /// The row under parent whose path is target, searched depth first through the rows whose paths
  /// lead to it; invalid when none.
  QModelIndex _find(const QModelIndex& parent, const QString& target) const;
  /// Removes and destroys all child rows of index, announcing the removal.
  void _dropChildren(const QModelIndex& index);
  /// Removes and destroys count child rows of parent from row, announcing the removal.
  void _removeChildRows(const QModelIndex& parent, int row, int count);
  /// The device and root reports (statuses 1 to 3).
  void _rootChanged(DeviceMonitor::eStatus status, const QString& path);
  void _layoutChanged();

  DataProviderWorkerPool* _workerPool;  // owned (Qt child)
  MediaItem* _rootItem;                 // owned
  const QStringList _filePatterns;
  VelkAudioDataTableModel* const _tableModel;  // not owned
  DataSpider* const _additionSpider;           // not owned
  QMap<IDataProvider*, int> _providerRows;
  QPersistentModelIndex _lastClicked;
  ilx::RefPtr<Property> _busy;
};
