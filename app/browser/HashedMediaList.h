#pragma once
// The rows of the song list: song rows in order, with an index from each row's song location to its
// row number, so that a song reported by a background job finds its row without a scan. The index
// is made on the first lookup after the rows were read, replaced or sorted, not at each of those:
// a list of 100,000 rows is read, sorted and filtered many times for each lookup. A value
// type with implicit sharing: the sort and filter jobs work on copies, which share the rows' array
// until one side changes. The MediaItems themselves are shared by every copy for good.
//
// Threads: one list (and each copy) is used by one thread at a time; copies may be made on one
// thread and used on another, as the shared arrays and the item pointers count atomically.

#include "app/library/MediaItem.h"

#include <QHash>
#include <QMetaType>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QVector>

class SongSortKeys;

using MediaItemPtr = QSharedPointer<MediaItem>;
/// The plain row list, without index: a vector, as a list would allocate each row's pointer apart.
using MediaList = QVector<MediaItemPtr>;

class HashedMediaList {
public:
  HashedMediaList() = default;
  /// Shares rows and index; a copy starts with its index not suspended.
  HashedMediaList(const HashedMediaList& other);
  /// Takes rows, index and suspended flag of other.
  HashedMediaList& operator=(const HashedMediaList& other) = default;

  int size() const { return _list.size(); }
  bool isEmpty() const { return _list.isEmpty(); }
  const MediaItemPtr& at(int row) const { return _list.at(row); }
  const MediaList& list() const { return _list; }

  /// The row of the song at location (exact, letter case included); -1 when absent.
  int indexOf(const QString& location) const;
  /// The row of that location; null when absent.
  MediaItemPtr itemByLocation(const QString& location) const;
  /// The row of that item (compared by address); -1 when absent.
  int indexOfItem(const MediaItem* item) const;

  // ---- Changes ----------------------------------------------------------------------------------

  /// Appends and, unless suspended, indexes the new last row.
  void append(const MediaItemPtr& element);
  /// Inserts at row and indexes that row only: the rows behind keep their old entries, so a caller
  /// that inserts before the end suspends the index and resumes it afterwards.
  void insert(int row, const MediaItemPtr& element);
  /// Removes up to count rows from row on (as far as they exist), dropping each one's location key,
  /// and unless suspended re-indexes the rows behind. Nothing when row is not a row.
  void removeAt(int row, int count = 1);
  /// Removes every row that points at item.
  void removeItem(const MediaItem* item);
  /// Moves one row and re-indexes the rows between the two places.
  void move(int from, int to);
  /// Replaces the row's element and indexes it.
  void replaceAt(int row, const MediaItemPtr& element);
  /// Moves the row indexed under oldLocation to its song's present location.
  void rekey(const QString& oldLocation);
  /// Takes the elements; unless suspended rebuilds the index.
  void assignList(const MediaList& list);
  void clear();
  /// Stable sort by the keys taken for the rows (see SongSortKeys); then, unless suspended, the
  /// index is rebuilt. Rows the keys do not know sort as an empty text.
  void sort(const SongSortKeys& keys, Qt::SortOrder order);

  // ---- Bulk removals without a lookup between them ----------------------------------------------

  /// The rows of the locations, in their order (-1 for one not listed, the row indexed last for one
  /// listed twice): from the index when it is made, else from one pass over the rows, which costs
  /// less than making it.
  QVector<int> rowsOf(const QVector<QString>& locations) const;
  /// Removes up to count rows from row on (as far as they exist); unless suspended the index is then
  /// made again from the rows left on the next lookup, not re-indexed at once.
  void takeRows(int row, int count);
  /// Removes, in one pass, every row that points at one of items; unless suspended the index is then
  /// made again from the rows left on the next lookup.
  void removeItems(const QSet<const MediaItem*>& items);

  // ---- Bulk changes -----------------------------------------------------------------------------

  /// While suspended, changes leave the index alone.
  void suspendIndex();
  /// Clears suspended and rebuilds the index from every row in order.
  void resumeIndex();
  bool indexSuspended() const { return _suspended; }

private:
  void _indexRow(int row) const;
  void _indexRows(int first, int last) const;
  /// Marks the index as the rebuild of the rows, made when it is next needed.
  void _rebuildIndex();
  /// Makes the index of a list marked by _rebuildIndex.
  void _ensureIndex() const;

  MediaList _list;
  // Location to row. Where two rows share a location, the key points at the one indexed last.
  // While _indexStale, _index is empty and stands for the rebuild of the rows as they are: appends
  // keep that true, every other change makes the index first. Lookups make it (const), which the
  // one-thread-at-a-time rule above allows; copies share it.
  mutable QHash<QString, int> _index;
  mutable bool _indexStale = true;
  bool _suspended = false;
};

Q_DECLARE_METATYPE(MediaList)
Q_DECLARE_METATYPE(HashedMediaList)
