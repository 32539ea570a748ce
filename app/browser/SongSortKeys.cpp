#include "app/browser/SongSortKeys.h"

#include <QTime>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

bool isDigit(QChar c) {
  return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

int twoDigits(const QString& text, int at) {
  return (text.at(at).unicode() - '0') * 10 + (text.at(at + 1).unicode() - '0');
}

/// Whether text is "dd:dd" (fields 2) or "dd:dd:dd" (fields 3) in ASCII digits.
bool isPlainTime(const QString& text, int fields) {
  if (text.size() != fields * 3 - 1)
    return false;
  for (int i = 0; i < text.size(); ++i) {
    const bool colon = i % 3 == 2;
    if (colon ? text.at(i) != QLatin1Char(':') : !isDigit(text.at(i)))
      return false;
  }
  return true;
}

/// A length read as QTime reads it with "mm:ss", else with "hh:mm:ss". The plain forms of two
/// digits per field, almost every length, are read here without QTime's parser, which costs a
/// microsecond a row; any other text goes through QTime itself.
bool parseLength(const QString& text, double* milliseconds) {
  if (isPlainTime(text, 2)) {
    const int minutes = twoDigits(text, 0), seconds = twoDigits(text, 3);
    if (minutes > 59 || seconds > 59)
      return false;
    *milliseconds = (minutes * 60 + seconds) * 1000.0;
    return true;
  }
  if (isPlainTime(text, 3)) {
    const int hours = twoDigits(text, 0), minutes = twoDigits(text, 3), seconds = twoDigits(text, 6);
    if (hours > 23 || minutes > 59 || seconds > 59)
      return false;
    *milliseconds = ((hours * 60 + minutes) * 60 + seconds) * 1000.0;
    return true;
  }
  QTime time = QTime::fromString(text, QStringLiteral("mm:ss"));
  if (!time.isValid())
    time = QTime::fromString(text, QStringLiteral("hh:mm:ss"));
  if (!time.isValid())
    return false;
  *milliseconds = time.msecsSinceStartOfDay();
  return true;
}

/// The powers of ten that a double holds exactly.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

/// Reads the plain decimals "ddd" and "ddd.ddd" of at most 15 digits, almost every number a song
/// holds, without QString::toDouble's conversion, which costs more than the rest of a sort's
/// preparation: digits and power of ten are exact doubles, and their one division rounds as the
/// conversion does. False for any other text.
bool readPlainDecimal(const QString& text, double* value) {
  qint64 digits = 0;
  int count = 0;
  int point = -1;
  for (int i = 0; i < text.size(); ++i) {
    const ushort unit = text.at(i).unicode();
    if (unit == '.' && point < 0 && i > 0) {
      point = i;
      continue;
    }
    if (unit < '0' || unit > '9' || ++count > 15)
      return false;
    digits = digits * 10 + (unit - '0');
  }
  if (count == 0 || point == text.size() - 1)
    return false;
  const int decimals = point < 0 ? 0 : text.size() - 1 - point;
  *value = double(digits) / kPowersOfTen[decimals];
  return true;
}

/// Four UTF-16 units of text from at on, the first in the highest bits; missing units count as 0.
quint64 unitsAt(const QString& text, int at) {
  quint64 units = 0;
  for (int i = at; i < at + 4; ++i)
    units = units << 16 | (i < text.size() ? text.at(i).unicode() : 0);
  return units;
}

/// A text as a person reads it for an order: capitals as small letters, letters without their
/// accents ("Émile" by "emile"), compatibility forms as their plain ones. The texts of songs are
/// mostly ASCII without capitals past the first, which is found in one pass and shares the text.
QString readingKey(const QString& text) {
  bool plain = true, capitals = false;
  for (const QChar c : text) {
    const ushort unit = c.unicode();
    plain = plain && unit < 0x80;
    capitals = capitals || (unit >= 'A' && unit <= 'Z');
  }
  if (plain) {
    if (!capitals)
      return text;
    QString folded = text;
    for (QChar& c : folded)
      if (c.unicode() >= 'A' && c.unicode() <= 'Z')
        c = QChar(c.unicode() + ('a' - 'A'));
    return folded;
  }
  const QString decomposed = text.normalized(QString::NormalizationForm_KD);
  QString folded;
  folded.reserve(decomposed.size());
  for (const QChar c : decomposed)
    if (!c.isMark())
      folded.append(c);
  return folded.toCaseFolded();
}

constexpr quint32 kNoRank = 0xffffffff;

/// A row with a key whose unsigned order is the order wanted.
struct Ranked {
  quint64 key;
  int row;
  // The text's length, for texts.
  int length;
};

/// Stable sort by key: least significant byte first, skipping the bytes every key shares (the
/// high bytes of ASCII text, the exponent of numbers of one range). A comparison sort of 100,000
/// rows costs several times as much.
void radixSort(std::vector<Ranked>& entries) {
  if (entries.size() < 2)
    return;
  std::vector<std::array<size_t, 256>> counts(8);
  for (auto& count : counts)
    count.fill(0);
  for (const Ranked& entry : entries) {
    for (int byte = 0; byte < 8; ++byte)
      ++counts[size_t(byte)][(entry.key >> (byte * 8)) & 0xff];
  }
  std::vector<Ranked> sorted(entries.size());
  for (int byte = 0; byte < 8; ++byte) {
    const int shift = byte * 8;
    std::array<size_t, 256>& count = counts[size_t(byte)];
    if (count[(entries.front().key >> shift) & 0xff] == entries.size())
      continue;
    size_t start = 0;
    for (size_t& slot : count) {
      const size_t here = slot;
      slot = start;
      start += here;
    }
    for (const Ranked& entry : entries)
      sorted[count[(entry.key >> shift) & 0xff]++] = entry;
    entries.swap(sorted);
  }
}

/// A number's bits, turned so that their unsigned order is the order of the numbers; -0 as 0.
quint64 orderedBits(double value) {
  if (value == 0)
    value = 0;
  quint64 bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits >> 63 ? ~bits : bits | (quint64(1) << 63);
}

std::vector<int> rowsOf(const std::vector<Ranked>& entries) {
  std::vector<int> rows(entries.size());
  for (size_t i = 0; i < entries.size(); ++i)
    rows[i] = entries[i].row;
  return rows;
}

}  // namespace

