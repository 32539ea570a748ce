#pragma once
// The three tasks of the browser tree on the worker pool: reading the subfolders of a row that is
// expanded for the first time, checking whether an expanded row's subfolders changed, and deleting
// the selected folders from a root that stores folders (the song database). Each reads or edits
// its provider's clone on a pool thread and changes the tree (and, for a removal, the song list)
// back on the GUI thread. The tree's rows are MediaItem objects behind the indexes.
//
// Threads: as DataProviderWorker; the model and the rows are touched on the GUI thread only.

#include "app/library/DataProviderWorker.h"
#include "app/library/Folder.h"

#include <QPersistentModelIndex>
#include <QVector>

class IBrowserTreeModel;
class QItemSelectionModel;

/// Lists the subfolders of a row not read yet, and adds them as its child rows.
class FeatchMoreWorker : public DataProviderWorker {
  Q_OBJECT
public:
  /// Valid (named by the row's path) only for a row whose subfolders were not read yet.
  FeatchMoreWorker(Property* busy, const QModelIndex& index, IBrowserTreeModel* model);

  /// Marks the row as read and being read.
  void accepted() override;

protected:
  void proc() override;
  void applyResult() override;

private:
  IBrowserTreeModel* const _model;
  const QPersistentModelIndex _index;
  FolderPtr _folder;
  QVector<FolderPtr> _children;  // the pool thread's until the queued onFinished
};

/// Reads the subfolders of an expanded row again and drops its child rows when they changed, so
/// they are read anew.
class CheckFolderWorker : public DataProviderWorker {
  Q_OBJECT
public:
  /// Valid (named by the row's path) only for a row read and not being read.
  CheckFolderWorker(Property* busy, const QModelIndex& index, IBrowserTreeModel* model);

protected:
  void proc() override;
  void applyResult() override;

private:
  QVector<FolderPtr> _children;  // the pool thread's until the queued onFinished
  IBrowserTreeModel* const _model;
  const QPersistentModelIndex _index;
  FolderPtr _folder;
};

/// Deletes the selected folders of the current row's root from its store; when the folder the song
/// list shows goes, its parent becomes current and the list shows the parent.
class RemoveFolderWorker : public DataProviderWorker {
  Q_OBJECT
public:
  /// Valid (named "Remove folders N", N counting the removals of the program's run from 1) only
  /// with a current row. Takes the selected rows' folders of the current row's root; rows without a
  /// folder, and rows of other roots (with a warning), are left out.
  RemoveFolderWorker(IBrowserTreeModel* model, QItemSelectionModel* selection, Property* busy);

protected:
  void proc() override;
  void applyResult() override;

private:
  IBrowserTreeModel* const _model;
  QVector<FolderPtr> _folders;
  QVector<FolderPtr> _removed;  // the pool thread's until the queued onFinished
};
