#include "app/browser/VelkAudioDataTableModel.h"

#include "app/browser/FoldedSongTexts.h"
#include "app/browser/SongSortKeys.h"
#include "app/browser/SortJob.h"
#include "app/library/BusyGuard.h"
#include "app/library/DataProviderWorkerPool.h"
#include "app/library/IDataProvider.h"
#include "app/library/IDataStore.h"
#include "app/library/SongsTable.h"
#include "common/state/StateMap.h"
#include "common/state/translators/StringTranslator.h"
#include "platform/files/NativeNames.h"
#include "platform/threads/PoolJob.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr int kFirstBatch = 256;
constexpr int kFirstBatchWhileFiltering = 8;
constexpr int kBatch = 4096;
// While searching, each provider call asks for this many times the songs wanted.
constexpr int kFilteringReadFactor = 32;

// The searched field of each column.
const char* const kColumnFields[MediaItem::SongColumnCount] = {
    "artist",  "title",   "album",   "track", "bpm",     "key",  "genre", "length",
    "custom1", "custom2", "custom3", "type",  "bitrate", "year", "label", "path"};

/// A cell as the song list shows it and its editor starts from: a tempo in the one form the engine
/// and the analysis give it (one decimal), whatever form a tag or an edit gave it; no tempo and no
/// year (0, as a tag reader reports a missing one) as an empty cell.
QVariant shownCell(const QVariant& cell, int column) {
  if (column != MediaItem::BpmColumn && column != MediaItem::YearColumn)
    return cell;
  const QString text = cell.toString().trimmed();
  double value = 0.0;
  if (!SongSortKeys::readNumber(text, &value) || !std::isfinite(value))
    return cell;
  if (value == 0.0)
    return QString();
  return column == MediaItem::BpmColumn ? QString::number(value, 'f', 1) : cell;
}

}  // namespace

VelkAudioDataTableModel::VelkAudioDataTableModel(const QStringList& filePatterns, StateMap* stateMap, QObject* parent)
    : QAbstractTableModel(parent), _filePatterns(filePatterns), _stateMap(stateMap), _sortPool(new QThreadPool(this)) {
  qRegisterMetaType<FolderPtr>("FolderPtr");
  qRegisterMetaType<SongPtr>("SongPtr");
  qRegisterMetaType<QVector<SongPtr>>("QVector<SongPtr>");
  qRegisterMetaType<HashedMediaList>("HashedMediaList");
  qRegisterMetaType<MediaList>("MediaList");
  connect(this, &VelkAudioDataTableModel::songsArrived, this, &VelkAudioDataTableModel::addSongs, Qt::QueuedConnection);
  connect(this, &VelkAudioDataTableModel::songsFiltered, this, &VelkAudioDataTableModel::setFilteredMediaList,
          Qt::QueuedConnection);
  connect(&_jobWatcher, &QFutureWatcher<void>::finished, this, &VelkAudioDataTableModel::_jobFinished);

  if (_stateMap) {
    _resetSearchProperty = _stateMap->getProperty("/Engine/Browser/ResetSearch");
    _searchTermProperty = _stateMap->getProperty("/Engine/Browser/SearchTerm");
    _ignoreTermProperty = _stateMap->getProperty("/Engine/Browser/IgnoreTerm");
    _busyProperty = _stateMap->getProperty("/Engine/Browser/Busy");
    for (Property* observed : {_searchTermProperty.get(), _ignoreTermProperty.get(), _resetSearchProperty.get()}) {
      if (observed)
        observed->addObserver(this);
    }
  }

  for (int field = 0; field < SongsTable::TextFieldCount; ++field)
    _fieldNumbers.insert(QString::fromLatin1(SongsTable::nameOf(field)), field);
  _fieldNumbers.insert(QStringLiteral("path"), SongsTable::Path);

  _workerPool = new DataProviderWorkerPool(this);
  // Last: a value already there is handled at once.
  if (_stateMap) {
    _changedMetaDataProperty = _stateMap->getProperty("/Engine/Master/ChangedMetaDataFile");
    _changedMetaDataProperty->addObserver(this);
  }
}

