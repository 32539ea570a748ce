/*
 * Keeps song rows in order together with a hash from song location to row number. Small changes
 * such as insert, removeAt and move first bring the hash up to date and then re-index just the
 * rows they touched. Wholesale changes such as assignList, sort and takeRows empty it and mark it
 * stale, and _ensureIndex fills it on the next need. Between suspendIndex and resumeIndex the row
 * numbers in the hash are not renewed, so a lookup by location can give an outdated row until the
 * index is resumed.
 */
#include "app/browser/HashedMediaList.h"

#include "app/browser/SongSortKeys.h"

#include <algorithm>
#include <utility>

HashedMediaList::HashedMediaList(const HashedMediaList& other)
    : _list(other._list), _index(other._index), _indexStale(other._indexStale) {}

int HashedMediaList::indexOf(const QString& location) const {
  _ensureIndex();
  return _index.value(location, -1);
}

MediaItemPtr HashedMediaList::itemByLocation(const QString& location) const {
  const int row = indexOf(location);
  // The upper bound matters while the index is suspended: rows may have gone since, leaving a row
  // number beyond the end.
  return row >= 0 && row < _list.size() ? _list.at(row) : MediaItemPtr();
}

int HashedMediaList::indexOfItem(const MediaItem* item) const {
  for (int row = 0; row < _list.size(); ++row) {
    if (_list.at(row).data() == item)
      return row;
  }
  return -1;
}

void HashedMediaList::append(const MediaItemPtr& element) {
  _list.append(element);
  // A stale index needs no entry here, as it will take in the new row when it is made.
  if (!_suspended && !_indexStale)
    _indexRow(_list.size() - 1);
}

void HashedMediaList::insert(int row, const MediaItemPtr& element) {
  _ensureIndex();
  // Out-of-range rows are clamped: in a list of 5, row -3 inserts at the front and row 9 appends.
  row = qBound(0, row, _list.size());
  _list.insert(row, element);
  if (!_suspended)
    _indexRow(row);
}

void HashedMediaList::removeAt(int row, int count) {
  if (row < 0 || row >= _list.size() || count <= 0)
    return;
  _ensureIndex();
  // The sum is taken in 64 bits so that a huge count cannot overflow: row 3 with the largest int
  // in a list of 10 ends at 10.
  const int end = int(qMin<qint64>(qint64(row) + count, _list.size()));
  for (int i = row; i < end; ++i) {
    // The keys must go before the rows are erased, since the location is read from the row's song.
    if (const SongPtr song = _list.at(i)->song())
      _index.remove(song->location());
  }
  _list.erase(_list.begin() + row, _list.begin() + end);
  // Rows behind the gap have moved up and need new numbers; when the removal reached the end, the
  // range is empty and nothing runs.
  if (!_suspended)
    _indexRows(row, _list.size() - 1);
}

void HashedMediaList::removeItem(const MediaItem* item) {
  // Searches again from the top after each removal, because removing a row shifts those behind it.
  for (int row = indexOfItem(item); row >= 0; row = indexOfItem(item))
    removeAt(row);
}

void HashedMediaList::move(int from, int to) {
  if (from < 0 || from >= _list.size() || to < 0 || to >= _list.size())
    return;
  _ensureIndex();
  _list.move(from, to);
  // Only rows between the two places change their number: a move from 2 to 5 re-indexes rows 2 to
  // 5.
  if (!_suspended)
    _indexRows(qMin(from, to), qMax(from, to));
}

void HashedMediaList::replaceAt(int row, const MediaItemPtr& element) {
  if (row < 0 || row >= _list.size())
    return;
  _ensureIndex();
  // The same element again leaves an array shared with a copy shared.
  if (_list.at(row) != element)
    _list[row] = element;
  if (!_suspended)
    _indexRow(row);
}

// To be called after the song's location has changed: the row is found by the old key, and
// _indexRow reads the new one from the song.
void HashedMediaList::rekey(const QString& oldLocation) {
  _ensureIndex();
  const int row = _index.value(oldLocation, -1);
  _index.remove(oldLocation);
  if (row >= 0 && row < _list.size())
    _indexRow(row);
}

