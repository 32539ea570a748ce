/*
 * Builds the lower-cased copies of song texts that a search scans, and keeps them in parts that
 * several lists can share. Texts are either folded straight from songs by ofSongs, or laid out
 * empty by unfolded and filled part by part through fold. When rows change, unfoldRowsOf empties
 * the parts concerned, and fold must fill them again before they are read. Whatever adds a part
 * must also add its end to _starts, which holds one entry more than _parts and ends with the row
 * count.
 */
#include "app/browser/FoldedSongTexts.h"

#include "app/library/SongsTable.h"

#include <shared_mutex>

// kSlots is a plain 16 in the header, so a text field added to SongsTable needs that number
// changed with it.
static_assert(SongsTable::TextFieldCount == 15, "the text fields and the file name are sixteen slots");

namespace {

/// The text of a searchable slot of song, without a copy.
QStringView slotText(const Song& song, int slot) {
  // The view points at the song's own text, so it must be used while the lock on the songs' fields
  // is held.
  return slot < SongsTable::TextFieldCount ? QStringView(*SongsTable::songText(song, slot))
                                           : SongsTable::fileNameOf(song);
}

}  // namespace

int FoldedSongTexts::slotOf(int field) {
  if (field >= 0 && field < SongsTable::TextFieldCount)
    return field;
  return field == SongsTable::Path ? SongsTable::TextFieldCount : -1;
}

// Works in two passes: the first counts the units, the second writes them through a bare pointer.
// Both must see the same texts, which is why the caller holds the lock throughout; a text grown in
// between would be written past the end of _units.
template <class SongAt>
FoldedSongTexts::Part::Part(int count, SongAt songAt) {
  // Sized exactly first, so that a list's texts hold no slack: they stay as long as the list.
  size_t units = 0;
  for (int row = 0; row < count; ++row) {
    if (const Song* song = songAt(row)) {
      for (int slot = 0; slot < kSlots; ++slot)
        units += size_t(slotText(*song, slot).size());
    }
  }
  // Each slot adds one space, even in a row without a song: two rows with 10 units of text take 10
  // + 2 * 16 = 42.
  _units.resize(units + size_t(count) * kSlots);
  _starts.reserve(size_t(count) * kSlots + 1);
  _states.reserve(size_t(count));
  // Lower-casing replaces one unit by one unit, so the lengths counted above still hold.
  const ushort* lower = lowerUnits();
  char16_t* out = _units.data();
  for (int row = 0; row < count; ++row) {
    const Song* song = songAt(row);
    _states.push_back(!song ? NoSong : song->metainfoState() == Song::NothingRead ? NothingRead : Read);
    for (int slot = 0; slot < kSlots; ++slot) {
      _starts.push_back(quint32(out - _units.data()));
      if (song) {
        for (const QChar unit : slotText(*song, slot))
          *out++ = char16_t(lower[unit.unicode()]);
      }
      *out++ = u' ';
    }
  }
  // This closing entry lets span find the end of the very last field as it does for the others.
  _starts.push_back(quint32(out - _units.data()));
}

// For row 1 and slots 0 to 15, the span runs from _starts[16] up to one unit before _starts[32].
QStringView FoldedSongTexts::Part::span(int row, int first, int last) const {
  const size_t at = size_t(row) * kSlots;
  const quint32 start = _starts[at + size_t(first)];
  // Without the space behind the last field.
  return QStringView(_units.data() + start, qsizetype(_starts[at + size_t(last) + 1] - 1 - start));
}

FoldedSongTexts FoldedSongTexts::unfolded(int rows) {
  FoldedSongTexts texts;
  // For 5000 rows this makes three null parts, and _starts becomes 0, 2048, 4096, 5000.
  for (int start = 0; start < rows; start += kPartRows) {
    texts._parts.emplace_back();
    texts._starts.push_back(qMin(rows, start + kPartRows));
  }
  return texts;
}

FoldedSongTexts FoldedSongTexts::ofSongs(const QVector<SongPtr>& songs) {
  FoldedSongTexts texts;
  for (int start = 0; start < songs.size(); start += kPartRows) {
    const int count = qMin(kPartRows, songs.size() - start);
    // A part at a time: a writer waits for one part at most.
    const std::shared_lock reading(Song::sharedFieldsLock());
    texts._parts.push_back(std::make_shared<const Part>(count, [&](int row) { return songs.at(start + row).data(); }));
    texts._starts.push_back(start + count);
  }
  return texts;
}

// Writes only its own element of _parts and resizes nothing, so threads folding different parts do
// not collide.
void FoldedSongTexts::fold(const MediaList& rows, int part) {
  const int start = partStart(part);
  _parts[size_t(part)] = std::make_shared<const Part>(_starts[size_t(part) + 1] - start,
                                                      [&](int row) { return rows.at(start + row)->song().data(); });
}

void FoldedSongTexts::append(const FoldedSongTexts& other) {
  const int rows = rowCount();
  _parts.insert(_parts.end(), other._parts.begin(), other._parts.end());
  // The other list's leading 0 is skipped, as the row count here already marks that place.
  // Appending 100 rows to 3000 adds 3100, so a short part may lie in the middle.
  for (size_t part = 1; part < other._starts.size(); ++part)
    _starts.push_back(rows + other._starts[part]);
}

bool FoldedSongTexts::unfoldRowsOf(const MediaList& rows, const QSet<const MediaItem*>& items) {
  bool dropped = false;
  for (size_t part = 0; part < _parts.size(); ++part) {
    for (int row = _starts[part]; row < _starts[part + 1]; ++row) {
      if (items.contains(rows.at(row).data())) {
        // Only this object's hold on the part is released; other lists sharing it keep their
        // texts. One hit is enough to drop the part.
        _parts[part].reset();
        dropped = true;
        break;
      }
    }
  }
  return dropped;
}

const ushort* FoldedSongTexts::lowerUnits() {
  // The table is filled once, on the first call; the language makes other threads wait until it is
  // complete.
  static const std::vector<ushort> table = [] {
    std::vector<ushort> lowered(0x10000);
    for (uint unit = 0; unit < 0x10000; ++unit)
      lowered[unit] = QChar(ushort(unit)).toLower().unicode();
    return lowered;
  }();
  return table.data();
}
