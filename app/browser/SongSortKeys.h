#pragma once
// What the song list is sorted by: the text of one column of every row, read once when the sort is
// asked for, with the number or the time it stands for parsed once per row. A sort job compares
// these keys only, never the rows, so a cell edited while the job runs cannot race with it.
//
// Each column has one of three rules: numbers (TRACK #, BPM, BITRATE, YEAR: both texts read as
// numbers compare as numbers), times (LENGTH: "mm:ss" or "hh:mm:ss"; both read compare as times),
// text (every other column). Anything else compares as text: UTF-16 code units, case-sensitive,
// capitals before small letters.
//
// The keys lie in flat arrays, and a sort ranks small entries (a number, or the first units of a
// text, with the row) instead of rows, looking at whole texts only where those entries tie.
//
// Threads: made on the GUI thread from the rows; then used by one job thread only.

#include <QHash>
#include <QString>
#include <QVector>
#include <QtGlobal>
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

  /// The rows of list in the order of their keys, as positions in list; rows with equal keys keep
  /// their order. Rows the keys were not read from sort as an empty text. Any order other than
  /// ascending and descending leaves the rows as they are. Parses the keys on first use.
  std::vector<int> sortedPositions(const MediaList& list, Qt::SortOrder order);
  /// Lets the keys go, on the job's thread rather than on the GUI thread that deletes the job.
  void release();

private:
  void _parse();
  /// The key of item, which the rows held at position (a hint: rows found there are looked up
  /// without the index); the empty key behind the rows' keys for an item they did not hold.
  int _keyOf(const MediaItem* item, int position);
  std::vector<int> _sortByValue(const std::vector<int>& keys, bool ascending) const;
  std::vector<int> _sortByText(const std::vector<int>& keys, bool ascending) const;
  std::vector<int> _sortMixed(const std::vector<int>& keys, bool ascending) const;

  Comparator _comparator;
  QVector<const MediaItem*> _items;
  // One entry per row of the rows read, and one more: the empty key.
  QVector<QString> _texts;
  std::vector<double> _values;
  // 1 where the text read as a number or a time.
  std::vector<char> _hasValue;
  bool _parsed = false;
  // A text read as NaN, which no order ranks: such keys go through the comparisons.
  bool _anyNaN = false;
  // Item to position in _items, made when a lookup misses its hint.
  QHash<const MediaItem*, int> _positions;
};