SongSortKeys::Comparator SongSortKeys::comparatorOf(int column) {
  switch (column) {
    case MediaItem::TrackColumn:
    case MediaItem::BpmColumn:
    case MediaItem::BitrateColumn:
    case MediaItem::YearColumn:
      return NumberLessThan;
    case MediaItem::LengthColumn:
      return TimeLessThan;
    default:
      return TextLessThan;
  }
}

bool SongSortKeys::readNumber(const QString& text, double* value) {
  if (readPlainDecimal(text, value))
    return true;
  bool ok = false;
  *value = text.toDouble(&ok);
  return ok;
}

SongSortKeys::SongSortKeys(const HashedMediaList& rows, int column)
    : _column(column), _comparator(comparatorOf(column)), _rows(rows.list()) {
  // The rows lie scattered in memory. Copying a text counts a reference atomically, which stalls
  // until every earlier load is done, so the cells are found and their texts touched first in a
  // pass without such counts, where the loads of many rows overlap; the copies then find them
  // in the cache.
  std::vector<const QVariant*> cells(size_t(_rows.size()));
  for (int row = 0; row < _rows.size(); ++row) {
    const QVariant& cell = _rows.at(row)->cell(column);
    cells[size_t(row)] = &cell;
    if (cell.userType() == QMetaType::QString)
      __builtin_prefetch(static_cast<const QString*>(cell.constData())->constData());
  }
  _texts.resize(_rows.size() + 1);
  for (int row = 0; row < _rows.size(); ++row)
    _texts[row] = _keyOf(cells[size_t(row)]->toString());
}

SongSortKeys::SongSortKeys(const SongSortKeys& other, const QSet<const MediaItem*>& changed)
    : _column(other._column), _comparator(other._comparator), _rows(other._rows), _texts(other._texts) {
  for (int row = 0; row < _rows.size(); ++row) {
    if (changed.contains(_rows.at(row).data()))
      _texts[row] = _keyOf(_rows.at(row)->cell(_column).toString());
  }
}