void HashedMediaList::assignList(const MediaList& list) {
  _list = list;
  if (!_suspended)
    _rebuildIndex();
}

void HashedMediaList::clear() {
  _index.clear();
  _list.clear();
  // While suspended the index stays empty, as it stays unchanged by the rows added meanwhile.
  _indexStale = !_suspended;
}

void HashedMediaList::sort(const SongSortKeys& keys, Qt::SortOrder order) {
  // The keys were read on the GUI thread, at the latest when the sort was asked for; here only they
  // are compared, so a cell edited meanwhile cannot race with the comparisons.
  _list = keys.sorted(_list, order);
  if (!_suspended)
    _rebuildIndex();
}

void HashedMediaList::suspendIndex() {
  // The index kept while suspended is the one of the rows as they are now.
  _ensureIndex();
  _suspended = true;
}

void HashedMediaList::resumeIndex() {
  _suspended = false;
  _rebuildIndex();
}

void HashedMediaList::_indexRow(int row) const {
  // Rows without a song get no key. Inserting overwrites, so of two rows with one location the
  // later indexed wins.
  if (const SongPtr song = _list.at(row)->song())
    _index.insert(song->location(), row);
}

void HashedMediaList::_indexRows(int first, int last) const {
  for (int row = first; row <= last; ++row)
    _indexRow(row);
}

void HashedMediaList::_rebuildIndex() {
  _index.clear();
  _indexStale = true;
}

void HashedMediaList::_ensureIndex() const {
  if (!_indexStale)
    return;
  // From here on the hash counts as made, so later lookups skip the pass over the rows.
  _indexStale = false;
  _index.reserve(_list.size());
  _indexRows(0, _list.size() - 1);
}

QVector<int> HashedMediaList::rowsOf(const QVector<QString>& locations) const {
  QVector<int> rows(locations.size(), -1);
  if (!_indexStale) {
    for (int i = 0; i < locations.size(); ++i)
      rows[i] = _index.value(locations.at(i), -1);
    return rows;
  }
  // Only the wanted locations are hashed. With rows A, B, C, B and the request B, X, the pass
  // leaves B at 3 and X at -1, the same last-row rule as the index.
  QHash<QString, int> found;
  found.reserve(locations.size());
  for (const QString& location : locations)
    found.insert(location, -1);
  for (int row = 0; row < _list.size(); ++row) {
    if (const SongPtr song = _list.at(row)->song()) {
      const auto it = found.find(song->location());
      if (it != found.end())
        it.value() = row;
    }
  }
  for (int i = 0; i < locations.size(); ++i)
    rows[i] = found.value(locations.at(i));
  return rows;
}

void HashedMediaList::takeRows(int row, int count) {
  // A suspended index must not be marked stale, as that would throw away the entries kept;
  // removeAt drops just the keys of the rows that go.
  if (_suspended) {
    removeAt(row, count);
    return;
  }
  if (row < 0 || row >= _list.size() || count <= 0)
    return;
  _list.erase(_list.begin() + row, _list.begin() + int(qMin<qint64>(qint64(row) + count, _list.size())));
  _rebuildIndex();
}

void HashedMediaList::removeItems(const QSet<const MediaItem*>& items) {
  if (items.isEmpty())
    return;
  // While suspended the keys of the rows that go are dropped, as removeAt drops them.
  if (_suspended)
    _ensureIndex();
  const auto kept = std::remove_if(_list.begin(), _list.end(), [this, &items](const MediaItemPtr& element) {
    if (!items.contains(element.data()))
      return false;
    // The key is dropped inside the predicate because remove_if moves the kept elements forward,
    // after which the removed ones can no longer be read reliably.
    if (_suspended) {
      if (const SongPtr song = element->song())
        _index.remove(song->location());
    }
    return true;
  });
  // With no match the rows are unchanged, so an index already made stays valid and is not thrown
  // away.
  if (kept == _list.end())
    return;
  _list.erase(kept, _list.end());
  if (!_suspended)
    _rebuildIndex();
}
