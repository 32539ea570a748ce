#include "app/browser/FoldedSongTexts.h"

#include "app/library/SongsTable.h"

static_assert(SongsTable::TextFieldCount == 15, "the text fields and the file name are sixteen slots");

int FoldedSongTexts::slotOf(int field) {
  if (field >= 0 && field < SongsTable::TextFieldCount)
    return field;
  return field == SongsTable::Path ? SongsTable::TextFieldCount : -1;
}

FoldedSongTexts::FoldedSongTexts(int rows) : _rowCount(rows), _parts(size_t((rows + kPartRows - 1) / kPartRows)) {}

void FoldedSongTexts::fold(const MediaList& rows, int part) {
  // Room for rows of common length, so that the units are seldom moved.
  constexpr size_t kUnitsPerRow = 128;
  const ushort* lower = lowerUnits();
  Part& folded = _parts[size_t(part)];
  const int first = part * kPartRows;
  const int end = qMin(_rowCount, first + kPartRows);
  folded.units.reserve(size_t(end - first) * kUnitsPerRow);
  folded.starts.reserve(size_t(end - first) * kSlots + 1);
  folded.states.reserve(size_t(end - first));
  const auto append = [&](QStringView text) {
    const size_t at = folded.units.size();
    folded.units.resize(at + size_t(text.size()) + 1);
    char16_t* out = folded.units.data() + at;
    for (const QChar unit : text)
      *out++ = char16_t(lower[unit.unicode()]);
    *out = u' ';
  };
  for (int row = first; row < end; ++row) {
    const SongPtr& song = rows.at(row)->song();
    folded.states.push_back(!song ? NoSong : song->metainfoState() == Song::NothingRead ? NothingRead : Read);
    for (int slot = 0; slot < kSlots; ++slot) {
      folded.starts.push_back(quint32(folded.units.size()));
      if (!song)
        append(QStringView());
      else if (slot < SongsTable::TextFieldCount)
        append(*SongsTable::songText(*song, slot));
      else
        append(SongsTable::fileNameOf(*song));
    }
  }
  folded.starts.push_back(quint32(folded.units.size()));
}

FoldedSongTexts::RowState FoldedSongTexts::state(int row) const {
  return _parts[size_t(row / kPartRows)].states[size_t(row % kPartRows)];
}

QStringView FoldedSongTexts::span(int row, int first, int last) const {
  const Part& part = _parts[size_t(row / kPartRows)];
  const size_t at = size_t(row % kPartRows) * kSlots;
  const quint32 start = part.starts[at + size_t(first)];
  // Without the space behind the last field.
  return QStringView(part.units.data() + start, qsizetype(part.starts[at + size_t(last) + 1] - 1 - start));
}

const ushort* FoldedSongTexts::lowerUnits() {
  static const std::vector<ushort> table = [] {
    std::vector<ushort> lowered(0x10000);
    for (uint unit = 0; unit < 0x10000; ++unit)
      lowered[unit] = QChar(ushort(unit)).toLower().unicode();
    return lowered;
  }();
  return table.data();
}
