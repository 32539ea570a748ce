/*
 * Keeps a tree of MediaItem rows under a hidden root and presents it through Qt's item model
 * calls, beside a song list that only stores the providers it receives. Each index carries its
 * MediaItem pointer, so rowOf turns an index straight back into its row, and an invalid index
 * stands for the root. Changes to the rows go between Qt's begin and end calls, which keep
 * attached views and persistent indexes in step.
 */
#pragma once
// The browser's tree and song list as the workers of the pool see them, until the real models are
// built: a real item model over MediaItem rows (one column, the row's name), with its current row,
// and a song list that keeps every provider it is handed.

#include "app/library/IBrowserTreeModel.h"
#include "app/library/IDataProvider.h"
#include "app/library/ISongTableModel.h"
#include "app/library/MediaItem.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

/// Keeps the providers it was given, the last one shown.
class RecordingSongTable : public ISongTableModel {
public:
  // Takes ownership of the provider. Earlier ones stay alive until the table is destroyed, so a
  // test can still look at a provider that has been replaced.
  void replaceDataProvider(IDataProvider* provider) override { providers.emplace_back(provider); }
  IDataProvider* shown() const { return providers.empty() ? nullptr : providers.back().get(); }

  std::vector<std::unique_ptr<IDataProvider>> providers;
};

class FakeBrowserTree : public IBrowserTreeModel {
public:
  FakeBrowserTree() : _root(new MediaItem(FolderPtr(), SongPtr(), nullptr, nullptr)) {}
  ~FakeBrowserTree() override { delete _root; }

  /// A new row of folder (or of song) under parent (the top when invalid), with provider.
  QModelIndex addRow(const QModelIndex& parent, const FolderPtr& folder, IDataProvider* provider,
                     const SongPtr& song = SongPtr()) {
    // Resolve the parent and its child count before announcing the insertion: with two children
    // the new row is announced, appended and returned as row 2.
    MediaItem* const parentRow = _row(parent);
    const int at = parentRow->childCount();
    beginInsertRows(parent, at, at);
    parentRow->appendChild(new MediaItem(folder, song, provider, parentRow));
    endInsertRows();
    return index(at, 0, parent);
  }
  static MediaItem* rowOf(const QModelIndex& index) { return static_cast<MediaItem*>(index.internalPointer()); }

  // ---- IBrowserTreeModel ------------------------------------------------------------------------

  using IBrowserTreeModel::index;
  void insertChildItems(const QModelIndex& parent, const QList<MediaItem*>& items) override {
    MediaItem* const parentRow = _row(parent);
    for (MediaItem* item : items) {
      // Read again for every item, since each append moves the end of the list.
      const int at = parentRow->childCount();
      beginInsertRows(parent, at, at);
      const bool added = parentRow->appendChild(item);
      endInsertRows();
      EXPECT_TRUE(added) << "a row of an existing path was inserted again";
    }
  }
  void clearChildren(const QModelIndex& parent) override {
    MediaItem* const row = _row(parent);
    // An empty row must skip this block, as the last row announced would be -1. With three
    // children the range is 0 to 2, both ends included.
    if (row->childCount() > 0) {
      const int count = row->childCount();
      beginRemoveRows(parent, 0, count - 1);
      // Gather the pointers while the row still lists its children; they are deleted once
      // detached.
      QList<MediaItem*> gone;
      for (int at = 0; at < count; ++at)
        gone.append(row->child(at));
      row->removeChildren(0, count);
      qDeleteAll(gone);
      endRemoveRows();
    }
    // Reset even when there was nothing to remove.
    row->setFetched(false);
  }
  QModelIndex index(const QString& path) const override { return _find(QModelIndex(), path); }
  QModelIndex currentIndex() const override { return _current; }
  void setCurrentIndex(const QModelIndex& index) override { _current = index; }
  ISongTableModel* songTable() const override { return table; }

  // ---- QAbstractItemModel -----------------------------------------------------------------------

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override {
    MediaItem* const child = _row(parent)->child(row);
    return child && column == 0 ? createIndex(row, 0, child) : QModelIndex();
  }
  QModelIndex parent(const QModelIndex& index) const override {
    MediaItem* const up = index.isValid() ? rowOf(index)->parentItem() : nullptr;
    // Top rows have the hidden root as parent, which must be reported as an invalid index.
    return !up || up == _root ? QModelIndex() : createIndex(up->row(), 0, up);
  }
  int rowCount(const QModelIndex& parent = QModelIndex()) const override { return _row(parent)->childCount(); }
  int columnCount(const QModelIndex& = QModelIndex()) const override { return 1; }
  QVariant data(const QModelIndex& index, int role) const override {
    return index.isValid() && role == Qt::DisplayRole ? QVariant(rowOf(index)->name()) : QVariant();
  }
  bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override {
    MediaItem* const parentRow = _row(parent);
    // With three children, row 1 and count 2 pass (3 is not above 3), while row 2 and count 2 are
    // refused before anything changes.
    if (row < 0 || count < 1 || row + count > parentRow->childCount())
      return false;
    beginRemoveRows(parent, row, row + count - 1);
    QList<MediaItem*> gone;
    for (int at = row; at < row + count; ++at)
      gone.append(parentRow->child(at));
    parentRow->removeChildren(row, count);
    qDeleteAll(gone);
    endRemoveRows();
    return true;
  }

  // Set by the test and not owned: the destructor deletes only the root.
  ISongTableModel* table = nullptr;

private:
  MediaItem* _row(const QModelIndex& index) const { return index.isValid() ? rowOf(index) : _root; }
  // Searches depth first, a row before its children and those before its next sibling, so the
  // first match in that order wins. An unknown path gives an invalid index.
  QModelIndex _find(const QModelIndex& parent, const QString& path) const {
    for (int at = 0; at < rowCount(parent); ++at) {
      const QModelIndex child = index(at, 0, parent);
      if (rowOf(child)->path() == path)
        return child;
      const QModelIndex below = _find(child, path);
      if (below.isValid())
        return below;
    }
    return QModelIndex();
  }

  MediaItem* _root;
  // Persistent, so it follows its row when others are inserted or removed above it, and turns
  // invalid when its own row goes.
  QPersistentModelIndex _current;
};
