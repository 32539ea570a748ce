// The song list's rows that change while they are shown: metadata and analysis results, played
// marks, a BPM changed on a deck, new locations of found files, removed and inserted rows, and
// songs dragged out of the list and dropped into it.
#include "app/browser/RemoveSongsWorker.h"
#include "app/browser/VelkAudioDataTableModel.h"
#include "app/library/BusyGuard.h"
#include "app/library/DataProviderWorkerPool.h"
#include "app/library/IDataProvider.h"
#include "app/library/IDataStore.h"
#include "app/library/ProviderRoots.h"
#include "app/library/SongsTable.h"
#include "common/state/translators/StringTranslator.h"
#include "platform/files/NativeNames.h"

#include <QDataStream>
#include <QDebug>
#include <QFileInfo>
#include <QMimeData>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace {

const QString kLocationsFormat = QStringLiteral("application/vnd.text.list");

/// The rows taken out of a list so far, by their rows before the first was taken: how many of them
/// lay above a row, in logarithmic time, so that a long removal finds each row's present place
/// without indexing the list again after every run.
class TakenRows {
public:
  explicit TakenRows(int rows) : _counts(size_t(rows) + 1, 0), _taken(size_t(rows), false) {}
  void take(int row) {
    _taken[size_t(row)] = true;
    for (size_t i = size_t(row) + 1; i < _counts.size(); i += i & (~i + 1))
      ++_counts[i];
  }
  bool taken(int row) const { return _taken[size_t(row)]; }
  /// The row's place now.
  int now(int row) const {
    int above = 0;
    for (size_t i = size_t(row); i > 0; i -= i & (~i + 1))
      above += _counts[i];
    return row - above;
  }

private:
  std::vector<int> _counts;
  std::vector<bool> _taken;
};

}  // namespace

// ---- Removed and inserted rows --------------------------------------------------------------------

bool VelkAudioDataTableModel::removeRows(int row, int count, const QModelIndex& parent) {
  if (parent.isValid() || row < 0 || count <= 0 || qint64(row) + count > _filteredMediaList.size())
    return false;
  beginRemoveRows(QModelIndex(), row, row + count - 1);
  if (_filterActive || _shownFiltered) {
    QSet<const MediaItem*> items;
    for (int shown = row; shown < row + count; ++shown)
      items.insert(_filteredMediaList.at(shown).data());
    _mediaList.removeItems(items);
  } else {
    _mediaList.takeRows(row, count);
  }
  // The announced total stands for rows only while the shown rows are not a search result.
  if (!_shownFiltered && _announcedTotal > 0)
    _announcedTotal = qMax(0, _announcedTotal - count);
  // Both indexes are made again on the next lookup, once for any number of removals before it.
  _filteredMediaList.takeRows(row, count);
  // A sort or filter job copied the rows before: its result would bring these rows back.
  ++_changeStamp;
  ++_listGeneration;
  _searchTextsChanged();
  endRemoveRows();
  return true;
}

bool VelkAudioDataTableModel::insertRows(int row, int count, const QModelIndex& parent) {
  if (parent.isValid() || row < 0 || count <= 0 || row > _filteredMediaList.size())
    return false;
  int position = row;
  if (_filterActive || _shownFiltered) {
    position = 0;
    if (row < _filteredMediaList.size()) {
      const MediaItem* shown = _filteredMediaList.at(row).data();
      position = -1;
      for (int at = row; at < _mediaList.size() && position < 0; ++at) {
        if (_mediaList.at(at).data() == shown)
          position = at;
      }
      if (position < 0) {
        qCritical() << "insertRows: couldn't find an item in medialist";
        return false;
      }
    }
  }
  beginInsertRows(QModelIndex(), row, row + count - 1);
  _dropSortKeys();
  _mediaList.suspendIndex();
  _filteredMediaList.suspendIndex();
  for (int i = 0; i < count; ++i) {
    const MediaItemPtr empty(new MediaItem(FolderPtr(), SongPtr(), nullptr, nullptr));
    _mediaList.insert(position + i, empty);
    _filteredMediaList.insert(row + i, empty);
  }
  _mediaList.resumeIndex();
  _filteredMediaList.resumeIndex();
  if (_announcedTotal > 0)
    _announcedTotal += count;
  ++_changeStamp;
  ++_listGeneration;
  _searchTextsChanged();
  endInsertRows();
  return true;
}

bool VelkAudioDataTableModel::removeSelectedIndexes(QItemSelectionModel* selectionModel) {
  return _workerPool->start(new RemoveSongsWorker(this, selectionModel, _busyProperty.get()));
}