QString SongSortKeys::_keyOf(const QString& cell) const {
  // A number or a time is read from the text as it stands.
  return _comparator == TextLessThan ? readingKey(cell) : cell;
}

MediaList SongSortKeys::sorted(const MediaList& list, Qt::SortOrder order) const {
  _prepare();
  const std::vector<int> keys = _keysOf(list);
  const std::vector<int> rows = _sortedRows(keys, order);
  MediaList sorted;
  sorted.reserve(list.size());
  std::vector<int> sortedKeys(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    sorted.append(list.at(rows[i]));
    sortedKeys[i] = keys[size_t(rows[i])];
  }
  const std::lock_guard<std::mutex> locker(_prepareLock);
  _sortedList = sorted;
  _sortedKeys = std::move(sortedKeys);
  return sorted;
}

std::vector<int> SongSortKeys::_sortedRows(const std::vector<int>& keys, Qt::SortOrder order) const {
  if (order != Qt::AscendingOrder && order != Qt::DescendingOrder) {
    std::vector<int> rows(keys.size());
    for (size_t row = 0; row < rows.size(); ++row)
      rows[row] = int(row);
    return rows;
  }
  const bool ascending = order == Qt::AscendingOrder;
  bool allRanked = !_ranks.empty();
  bool allValues = true;
  bool anyValue = false;
  for (const int key : keys) {
    allRanked = allRanked && _ranks[size_t(key)] != kNoRank;
    allValues = allValues && _hasValue[size_t(key)];
    anyValue = anyValue || _hasValue[size_t(key)];
  }
  if (allRanked)
    return _sortByRank(keys, ascending);
  // Two keys compare by value when both have one, else by text: where all or none have one, a
  // single rule orders every pair.
  if (allValues && !_anyNaN)
    return _sortByValue(keys, ascending);
  if (!anyValue)
    return _sortByText(keys, ascending);
  return _sortMixed(keys, ascending);
}

std::vector<int> SongSortKeys::_sortByRank(const std::vector<int>& keys, bool ascending) const {
  std::vector<Ranked> entries(keys.size());
  for (size_t row = 0; row < keys.size(); ++row) {
    const quint64 rank = _ranks[size_t(keys[row])];
    entries[row] = {ascending ? rank : ~rank, int(row), 0};
  }
  radixSort(entries);
  return rowsOf(entries);
}

std::vector<int> SongSortKeys::_sortByValue(const std::vector<int>& keys, bool ascending) const {
  std::vector<Ranked> entries(keys.size());
  for (size_t row = 0; row < keys.size(); ++row) {
    const quint64 bits = orderedBits(_values[size_t(keys[row])]);
    entries[row] = {ascending ? bits : ~bits, int(row), 0};
  }
  radixSort(entries);
  return rowsOf(entries);
}

std::vector<int> SongSortKeys::_sortByText(const std::vector<int>& keys, bool ascending) const {
  // Units every text begins with decide nothing: the rows are ranked by the four units behind
  // them, and only rows whose four units tie compare their whole texts.
  int common = keys.empty() ? 0 : _texts.at(keys.front()).size();
  for (size_t row = 1; row < keys.size() && common > 0; ++row) {
    const QString& first = _texts.at(keys.front());
    const QString& text = _texts.at(keys[row]);
    int same = 0;
    const int most = qMin(common, text.size());
    while (same < most && text.at(same) == first.at(same))
      ++same;
    common = same;
  }
  std::vector<Ranked> entries(keys.size());
  for (size_t row = 0; row < keys.size(); ++row) {
    const QString& text = _texts.at(keys[row]);
    const quint64 units = unitsAt(text, common);
    entries[row] = {ascending ? units : ~units, int(row), text.size()};
  }
  radixSort(entries);
  // Two texts that end within their equal units differ only in length, the shorter first.
  const int covered = common + 4;
  const auto less = [&](const Ranked& a, const Ranked& b) {
    if (a.length <= covered && b.length <= covered)
      return a.length < b.length;
    return _texts.at(keys[size_t(a.row)]) < _texts.at(keys[size_t(b.row)]);
  };
  const auto before = [&](const Ranked& a, const Ranked& b) { return ascending ? less(a, b) : less(b, a); };
  for (auto run = entries.begin(); run != entries.end();) {
    const auto end =
        std::find_if(run + 1, entries.end(), [&run](const Ranked& entry) { return entry.key != run->key; });
    if (end - run > 1 && !std::is_sorted(run, end, before))
      std::stable_sort(run, end, before);
    run = end;
  }
  return rowsOf(entries);
}