VelkAudioDataTableModel::~VelkAudioDataTableModel() {
  // A removal task still running finishes first; its result is then no longer applied.
  delete _workerPool;
  if (_changedMetaDataProperty)
    _changedMetaDataProperty->removeObserver(this);
  // Observers may be called on the thread that assigns a state: detach before the members go.
  for (Property* observed : {_searchTermProperty.get(), _ignoreTermProperty.get(), _resetSearchProperty.get()}) {
    if (observed)
      observed->removeObserver(this);
  }
  _stopJob();
  _sortPool->waitForDone();
  delete _dataProvider;
}

// ---- Item model -----------------------------------------------------------------------------------

int VelkAudioDataTableModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid())
    return 0;
  if (!_shownFiltered && _announcedTotal > 0)
    return qMax(_announcedTotal, _filteredMediaList.size());
  return _filteredMediaList.size() + _pendingRows;
}

int VelkAudioDataTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : _columnNames.size();
}

QVariant VelkAudioDataTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= _filteredMediaList.size())
    return QVariant();
  const MediaItem& item = *_filteredMediaList.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
      // A song whose file is gone has no tags to show, and its file's name is far to the right:
      // its title cell names the file, marked missing.
      if (index.column() == MediaItem::TitleColumn && !item.metadataValid() && item.song()) {
        const QString title = item.cell(MediaItem::TitleColumn).toString();
        return QCoreApplication::translate("Browser", "%1 (missing)")
            .arg(title.isEmpty() ? Velk::shownFileName(SongsTable::fileNameOf(*item.song()).toString()) : title);
      }
      return shownCell(item.cell(index.column()), index.column());
    case Qt::EditRole:
      return shownCell(item.cell(index.column()), index.column());
    case Qt::UserRole:
      return item.data(index.column());
    case Qt::ForegroundRole:
      if (!item.metadataValid())
        return _invalidTextColor;
      if (item.played())
        return _playedTextColor;
      return QVariant();
    default:
      return QVariant();
  }
}

bool VelkAudioDataTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || index.row() >= _filteredMediaList.size())
    return false;
  const MediaItemPtr item = _filteredMediaList.at(index.row());
  item->setColumnData(index.column(), value);
  _sortKeysChanged(item.data());
  _filteredMediaList.replaceAt(index.row(), item);
  emit dataChanged(index, index);
  emit itemEdited(item.data());
  return true;
}

QVariant VelkAudioDataTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= _columnNames.size())
    return QVariant();
  if (role == Qt::DisplayRole)
    return _columnNames.at(section);
  if (role == Qt::ForegroundRole && _markedColumns.contains(section))
    return _markedHeaderColor;
  return QVariant();
}

Qt::ItemFlags VelkAudioDataTableModel::flags(const QModelIndex& index) const {
  if (index.isValid())
    return QAbstractTableModel::flags(index) | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled |
           Qt::ItemIsEnabled;
  return _dropsAllowed && !_filterActive ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
}

bool VelkAudioDataTableModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && _canFetch;
}

void VelkAudioDataTableModel::fetchMore(const QModelIndex& parent) {
  if (parent.isValid() || _jobFuture.isRunning() || !_canFetch || !_dataProvider)
    return;
  _canFetch = false;
  const int firstBatch = _filterActive ? kFirstBatchWhileFiltering : kFirstBatch;
  const int count = _mediaList.isEmpty() ? firstBatch : kBatch;
  _startJob(
      [this, provider = _dataProvider, after = _lastSong, count] { _backroundSongsRead(provider, after, count); });
  if (!_totalAnnounced && _pendingRows != firstBatch)
    _changeRowCount(_filteredMediaList.size() + firstBatch, [this, firstBatch] { _pendingRows = firstBatch; });
}

void VelkAudioDataTableModel::fetchMore() {
  if (_jobFuture.isRunning()) {
    // The reader that posted the last batch may not have returned yet.
    _fetchWhenIdle = true;
    return;
  }
  fetchMore(QModelIndex());
}

