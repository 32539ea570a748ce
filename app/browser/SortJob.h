#pragma once
// One sort of the song list, run on the model's sort pool: it sorts its copies of the model's two
// row lists by the column's keys as they stood when the sort was asked for, and reports back with
// the model's change stamp of that moment, so that the model takes the result only when its lists
// did not change since. The pool does not delete the job; the model does, once it has handled the
// report.
//
// Threads: made on the GUI thread, run once on a pool thread, which alone touches the copies until
// done() is emitted; after that only the GUI thread reads them.

#include "app/browser/HashedMediaList.h"
#include "app/browser/SongSortKeys.h"
#include "platform/threads/HandOver.h"

#include <QObject>
#include <QRunnable>
#include <QSharedPointer>

class SortJob : public QObject, public QRunnable {
  Q_OBJECT
public:
  /// Takes the copies and the keys of the column to sort by (GUI thread).
  SortJob(const HashedMediaList& mediaList, const HashedMediaList& filteredMediaList,
          QSharedPointer<const SongSortKeys> keys, quint64 stamp, Qt::SortOrder order, QObject* parent);
  ~SortJob() override;

  void run() override;

  const HashedMediaList& mediaList() const { return _mediaList; }
  const HashedMediaList& filteredMediaList() const { return _filteredMediaList; }
  quint64 stamp() const { return _stamp; }

  /// Orders a job's making before its run on the pool thread, and its run before what the GUI
  /// thread does with it after done() (reading the copies, deleting the job), for the thread
  /// sanitizer, which sees neither the pool's own locks nor those of the queued report. One for all
  /// jobs: each side takes it before it reads anything of the job's.
  static inline Velk::HandOver::Token handOver;

signals:
  /// The copies are sorted.
  void done(SortJob* job);

private:
  HashedMediaList _mediaList;
  HashedMediaList _filteredMediaList;
  // The lists as the GUI thread handed them over, kept until the job is deleted there: their arrays
  // stay shared with the GUI thread's lists meanwhile, so that this job's thread never lets go of
  // an array it read while the GUI thread may change it in place. Qt's copy-on-write tells an
  // array unshared without ordering the reads of the thread that let go of it.
  const HashedMediaList _handedRows;
  const HashedMediaList _handedFilteredRows;
  const quint64 _stamp;
  const Qt::SortOrder _order;
  const QSharedPointer<const SongSortKeys> _keys;
};
