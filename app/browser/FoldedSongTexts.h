#pragma once
// The searched texts of the song list's rows, each UTF-16 unit lower-cased as the search compares
// it, laid out flat: the sixteen searchable fields of each row (text fields 0..14 and the file
// name) back to back, each followed by a space, in parts of at most kPartRows rows. A search word
// never holds a space, so a word found in the span of several fields lies inside one of them: a
// search of all fields scans a row in one go.
//
// The reader folds each batch of songs it reads while their strings are fresh in its cache, and
// the model appends the batch's parts to the texts of the rows before it, so that even the first
// search of a list scans flat memory instead of every row's song and its strings. A row whose
// cells change later has its part folded again by the next filter job; a list reordered or
// trimmed is folded afresh by it.
//
// Threads: a part never changes once folded and is shared by every FoldedSongTexts that holds it.
// A FoldedSongTexts is made on one thread; its missing parts are then folded by one thread each,
// several parts at once; after that it is read by any number of threads.

#include "app/browser/HashedMediaList.h"

#include <QSet>
#include <QStringView>
#include <memory>
#include <vector>

class FoldedSongTexts {
public:
  /// The most rows of a part: a part is folded and tested by one thread.
  static constexpr int kPartRows = 2048;

  enum RowState : char { NoSong, NothingRead, Read };
  /// The slot of a searchable field (a SongsTable text field 0..14, or 16 for the file name):
  /// 0..15 in field order; -1 for any other number.
  static int slotOf(int field);
  static constexpr int kSlots = 16;

  /// The folded texts of consecutive rows.
  class Part {
  public:
    /// Folds count rows, songAt(row) giving the song of each (null for none). The caller holds
    /// the read side of Song::sharedFieldsLock().
    template <class SongAt>
    Part(int count, SongAt songAt);

    int rowCount() const { return int(_states.size()); }
    /// Whether the row has a song, and whether its metadata was read.
    RowState state(int row) const { return _states[size_t(row)]; }
    /// The row's fields of the slots first to last, folded, with a space behind each but the last.
    QStringView span(int row, int first, int last) const;

  private:
    std::vector<char16_t> _units;
    // Where each field of each row starts in units, and one more: its end.
    std::vector<quint32> _starts;
    std::vector<RowState> _states;
  };

  /// No rows.
  FoldedSongTexts() = default;
  /// Room for rows rows in parts of kPartRows, none folded yet.
  static FoldedSongTexts unfolded(int rows);
  /// The texts of songs, folded now a part at a time under the read side of
  /// Song::sharedFieldsLock().
  static FoldedSongTexts ofSongs(const QVector<SongPtr>& songs);

  int rowCount() const { return _starts.back(); }
  int partCount() const { return int(_parts.size()); }
  /// The first row of part.
  int partStart(int part) const { return _starts[size_t(part)]; }
  /// The part; null while it is still to be folded.
  const Part* part(int part) const { return _parts[size_t(part)].get(); }

  /// Folds part from rows, the list the texts stand for. The caller holds the read side of
  /// Song::sharedFieldsLock().
  void fold(const MediaList& rows, int part);
  /// Appends the rows of other behind these, sharing its parts.
  void append(const FoldedSongTexts& other);
  /// Drops the parts that hold the row of one of items in rows, the list the texts stand for, to
  /// be folded again; whether any part went.
  bool unfoldRowsOf(const MediaList& rows, const QSet<const MediaItem*>& items);

  /// Each UTF-16 unit lower-cased as QChar::toLower does it, which is how a case-insensitive QRegExp
  /// compares: one load per unit instead of a look-up through the character tables.
  static const ushort* lowerUnits();

private:
  std::vector<std::shared_ptr<const Part>> _parts;
  // The first row of each part, and one more: the row count.
  std::vector<int> _starts{0};
};