void VelkAudioDataTableModel::_startJob(std::function<void()> job) {
  _jobFuture = Velk::startPoolJob<_jobHandOver>(std::move(job));
  _jobWatcher.setFuture(_jobFuture);
}

void VelkAudioDataTableModel::_waitForJob() {
  _jobFuture.waitForFinished();
  Velk::HandOver::acquire(_jobHandOver);
}

void VelkAudioDataTableModel::_jobFinished() {
  if (_filterWhenIdle) {
    _filterWhenIdle = false;
    applyFilters();
    // A fetch asked for waits for the filter job's end in turn.
    if (_jobFuture.isRunning())
      return;
  }
  if (!_fetchWhenIdle)
    return;
  _fetchWhenIdle = false;
  fetchMore(QModelIndex());
}

template <class Change>
void VelkAudioDataTableModel::_changeRowCount(int newCount, Change change) {
  const int oldCount = rowCount();
  if (newCount > oldCount) {
    beginInsertRows(QModelIndex(), oldCount, newCount - 1);
    change();
    endInsertRows();
  } else if (newCount < oldCount) {
    beginRemoveRows(QModelIndex(), newCount, oldCount - 1);
    change();
    endRemoveRows();
  } else {
    change();
  }
  Q_ASSERT(rowCount() == newCount);
}

// ---- Reading --------------------------------------------------------------------------------------

void VelkAudioDataTableModel::_backroundSongsRead(IDataProvider* provider, SongPtr after, int count) {
  QThread::currentThread()->setPriority(QThread::NormalPriority);
  QElapsedTimer timer;
  timer.start();
  if (count == 0)
    return;
  const BusyGuard busy(_busyProperty.get());
  const bool fromStart = !after;
  QVector<SongPtr> songs;
  int passed = 0;
  for (;;) {
    if (_stopRequested)
      break;
    const bool filtering = _filterActive;
    const int asked = filtering && count != std::numeric_limits<int>::max()
                          ? int(qMin<qint64>(qint64(count) * kFilteringReadFactor, std::numeric_limits<int>::max()))
                          : count;
    QVector<SongPtr> batch;
    if (!provider->readSongs(batch, after, asked) || batch.isEmpty()) {
      _canFetch = false;
      break;
    }
    songs += batch;
    if (filtering) {
      // The search as it stands now: a term changed during the read applies from this batch on.
      const SongSearch search = _searchSnapshot();
      for (const SongPtr& song : qAsConst(batch))
        passed += _passes(search, *song);
    } else {
      passed += batch.size();
    }
    after = batch.last();
    if (!filtering || passed >= count)
      break;
  }
  if (_stopRequested)
    return;
  if (!songs.isEmpty()) {
    // Folded here, while the songs' strings are fresh in this core's cache, so that the first search
    // of the list only scans the texts. Queued ahead of the batch, which takes them.
    const auto texts = QSharedPointer<const FoldedSongTexts>::create(FoldedSongTexts::ofSongs(songs));
    Velk::HandOver::release(_jobHandOver);
    QMetaObject::invokeMethod(
        this,
        [this, texts] {
          Velk::HandOver::acquire(_jobHandOver);
          _batchTexts = texts;
        },
        Qt::QueuedConnection);
  }
  const int total = fromStart ? provider->songCount() : -1;
  qDebug() << "GUI(Browser):"
           << "void __thiscall VelkAudioDataTableModel::backroundSongsRead(class QSharedPointer<class Song>,int)"
           << "fetched in" << timer.elapsed() << "ms";
  _batchPosted = true;
  const FolderPtr folder = provider->currentFolder();
  Velk::HandOver::release(_jobHandOver);
  emit songsArrived(folder, songs, passed, total);
}

