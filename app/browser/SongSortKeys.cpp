#include "app/browser/SongSortKeys.h"

#include "app/browser/HashedMediaList.h"

#include <QTime>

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

bool SongSortKeys::lessThan(const Key& a, const Key& b, Qt::SortOrder order) {
  if (order == Qt::AscendingOrder)
    return a.hasValue && b.hasValue ? a.value < b.value : a.text < b.text;
  if (order == Qt::DescendingOrder)
    return a.hasValue && b.hasValue ? a.value > b.value : b.text < a.text;
  return false;
}

SongSortKeys::SongSortKeys(const HashedMediaList& rows, int column) : _comparator(comparatorOf(column)) {
  _items.reserve(rows.size());
  _keys.resize(rows.size());
  for (int row = 0; row < rows.size(); ++row) {
    const MediaItem* item = rows.at(row).data();
    _items.append(item);
    _keys[row].text = item->data(column).toString();
  }
}

const SongSortKeys::Key& SongSortKeys::keyOf(const MediaItem* item, int position) {
  if (!_parsed)
    _parse();
  if (position >= 0 && position < _items.size() && _items.at(position) == item)
    return _keys.at(position);
  if (_positions.isEmpty()) {
    _positions.reserve(_items.size());
    for (int i = 0; i < _items.size(); ++i)
      _positions.insert(_items.at(i), i);
  }
  const auto it = _positions.constFind(item);
  return it == _positions.constEnd() ? _none : _keys.at(it.value());
}

void SongSortKeys::release() {
  _items = QVector<const MediaItem*>();
  _keys = QVector<Key>();
  _positions = QHash<const MediaItem*, int>();
}

void SongSortKeys::_parse() {
  _parsed = true;
  if (_comparator == TextLessThan)
    return;
  for (Key& key : _keys) {
    if (_comparator == NumberLessThan)
      key.value = key.text.toDouble(&key.hasValue);
    else
      key.hasValue = parseLength(key.text, &key.value);
  }
}
