#pragma once
// What the song list is sorted by: the text of one column of every row, read once when the sort is
// asked for, with the number or the time it stands for parsed once per row. A sort job compares
// these keys only, never the rows, so a cell edited while the job runs cannot race with it.
//
// Each column has one of three rules: numbers (TRACK #, BPM, BITRATE, YEAR: both texts read as
// numbers compare as numbers), times (LENGTH: "mm:ss" or "hh:mm:ss"; both read compare as times),
// text (every other column). Anything else compares as text: UTF-16 code units. The text columns
// compare their texts as a person reads them: capitals as small letters and letters without their
// accents ("beta", "Émile", "Zed"); texts alike so keep their order.
//
// The keys lie in flat arrays, and a sort ranks small entries (a number, or the first units of a
// text, with the row) instead of rows, looking at whole texts only where those entries tie.
//
// The model keeps the keys of a column for its later sorts: they stand for the rows they were read
// from (which they keep alive, so no other row can take an address they know) until a row is added;
// a row whose cells change is read again into a new set of keys (refreshed). Once the keys of a
// column read as one rule for every row (all numbers or times, or all texts), each key is given its
// rank among them once, and a sort ranks rows by that number alone.
//
// Threads: made and refreshed on the GUI thread from the rows; then never changed, and used by any
// number of job threads at once (what they prepare on first use is made under a lock).

#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>
#include <QtGlobal>
#include <mutex>
#include <vector>

#include "app/browser/HashedMediaList.h"

class SongSortKeys {
public:
  enum Comparator { NumberLessThan, TimeLessThan, TextLessThan };

  /// The comparator of a song list column.
  static Comparator comparatorOf(int column);
  /// What text reads as with QString::toDouble; false when it reads as no number.
  static bool readNumber(const QString& text, double* value);

  /// Reads column of every row of rows. GUI thread.
  SongSortKeys(const HashedMediaList& rows, int column);
  /// The keys of other, with the rows of changed read again. GUI thread.
  SongSortKeys(const SongSortKeys& other, const QSet<const MediaItem*>& changed);

  int column() const { return _column; }

  /// The rows of list in the order of their keys; rows with equal keys keep their order. Rows the
  /// keys were not read from sort as an empty text. Any order other than ascending and descending
  /// leaves the rows as they are. Parses and ranks the keys on first use.
  MediaList sorted(const MediaList& list, Qt::SortOrder order) const;

private:
  /// The key read from a cell's text: for the text rule, the text as a person reads it.
  QString _keyOf(const QString& cell) const;
  /// Parses and ranks the keys, once.
  void _prepare() const;
  void _parse() const;
  void _rank() const;
  /// The key of every row of list: the row's position in the rows read where list holds it there,
  /// else looked up; the empty key behind the rows' keys for an item they did not hold.
  std::vector<int> _keysOf(const MediaList& list) const;
  /// The positions in the rows sorted, given the key of each row.
  std::vector<int> _sortedRows(const std::vector<int>& keys, Qt::SortOrder order) const;
  std::vector<int> _sortByRank(const std::vector<int>& keys, bool ascending) const;
  std::vector<int> _sortByValue(const std::vector<int>& keys, bool ascending) const;
  std::vector<int> _sortByText(const std::vector<int>& keys, bool ascending) const;
  std::vector<int> _sortMixed(const std::vector<int>& keys, bool ascending) const;

  int _column;
  Comparator _comparator;
  // The rows read, held so that their items stay alive as long as the keys.
  MediaList _rows;
  // One entry per row of the rows read, and one more: the empty key.
  QVector<QString> _texts;

  // Made on first use, under _prepareLock (a standard lock, which the thread sanitizer sees, as the
  // job threads that share the keys meet only there); unchanged after.
  mutable std::mutex _prepareLock;
  mutable bool _prepared = false;
  mutable std::vector<double> _values;
  // 1 where the text read as a number or a time.
  mutable std::vector<char> _hasValue;
  // A text read as NaN, which no order ranks: such keys go through the comparisons.
  mutable bool _anyNaN = false;
  // The order of each key among all of them (equal keys share one), where one rule orders them
  // all; kNoRank for a key outside that rule (the empty key among numbers), empty where no rule
  // orders them all.
  mutable std::vector<quint32> _ranks;
  // The result of the latest sort and the key of each of its rows: a sort of that result again
  // (the model's rows after it took the result) needs no lookups. Holding the result keeps it
  // from being changed in place, so a list sharing its array holds the same rows.
  mutable MediaList _sortedList;
  mutable std::vector<int> _sortedKeys;
  // Item to position in _rows, made when a lookup misses its position.
  mutable bool _positionsMade = false;
  mutable QHash<const MediaItem*, int> _positions;
};