void VelkAudioDataTableModel::removeSongRows(const QVector<SongPtr>& songs) {
  // Every song's row is looked up before anything goes; a run's rows are then placed by the rows
  // taken above them, so that no index is made between the runs.
  QVector<QString> locations;
  locations.reserve(songs.size());
  for (const SongPtr& song : songs)
    locations.append(song ? song->location() : QString());
  const QVector<int> rows = _filteredMediaList.rowsOf(locations);
  TakenRows taken(_filteredMediaList.size());
  std::vector<int> run;  // the rows, as looked up, of the run being collected
  int runFirst = -1;     // its first row now
  const auto removeRun = [&] {
    if (run.empty())
      return;
    removeRows(runFirst, int(run.size()));
    for (int row : run)
      taken.take(row);
    run.clear();
  };
  for (int i = songs.size() - 1; i >= 0; --i) {
    const int row = rows.at(i);
    if (row < 0 || taken.taken(row))
      continue;
    if (!run.empty() && taken.now(row) == runFirst - 1) {
      runFirst = taken.now(row);
      run.push_back(row);
      continue;
    }
    removeRun();
    // A song listed twice was taken with the run just removed.
    if (taken.taken(row))
      continue;
    runFirst = taken.now(row);
    run.push_back(row);
  }
  removeRun();
}

// ---- Metadata, analysis, played marks and found files ---------------------------------------------

QString VelkAudioDataTableModel::toListLocation(const QString& location) const {
  if (_mediaList.isEmpty())
    return location;
  const SongPtr listed = _mediaList.at(0)->song();
  if (!listed)
    return location;
  const QString ownRoot = providerRootFromPath(location);
  const QString rest = !ownRoot.isEmpty() && location.startsWith(ownRoot) ? location.mid(ownRoot.size()) : location;
  const QString& listedRoot = listed->providerRoot();
  for (const char* root : {"/iPod/", "/iTunes/", "/PlayLists/", "/Crates/"}) {
    if (listedRoot == QLatin1String(root))
      return listedRoot + rest;
  }
  return QStringLiteral("/FileSystem/") + rest;
}

void VelkAudioDataTableModel::songMetadataAnalyzed(SongPtr song, int result) {
  if (!song)
    return;
  const MediaItemPtr item = _mediaList.itemByLocation(toListLocation(song->location()));
  if (item && item->song())
    _applyMetadata(item, song, result);
}

void VelkAudioDataTableModel::_applyMetadata(const MediaItemPtr& item, const SongPtr& song, int result) {
  const SongPtr rowSong = item->song();
  // The reader may have written the row's song itself.
  _searchRowChanged(item.data());
  if (result == 1) {
    item->setMetadataValid(false);
  } else {
    if (rowSong != song) {
      const std::unique_lock changing(Song::sharedFieldsLock());
      for (int field = 0; field < SongsTable::TextFieldCount; ++field)
        SongsTable::songSetValue(*rowSong, field, SongsTable::songGetValue(*song, field));
      // The row's song now holds metadata as read, so that the search takes it.
      rowSong->setMetainfoState(qMax(rowSong->metainfoState(), song->metainfoState()));
    }
    item->setMetadataValid(true);
    item->updateColumns();
    _sortKeysChanged(item.data());
  }
  if (_filterActive && isSongMatch(rowSong))
    applyFilters();
  const QModelIndex first = indexOfLocation(rowSong->location());
  if (first.isValid())
    emit dataChanged(first, index(first.row(), qMax(0, columnCount() - 1)));
}

void VelkAudioDataTableModel::songVkdAnalyzed(SongPtr song) {
  if (!song)
    return;
  const MediaItemPtr item = _mediaList.itemByLocation(song->location());
  if (!item || !item->song())
    return;
  const std::pair<int, QString> values[] = {{MediaItem::BpmColumn, song->bpm()},
                                            {MediaItem::BitrateColumn, song->bitrate()},
                                            {MediaItem::LengthColumn, song->length()}};
  for (const auto& value : values) {
    if (!value.second.isEmpty())
      item->setColumnData(value.first, value.second);
  }
  _sortKeysChanged(item.data());
  const QModelIndex shown = indexOfLocation(song->location());
  if (shown.isValid()) {
    const QModelIndex bpm = index(shown.row(), MediaItem::BpmColumn);
    emit dataChanged(bpm, bpm);
  }
}

void VelkAudioDataTableModel::markPlayed(const QString& location) {
  const QModelIndex first = indexOfLocation(toListLocation(location));
  MediaItem* item = first.isValid() ? itemAt(first.row()) : nullptr;
  if (!item || !item->song())
    return;
  item->setPlayed(true);
  emit dataChanged(first, index(first.row(), qMax(0, columnCount() - 1)));
}

