#pragma once
// What the browser's tree of roots and folders offers the workers that read and change it from
// the worker pool: rows added under a folder, a folder's rows dropped so that they are read again,
// the row of a browser path, and the current row (the folder whose songs the song list shows),
// with the song list that shows it. Rows are MediaItem objects behind the indexes' internal
// pointers; the plain model operations (parent, removeRow) are those of QAbstractItemModel.
//
// Threads: GUI thread only; the workers call it from their applyResult.

#include <QAbstractItemModel>
#include <QList>
#include <QModelIndex>
#include <QString>

class ISongTableModel;
class MediaItem;

class IBrowserTreeModel : public QAbstractItemModel {
public:
  explicit IBrowserTreeModel(QObject* parent = nullptr);
  ~IBrowserTreeModel() override;

  using QAbstractItemModel::index;

  /// Appends items as child rows of parent, taking them over.
  virtual void insertChildItems(const QModelIndex& parent, const QList<MediaItem*>& items) = 0;
  /// Removes all child rows of index and clears its fetched flag, so they are read again.
  virtual void clearChildren(const QModelIndex& index) = 0;
  /// The row whose path is path (exactly, letter case included); invalid when there is none.
  virtual QModelIndex index(const QString& path) const = 0;
  /// The folder row whose songs the song list shows; invalid when none.
  virtual QModelIndex currentIndex() const = 0;
  virtual void setCurrentIndex(const QModelIndex& index) = 0;
  /// The song list beside the tree; null while there is none.
  virtual ISongTableModel* songTable() const = 0;
};