void VelkAudioDataTableModel::addSongs(FolderPtr parent, QVector<SongPtr> songs, int, int totalCount) {
  Velk::HandOver::acquire(_jobHandOver);
  const QSharedPointer<const FoldedSongTexts> batchTexts = std::exchange(_batchTexts, {});
  if (_staleBatches > 0) {
    // Read before the list was started again.
    --_staleBatches;
    return;
  }
  _batchPosted = false;
  const bool wasEmpty = _mediaList.isEmpty();
  const FolderPtr current = _dataProvider ? _dataProvider->currentFolder() : FolderPtr();
  const bool wanted = parent && !songs.isEmpty() && current && current->path() == parent->path();

  // Which songs show is decided here, with the search as it stands now, so the rows announced are
  // exactly the rows added even when the terms changed after the reader counted.
  MediaList added;
  MediaList shown;
  if (wanted) {
    const bool filtering = _filterActive;
    const SongSearch search = filtering ? _searchSnapshot() : SongSearch();
    added.reserve(songs.size());
    for (const SongPtr& song : qAsConst(songs)) {
      const MediaItemPtr item(new MediaItem(parent, song, _dataProvider, nullptr));
      added.append(item);
      if (!filtering || _passes(search, *song))
        shown.append(item);
    }
  }

  const int rowsBefore = _mediaList.size();
  if (!added.isEmpty())
    _dropSortKeys();
  for (const MediaItemPtr& item : qAsConst(added))
    _mediaList.append(item);
  if (!added.isEmpty())
    _searchTextsAppended(rowsBefore, batchTexts);
  // Rows that stand as placeholders, or for the announced total, take the first songs without a
  // change of the row count; then rows are added for the rest, or the placeholders left over go.
  const int firstNew = _filteredMediaList.size();
  const bool byTotal = !_shownFiltered && _totalAnnounced;
  const int filled = qMin(int(shown.size()), qMax(0, rowCount() - firstNew));
  for (int i = 0; i < filled; ++i)
    _filteredMediaList.append(shown.at(i));
  if (!byTotal)
    _pendingRows -= filled;
  if (filled < shown.size()) {
    _changeRowCount(rowCount() + int(shown.size()) - filled, [&] {
      for (int i = filled; i < shown.size(); ++i)
        _filteredMediaList.append(shown.at(i));
    });
  } else if (!byTotal) {
    _changeRowCount(_filteredMediaList.size(), [this] { _pendingRows = 0; });
  }
  _pendingRows = 0;
  if (filled > 0)
    emit dataChanged(index(firstNew, 0), index(firstNew + filled - 1, qMax(0, columnCount() - 1)));
  if (!wanted)
    return;

  _lastSong = songs.last();
  ++_changeStamp;
  if (_sortColumn >= 0)
    sort(_sortColumn, _sortOrder);
  if (wasEmpty && totalCount > kFirstBatch && !_filterActive && !_shownFiltered && !_totalAnnounced) {
    _changeRowCount(qMax(totalCount, _filteredMediaList.size()), [this, totalCount] {
      _totalAnnounced = true;
      _announcedTotal = totalCount;
    });
  }
  // Only now: the views and testers that hear of the rows above may fetch at once.
  _canFetch = true;
  QTimer::singleShot(0, this, qOverload<>(&VelkAudioDataTableModel::fetchMore));
}

// ---- The list's folder ----------------------------------------------------------------------------

void VelkAudioDataTableModel::replaceDataProvider(IDataProvider* provider) {
  if (provider == _dataProvider)
    return;
  emit mediaListChanged();
  updateDataProvider(provider);
}

void VelkAudioDataTableModel::updateDataProvider(IDataProvider* dp) {
  _stopJob();
  // Nothing may start reading until the new list stands: the views hear of the reset below and
  // may ask to fetch at once.
  _canFetch = false;
  if (dp && dp != _dataProvider) {
    delete _dataProvider;
    _dataProvider = dp;
  }
  resetMediaList();
  _dropsAllowed = _sortColumn < 0 && _isStore();
  _totalAnnounced = false;
  _canFetch = true;
}

void VelkAudioDataTableModel::updateDataProvider() {
  updateDataProvider(nullptr);
}

void VelkAudioDataTableModel::_stopJob() {
  _stopRequested = true;
  _waitForJob();
  _stopRequested = false;
  // A batch the reader posted before it stopped is still on its way.
  if (_batchPosted.exchange(false))
    ++_staleBatches;
}