void VelkAudioDataTableModel::markPlayedLocations(const QSet<QString>& locations) {
  for (const QString& location : locations)
    markPlayed(location);
}

bool VelkAudioDataTableModel::replaceSongLocation(const QString& oldLocation, const QString& newLocation) {
  const MediaItemPtr item = _mediaList.itemByLocation(oldLocation);
  if (!item || !item->song())
    return false;
  {
    const std::unique_lock changing(Song::sharedFieldsLock());
    item->song()->setLocation(newLocation);
  }
  _searchRowChanged(item.data());
  _mediaList.rekey(oldLocation);
  _filteredMediaList.rekey(oldLocation);
  return true;
}

void VelkAudioDataTableModel::_changedMetaDataFile() {
  // The panel assigns states on the GUI thread: handled at once.
  const ilx::RefPtr<StringTranslator> translator = _changedMetaDataProperty->stringTranslator();
  const QString value = translator ? translator->string() : QString();
  if (value.isEmpty())
    return;
  const int slash = value.indexOf(QLatin1Char('/'));
  bool read = false;
  const double bpm = value.left(slash).toDouble(&read);
  if (read && std::isfinite(bpm) && bpm > 0) {
    const QString bpmText = QString::number(std::floor(bpm * 10 + 0.5) * 0.1, 'g', 6);
    const QString path = slash < 0 ? QString() : value.mid(slash + 1).replace(QLatin1Char('\\'), QLatin1Char('/'));
    MediaItemPtr item;
    for (const char* root : {"/FileSystem/", "/iTunes/", "/iPod/"}) {
      item = _filteredMediaList.itemByLocation(QLatin1String(root) + path);
      if (item)
        break;
    }
    const SongPtr song = item ? item->song() : SongPtr();
    if (song && song->bpm() != bpmText) {
      {
        const std::unique_lock changing(Song::sharedFieldsLock());
        song->setBpm(bpmText);
      }
      _applyMetadata(item, song, 0);
      if (auto* store = dynamic_cast<IDataStore*>(item->provider()))
        store->updateSongs({song});
    }
  }
  // Cleared after every report, so that the same report fires again.
  if (translator)
    translator->setString(QString());
}

// ---- Drag and drop --------------------------------------------------------------------------------

QStringList VelkAudioDataTableModel::mimeTypes() const {
  return {kLocationsFormat, QStringLiteral("text/uri-list")};
}

Qt::DropActions VelkAudioDataTableModel::supportedDropActions() const {
  return Qt::CopyAction | Qt::MoveAction;
}

Qt::DropActions VelkAudioDataTableModel::supportedDragActions() const {
  return Qt::CopyAction | Qt::MoveAction;
}

QMimeData* VelkAudioDataTableModel::mimeData(const QModelIndexList& indexes) const {
  QList<QUrl> urls;
  QSet<QString> files;
  QByteArray locations;
  QDataStream stream(&locations, QIODevice::WriteOnly);
  for (const QModelIndex& index : indexes) {
    const MediaItem* item = index.isValid() ? itemAt(index.row()) : nullptr;
    const SongPtr song = item ? item->song() : SongPtr();
    // Each row comes with an index per column: one entry per file.
    if (!song || files.contains(song->path()))
      continue;
    files.insert(song->path());
    if (!Velk::isRegularFile(song->path()))
      continue;
    // The URL carries the file name's bytes, which need not be valid UTF-8.
    urls.append(Velk::fileUrl(song->path()));
    stream << song->location();
  }
  if (urls.isEmpty())
    return nullptr;
  auto* data = new QMimeData;
  data->setUrls(urls);
  data->setData(kLocationsFormat, locations);
  return data;
}

bool VelkAudioDataTableModel::canReorder() const {
  return _dropsAllowed && !_filterActive && !_shownFiltered;
}

bool VelkAudioDataTableModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                           const QModelIndex&) {
  if (action == Qt::IgnoreAction)
    return true;
  auto* store = dynamic_cast<IDataStore*>(_dataProvider);
  if (!store || !data)
    return false;
  const BusyGuard busy(_busyProperty.get());
  if (data->hasFormat(kLocationsFormat))
    return _moveDraggedSongs(store, _draggedLocations(data->data(kLocationsFormat)), row);
  if (data->hasUrls())
    return _addDroppedFiles(store, data->urls());
  return true;
}

QStringList VelkAudioDataTableModel::_draggedLocations(const QByteArray& payload) {
  // Bytes from outside: a length past the end or an odd byte count ends the reading.
  QDataStream stream(payload);
  QStringList locations;
  while (!stream.atEnd()) {
    QString location;
    stream >> location;
    if (stream.status() != QDataStream::Ok)
      break;
    locations.append(location);
  }
  return locations;
}

