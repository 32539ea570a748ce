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
// Threads: made on the GUI thread from the rows; then used by one job thread only.

#include <QHash>
#include <QString>
#include <QVector>
#include <QtGlobal>

class HashedMediaList;
class MediaItem;

class SongSortKeys {
public:
  enum Comparator { NumberLessThan, TimeLessThan, TextLessThan };

  /// The key of one row.
  struct Key {
    QString text;
    /// The number or the time in milliseconds, when the column's rule read one.
    double value = 0;
    bool hasValue = false;
  };

  /// The comparator of a song list column.
  static Comparator comparatorOf(int column);
  /// Whether a sorts before b; false for an order other than ascending and descending.
  static bool lessThan(const Key& a, const Key& b, Qt::SortOrder order);

  /// Reads column of every row of rows. GUI thread.
  SongSortKeys(const HashedMediaList& rows, int column);

  /// The key of item, which the rows held at position (a hint: rows found there are looked up
  /// without the index); an empty text for an item the rows did not hold. Parses the keys and
  /// builds the index on first use.
  const Key& keyOf(const MediaItem* item, int position);
  /// Lets the keys go, on the job's thread rather than on the GUI thread that deletes the job.
  void release();

private:
  void _parse();

  Comparator _comparator;
  QVector<const MediaItem*> _items;
  QVector<Key> _keys;
  bool _parsed = false;
  // Item to position in _items, made when a lookup misses its hint.
  QHash<const MediaItem*, int> _positions;
  Key _none;
};