void VelkAudioDataTableModel::resetMediaList() {
  beginResetModel();
  _announcedTotal = 0;
  _totalAnnounced = false;
  _mediaList.clear();
  _filteredMediaList.clear();
  _dropSortKeys();
  _searchTextsChanged();
  _lastSong.clear();
  _shownFiltered = _filterActive;
  ++_changeStamp;
  ++_listGeneration;
  endResetModel();
}

FolderPtr VelkAudioDataTableModel::currentFolder() const {
  return _dataProvider ? _dataProvider->currentFolder() : FolderPtr();
}

bool VelkAudioDataTableModel::_isStore() const {
  return dynamic_cast<IDataStore*>(_dataProvider) != nullptr;
}

// ---- Rows -----------------------------------------------------------------------------------------

void VelkAudioDataTableModel::setColumnNames(const QStringList& names) {
  beginResetModel();
  _columnNames = names;
  endResetModel();
}

void VelkAudioDataTableModel::setSchemeColors(const QVariant& invalidText, const QVariant& playedText,
                                              const QVariant& markedHeader) {
  _invalidTextColor = invalidText;
  _playedTextColor = playedText;
  _markedHeaderColor = markedHeader;
}

MediaItem* VelkAudioDataTableModel::itemAt(int row) const {
  return row >= 0 && row < _filteredMediaList.size() ? _filteredMediaList.at(row).data() : nullptr;
}

QModelIndex VelkAudioDataTableModel::indexOfLocation(const QString& location) const {
  const int row = _filteredMediaList.indexOf(location);
  return row >= 0 ? index(row, 0) : QModelIndex();
}

// ---- Search ---------------------------------------------------------------------------------------

void VelkAudioDataTableModel::stateChanged(Property* property) {
  // Called on the thread that assigned the state: the work is queued to the GUI thread.
  if (property == _changedMetaDataProperty.get())
    _changedMetaDataFile();
  else if (property == _resetSearchProperty.get())
    QTimer::singleShot(0, this, &VelkAudioDataTableModel::resetSearch);
  else if (property == _searchTermProperty.get() || property == _ignoreTermProperty.get())
    QTimer::singleShot(0, this, &VelkAudioDataTableModel::searchTermsUpdated);
  else
    qWarning() << "VelkAudioDataTableModel::stateChanged"
               << "OOps! Unhandled property: " << QString::fromStdString(property->path());
}

void VelkAudioDataTableModel::searchTermsUpdated() {
  const auto textOf = [](const ilx::RefPtr<Property>& property) {
    const ilx::RefPtr<StringTranslator> translator = property ? property->stringTranslator() : nullptr;
    return translator ? translator->string() : QString();
  };
  const QString searchText = textOf(_searchTermProperty);
  const QString ignoreText = textOf(_ignoreTermProperty);
  {
    const QMutexLocker locker(&_patternLock);
    if (searchText == _searchText && ignoreText == _ignoreText)
      return;
    _searchText = searchText;
    _ignoreText = ignoreText;
    _searchPatterns = SongSearch::buildSearchPatterns(searchText);
    _ignorePatterns = SongSearch::buildSearchPatterns(ignoreText);
  }
  _filterActive = !searchText.isEmpty() || !ignoreText.isEmpty();
  if (_dataProvider)
    applyFilters();
}

void VelkAudioDataTableModel::resetSearch() {
  if (!_filterActive)
    return;
  _filterActive = false;
  {
    const QMutexLocker locker(&_patternLock);
    _searchText.clear();
    _ignoreText.clear();
  }
  // The read under way finishes its batch, which then loads as usual; the filter job after it shows
  // every row. Nothing is asked to stop, so later batches load as well.
  _waitForJob();
  if (_dataProvider)
    applyFilters();
}

void VelkAudioDataTableModel::applyFilters() {
  if (_jobFuture.isRunning()) {
    _filterWhenIdle = true;
    return;
  }
  _filterJobGeneration = _listGeneration;
  _filterJobSize = _mediaList.size();
  const bool filtering = _filterActive;
  // Only a search folds the changed rows again.
  QSet<const MediaItem*> changed = filtering ? std::exchange(_changedSearchRows, {}) : QSet<const MediaItem*>();
  _startJob([this, list = _mediaList, filtering, search = _searchSnapshot(), texts = _searchTexts,
             changed = std::move(changed), stamp = _searchTextsStamp]() mutable {
    _filterSongs(std::move(list), filtering, std::move(search), std::move(texts), std::move(changed), stamp);
  });
}