bool VelkAudioDataTableModel::_moveDraggedSongs(IDataStore* store, const QStringList& locations, int row) {
  if (locations.isEmpty() || !canReorder())
    return false;
  // A batch read before the move lies behind every loaded row in the store as in the list; one read
  // during the moves would not.
  _waitForJob();
  const int shown = _filteredMediaList.size();
  MediaItemPtr anchor;
  if (row >= 1 && row <= shown)
    anchor = _filteredMediaList.at(row - 1);
  else if (row == -1 && shown > 0)
    anchor = _filteredMediaList.at(shown - 1);
  int firstChanged = row >= 0 && row < shown ? row : shown - 1;
  int lastChanged = firstChanged;
  bool placed = false;
  for (const QString& location : locations) {
    const MediaItemPtr item = _filteredMediaList.itemByLocation(location);
    if (!item)
      break;
    const int itemRow = _filteredMediaList.indexOf(location);
    const int anchorRow = anchor ? _filteredMediaList.indexOfItem(anchor.data()) : -1;
    const bool movingUp = anchor && anchorRow >= 0 && itemRow > anchorRow;
    const SongPtr anchorSong = anchor ? anchor->song() : _filteredMediaList.at(0)->song();
    if (!store->moveSong(anchorSong, item->song(), movingUp))
      break;
    placed = true;
    firstChanged = qMin(firstChanged, itemRow);
    lastChanged = qMax(lastChanged, itemRow);
    if (!reorderItems(anchor.data(), item.data()))
      break;
    anchor = item;
  }
  if (placed) {
    // The next batch follows the last loaded song, which may have moved.
    for (int at = _mediaList.size() - 1; at >= 0; --at) {
      if (const SongPtr song = _mediaList.at(at)->song()) {
        _lastSong = song;
        break;
      }
    }
    ++_changeStamp;
    ++_listGeneration;
    _searchTextsChanged();
    emit dataChanged(index(qMax(0, firstChanged), 0), index(lastChanged, qMax(0, columnCount() - 1)));
  }
  return true;
}

bool VelkAudioDataTableModel::_addDroppedFiles(IDataStore* store, const QList<QUrl>& urls) {
  // The store is the list's provider, which a running reader uses.
  _waitForJob();
  bool added = false;
  for (const QUrl& url : urls) {
    const QString path = Velk::localFileOf(url);
    const QFileInfo file(path);
    if (path.isEmpty() || Velk::isFolder(path) ||
        !_filePatterns.contains(QStringLiteral("*.") + file.suffix().toLower()))
      continue;
    if (store->addSong(QStringLiteral("/FileSystem/") + file.absoluteFilePath())) {
      added = true;
    } else {
      qDebug() << "GUI(Browser):"
               << "bool __thiscall VelkAudioDataTableModel::dropMimeData(const class QMimeData *,enum "
                  "Qt::DropAction,int,int,const class QModelIndex &)"
               << "error adding" << url;
    }
  }
  if (added) {
    // The store put the songs where it keeps them: the list is read again.
    _stopJob();
    resetMediaList();
    _canFetch = true;
    _totalAnnounced = false;
  }
  return true;
}

bool VelkAudioDataTableModel::reorderItem(HashedMediaList& list, MediaItem* anchor, MediaItem* item) {
  if (anchor == item)
    return false;
  const char* const where =
      "bool __thiscall VelkAudioDataTableModel::reorderItem(class HashedMediaList &,class MediaItem *,class MediaItem "
      "*)";
  int anchorAt = -1;
  if (anchor) {
    anchorAt = list.indexOfItem(anchor);
    if (anchorAt < 0) {
      qDebug() << "GUI(Browser):" << where << "VelkAudioDataTableModel: Hasn't found an item " << anchor;
      return false;
    }
  }
  const int itemAt = list.indexOfItem(item);
  if (itemAt < 0) {
    qDebug() << "GUI(Browser):" << where << "VelkAudioDataTableModel: Hasn't found an item " << item;
    return false;
  }
  int to = 0;
  if (anchor) {
    to = itemAt < anchorAt ? anchorAt - 1 : anchorAt;
    if (to < list.size() - 1)
      ++to;
  }
  list.move(itemAt, to);
  return true;
}

bool VelkAudioDataTableModel::reorderItems(MediaItem* anchor, MediaItem* item) {
  return reorderItem(_mediaList, anchor, item) && reorderItem(_filteredMediaList, anchor, item);
}