std::vector<int> SongSortKeys::_sortMixed(const std::vector<int>& keys, bool ascending) const {
  std::vector<int> rows(keys.size());
  for (size_t row = 0; row < rows.size(); ++row)
    rows[row] = int(row);
  std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
    const size_t keyA = size_t(keys[size_t(a)]), keyB = size_t(keys[size_t(b)]);
    if (_hasValue[keyA] && _hasValue[keyB])
      return ascending ? _values[keyA] < _values[keyB] : _values[keyA] > _values[keyB];
    return ascending ? _texts.at(int(keyA)) < _texts.at(int(keyB)) : _texts.at(int(keyB)) < _texts.at(int(keyA));
  });
  return rows;
}

std::vector<int> SongSortKeys::_keysOf(const MediaList& list) const {
  {
    // The list these keys sorted last, still shared with the sort's result: it did not change.
    const std::lock_guard<std::mutex> locker(_prepareLock);
    if (!list.isEmpty() && list.constData() == _sortedList.constData() && list.size() == _sortedList.size())
      return _sortedKeys;
  }
  std::vector<int> keys(size_t(list.size()));
  bool missed = false;
  for (int row = 0; row < list.size(); ++row) {
    const bool here = row < _rows.size() && _rows.at(row) == list.at(row);
    keys[size_t(row)] = here ? row : -1;
    missed = missed || !here;
  }
  if (!missed)
    return keys;
  {
    const std::lock_guard<std::mutex> locker(_prepareLock);
    if (!_positionsMade) {
      _positions.reserve(_rows.size());
      for (int i = 0; i < _rows.size(); ++i)
        _positions.insert(_rows.at(i).data(), i);
      _positionsMade = true;
    }
  }
  for (int row = 0; row < list.size(); ++row) {
    if (keys[size_t(row)] < 0)
      keys[size_t(row)] = _positions.value(list.at(row).data(), _rows.size());
  }
  return keys;
}

void SongSortKeys::_prepare() const {
  const std::lock_guard<std::mutex> locker(_prepareLock);
  if (_prepared)
    return;
  _prepared = true;
  _parse();
  _rank();
}

void SongSortKeys::_parse() const {
  _values.assign(size_t(_texts.size()), 0);
  _hasValue.assign(size_t(_texts.size()), 0);
  if (_comparator == TextLessThan)
    return;
  for (int key = 0; key < _texts.size(); ++key) {
    double value = 0;
    const bool read =
        _comparator == NumberLessThan ? readNumber(_texts.at(key), &value) : parseLength(_texts.at(key), &value);
    _values[size_t(key)] = value;
    _hasValue[size_t(key)] = read;
    _anyNaN = _anyNaN || (read && std::isnan(value));
  }
}

void SongSortKeys::_rank() const {
  // The rows read decide the rule. Among texts the empty key behind them ranks first, with the
  // empty texts; it is left out of their sort, where it would hide the units all texts begin with.
  const size_t rows = size_t(_rows.size());
  const size_t valued = size_t(std::count(_hasValue.begin(), _hasValue.begin() + long(rows), 1));
  const bool byValue = valued == rows && !_anyNaN;
  if (!byValue && valued > 0)
    return;
  std::vector<int> keys(rows);
  for (size_t key = 0; key < rows; ++key)
    keys[key] = int(key);
  const std::vector<int> order = byValue ? _sortByValue(keys, true) : _sortByText(keys, true);
  _ranks.assign(rows + 1, byValue ? kNoRank : 0);
  quint32 rank = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    const int key = order[i];
    if (i > 0) {
      const int before = order[i - 1];
      const bool same = byValue ? _values[size_t(key)] == _values[size_t(before)] : _texts.at(key) == _texts.at(before);
      rank += same ? 0 : 1;
    } else if (!byValue && !_texts.at(key).isEmpty()) {
      rank = 1;
    }
    _ranks[size_t(key)] = rank;
  }
}