void VelkAudioDataTableModel::_filterSongs(HashedMediaList list, bool filtering, SongSearch search,
                                           QSharedPointer<const FoldedSongTexts> texts, QSet<const MediaItem*> changed,
                                           quint64 textsStamp) {
  MediaList shown;
  if (filtering) {
    const BusyGuard busy(_busyProperty.get());
    QSharedPointer<FoldedSongTexts> folded;
    if (!texts || texts->rowCount() != list.size()) {
      folded = QSharedPointer<FoldedSongTexts>::create(FoldedSongTexts::unfolded(list.size()));
    } else if (!changed.isEmpty()) {
      folded = QSharedPointer<FoldedSongTexts>::create(*texts);
      if (!folded->unfoldRowsOf(list.list(), changed))
        folded.reset();
    }
    if (folded)
      texts = folded;
    shown = _matchingRows(list.list(), search, texts, folded.data());
    // Queued ahead of the result: the model keeps the texts while nothing replaced its own since
    // they were taken, else it takes the changed rows back for the next job.
    if (folded || !changed.isEmpty()) {
      Velk::HandOver::release(_jobHandOver);
      QMetaObject::invokeMethod(
          this,
          [this, texts, changed = std::move(changed), textsStamp] {
            Velk::HandOver::acquire(_jobHandOver);
            if (textsStamp != _searchTextsStamp)
              _changedSearchRows.unite(changed);
            else if (texts != _searchTexts)
              _searchTexts = texts;
          },
          Qt::QueuedConnection);
    }
  } else {
    shown = list.list();
  }
  Velk::HandOver::release(_jobHandOver);
  emit songsFiltered(shown);
}

void VelkAudioDataTableModel::setFilteredMediaList(MediaList list) {
  Velk::HandOver::acquire(_jobHandOver);
  if (_filterJobGeneration != _listGeneration) {
    // The list was started again or sorted since the job copied it: filter the list of now.
    applyFilters();
    return;
  }
  // Batches that arrived while the job ran are tested here.
  const bool filtering = _filterActive;
  const SongSearch search = filtering ? _searchSnapshot() : SongSearch();
  for (int row = _filterJobSize; row < _mediaList.size(); ++row) {
    const MediaItemPtr& item = _mediaList.at(row);
    if (!filtering || (item->song() && _passes(search, *item->song())))
      list.append(item);
  }
  beginResetModel();
  _filteredMediaList.assignList(list);
  _shownFiltered = _filterActive;
  ++_changeStamp;
  endResetModel();
}

void VelkAudioDataTableModel::checkColumnForSearching(int column, bool searched) {
  if (column < 0 || column >= MediaItem::SongColumnCount) {
    qWarning() << "VelkAudioDataTableModel::checkColumnForSearching"
               << " Action index is out of bound" << column;
    return;
  }
  const QString field = QString::fromLatin1(kColumnFields[column]);
  const QMutexLocker locker(&_patternLock);
  if (searched && !_searchFields.contains(field))
    _searchFields.append(field);
  else if (!searched)
    _searchFields.removeAll(field);
}

void VelkAudioDataTableModel::setSearchColumnMarks(const QSet<int>& columns) {
  _markedColumns = columns;
  if (!_columnNames.isEmpty())
    emit headerDataChanged(Qt::Horizontal, 0, _columnNames.size() - 1);
  if (_filterActive)
    applyFilters();
}

SongSearch VelkAudioDataTableModel::_searchSnapshot() const {
  const QMutexLocker locker(&_patternLock);
  QVector<int> fields;
  fields.reserve(_searchFields.size());
  for (const QString& name : _searchFields)
    fields.append(_fieldNumbers.value(name));
  return SongSearch(_searchPatterns, _ignorePatterns, fields);
}

