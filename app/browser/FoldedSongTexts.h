#pragma once
// The searched texts of the song list's rows, each UTF-16 unit lower-cased as the search compares
// it, laid out flat: the sixteen searchable fields of each row (text fields 0..14 and the file
// name) back to back, each followed by a space, in parts of a fixed number of rows. A search word
// never holds a space, so a word found in the span of several fields lies inside one of them: a
// search of all fields scans a row in one go. A filter job folds them from its copy of
// the rows while it tests them, and the model keeps them until the rows or the cells of any row
// change, so that the searches that follow (one per key typed) scan flat memory instead of every
// row's song and its strings.
//
// Threads: made empty on one thread; each part is then folded by one thread, several parts at
// once; once every part is folded, never changed, and read by any number of threads.

#include "app/browser/HashedMediaList.h"

#include <QStringView>
#include <vector>

class FoldedSongTexts {
public:
  /// Rows per part: a part is folded and tested by one thread.
  static constexpr int kPartRows = 2048;

  /// Room for rows rows, nothing folded yet.
  explicit FoldedSongTexts(int rows);

  int rowCount() const { return _rowCount; }
  int partCount() const { return int(_parts.size()); }
  /// Folds the rows of part from rows, the list the texts stand for.
  void fold(const MediaList& rows, int part);

  enum RowState : char { NoSong, NothingRead, Read };
  /// Whether the row has a song, and whether its metadata was read.
  RowState state(int row) const;
  /// The slot of a searchable field (a SongsTable text field 0..14, or 16 for the file name):
  /// 0..15 in field order; -1 for any other number.
  static int slotOf(int field);
  static constexpr int kSlots = 16;
  /// The row's fields of the slots first to last, folded, with a space behind each but the last.
  QStringView span(int row, int first, int last) const;

  /// Each UTF-16 unit lower-cased as QChar::toLower does it, which is how a case-insensitive QRegExp
  /// compares: one load per unit instead of a look-up through the character tables.
  static const ushort* lowerUnits();

private:
  struct Part {
    std::vector<char16_t> units;
    // Where each field of each row starts in units, and one more: its end.
    std::vector<quint32> starts;
    std::vector<RowState> states;
  };
  int _rowCount;
  std::vector<Part> _parts;
};