bool VelkAudioDataTableModel::isSongMatch(const SongPtr& song) const {
  return song && _passes(_searchSnapshot(), *song);
}

bool VelkAudioDataTableModel::_passes(const SongSearch& search, const Song& song) {
  if (song.metainfoState() == Song::NothingRead) {
    _noMetadata();
    return false;
  }
  return search.matches(song);
}

void VelkAudioDataTableModel::_noMetadata() {
  qDebug() << "GUI(Browser):"
           << "bool __thiscall VelkAudioDataTableModel::isSongMatch(const class QSharedPointer<class Song> &) const"
           << "song doesnt have metainfo";
}

MediaList VelkAudioDataTableModel::_matchingRows(const MediaList& rows, const SongSearch& search,
                                                 const QSharedPointer<const FoldedSongTexts>& texts,
                                                 FoldedSongTexts* folding) {
  // The parts are tested by the calling thread and helpers on Qt's global pool, each with its own
  // copy of the search (QRegExp keeps match state). The caller waits only for the parts a helper
  // took: a helper that starts late (the pool busy) finds nothing left and ends, touching only
  // what it shares by pointer.
  //
  // Orders the work's making before the helpers' runs and each part's results before the reading
  // of them, for the thread sanitizer, which sees neither the pool's nor the semaphore's own locks.
  static Velk::HandOver::Token partsHandOver;
  struct Work {
    MediaList rows;
    std::vector<SongSearch> searches;  // one per thread
    QSharedPointer<const FoldedSongTexts> texts;
    FoldedSongTexts* folding = nullptr;  // the texts, while they are folded
    int parts = 0;
    bool readsSongs = false;
    std::vector<char> passed;  // per row; each part writes its own rows
    std::atomic<int> nextPart{0};
    QSemaphore partsDone;
    void run(const SongSearch& search) {
      for (int part; (part = nextPart.fetch_add(1)) < parts;) {
        // The rows' songs are the GUI thread's, which may change one meanwhile (tags read, a cell
        // edited): read a part at a time under the read side, so that it waits a part at most.
        const std::shared_lock reading(Song::sharedFieldsLock());
        if (folding && !folding->part(part))
          folding->fold(rows, part);
        const FoldedSongTexts::Part& folded = *texts->part(part);
        const int start = texts->partStart(part);
        for (int row = 0; row < folded.rowCount(); ++row) {
          const FoldedSongTexts::RowState state = folded.state(row);
          if (state == FoldedSongTexts::NothingRead)
            _noMetadata();
          if (state != FoldedSongTexts::Read)
            continue;
          const Song* song = readsSongs ? rows.at(start + row)->song().data() : nullptr;
          passed[size_t(start + row)] = search.matches(folded, row, song);
        }
        Velk::HandOver::release(partsHandOver);
        partsDone.release();
      }
    }
  };
  const int parts = texts->partCount();
  const int helpers = qBound(0, QThread::idealThreadCount() - 1, parts - 1);
  const auto work = std::make_shared<Work>();
  work->rows = rows;
  work->searches.assign(size_t(helpers) + 1, search);
  work->texts = texts;
  work->folding = folding;
  work->parts = parts;
  work->readsSongs = search.readsSongs();
  work->passed.assign(size_t(rows.size()), 0);
  for (int helper = 1; helper <= helpers; ++helper) {
    std::function<void()> help = [work, helper] {
      Velk::HandOver::acquire(partsHandOver);
      work->run(work->searches[size_t(helper)]);
    };
    Velk::HandOver::release(partsHandOver);
    QThreadPool::globalInstance()->start(std::move(help));
  }
  work->run(work->searches[0]);
  work->partsDone.acquire(parts);
  Velk::HandOver::acquire(partsHandOver);
  MediaList shown;
  // Sized once: growing a list of 100,000 rows by doubling copies it several times over.
  shown.reserve(int(std::count(work->passed.begin(), work->passed.end(), char(1))));
  for (int row = 0; row < rows.size(); ++row) {
    if (work->passed[size_t(row)])
      shown.append(rows.at(row));
  }
  return shown;
}

// ---- Sorting --------------------------------------------------------------------------------------

void VelkAudioDataTableModel::sort(int column, Qt::SortOrder order) {
  if (_mediaList.size() > 1 && column >= 0) {
    auto* job = new SortJob(_mediaList, _filteredMediaList, _sortKeysOf(column), _changeStamp, order, this);
    connect(job, &SortJob::done, this, &VelkAudioDataTableModel::sortedListsCame, Qt::QueuedConnection);
    _latestSortJob = job;
    _sortPool->start(job, 0);
  }
  _sortColumn = column;
  _sortOrder = order;
  _dropsAllowed = column < 0 && _isStore();
}

void VelkAudioDataTableModel::sortedListsCame(SortJob* job) {
  Velk::HandOver::acquire(SortJob::handOver);
  // Jobs run side by side on the pool and may report out of order: only the last sort asked for
  // may set the rows, or an earlier column's order could come back over it.
  const bool latest = job == _latestSortJob;
  if (latest)
    _latestSortJob = nullptr;
  if (job->stamp() != _changeStamp) {
    qDebug() << "GUI(Browser):"
             << "void __thiscall VelkAudioDataTableModel::sortedListsCame(class SortJob *)"
             << "error" << _changeStamp << job->stamp();
    // The list changed under the last sort asked for: without a new one the list would stay
    // unsorted under a sorted header.
    if (latest && _sortColumn >= 0)
      sort(_sortColumn, _sortOrder);
  } else if (latest) {
    beginResetModel();
    _mediaList = job->mediaList();
    _filteredMediaList = job->filteredMediaList();
    ++_listGeneration;
    _searchTextsChanged();
    endResetModel();
  }
  job->deleteLater();
}

QSharedPointer<const SongSortKeys> VelkAudioDataTableModel::_sortKeysOf(int column) {
  // A few columns are kept: the keys of a column of 100,000 rows take megabytes.
  constexpr int kKeptColumns = 4;
  _keptSortColumns.removeOne(column);
  _keptSortColumns.append(column);
  if (_keptSortColumns.size() > kKeptColumns) {
    const int oldest = _keptSortColumns.takeFirst();
    _sortKeys.remove(oldest);
    _changedSortRows.remove(oldest);
  }
  QSharedPointer<const SongSortKeys>& keys = _sortKeys[column];
  QSet<const MediaItem*>& changed = _changedSortRows[column];
  if (!keys)
    keys = QSharedPointer<const SongSortKeys>::create(_mediaList, column);
  else if (!changed.isEmpty())
    keys = QSharedPointer<const SongSortKeys>::create(*keys, changed);
  changed.clear();
  return keys;
}

void VelkAudioDataTableModel::_sortKeysChanged(const MediaItem* item) {
  _searchRowChanged(item);
  for (const int column : qAsConst(_keptSortColumns))
    _changedSortRows[column].insert(item);
}

void VelkAudioDataTableModel::_dropSortKeys() {
  _keptSortColumns.clear();
  _sortKeys.clear();
  _changedSortRows.clear();
}

void VelkAudioDataTableModel::_searchTextsChanged() {
  _searchTexts.reset();
  _changedSearchRows.clear();
  ++_searchTextsStamp;
}

void VelkAudioDataTableModel::_searchRowChanged(const MediaItem* item) {
  // Kept also while there are no texts: a job may be folding them from the rows before the change.
  _changedSearchRows.insert(item);
}

void VelkAudioDataTableModel::_searchTextsAppended(int rowsBefore,
                                                   const QSharedPointer<const FoldedSongTexts>& batchTexts) {
  const bool standing = rowsBefore == 0 || (_searchTexts && _searchTexts->rowCount() == rowsBefore);
  if (!standing || !batchTexts || batchTexts->rowCount() != _mediaList.size() - rowsBefore) {
    _searchTextsChanged();
    return;
  }
  if (rowsBefore == 0) {
    _searchTexts = batchTexts;
  } else {
    const auto texts = QSharedPointer<FoldedSongTexts>::create(*_searchTexts);
    texts->append(*batchTexts);
    _searchTexts = texts;
  }
  ++_searchTextsStamp;
}
