#pragma once
// The item model of the browser's song list: the songs of the folder selected in the tree, read in
// batches on a background thread and kept as rows in two HashedMediaLists, every row read so far
// (mediaList) and the rows shown (filteredMediaList: all of them, or those that pass the search).
// It answers the views (rows, sixteen columns, colours, flags), writes edited cells back into the
// song, narrows the list by the engine's search and ignore terms, and sorts it on its own pool.
//
// Rows arrive in batches: 256 songs first (8 while searching), then 4,096 at a time until the
// provider has no more. Placeholder rows stand below the loaded rows while a batch is read, and the
// folder's total, once known, is shown as rows at once, so the scroll bar shows the folder's length
// before it is read. Searching and sorting run off the GUI thread and replace the shown rows in one
// model reset.
//
// Threads: the GUI thread makes every item-model call and runs every slot. One background job runs
// at a time on Qt's global pool (jobFuture): the batch reader or the filter job; the reader uses the
// provider while the GUI thread leaves it alone (the provider is replaced and deleted only after
// the job was stopped and waited for). Sort jobs run on the model's own pool, on copies of the
// lists and on sort keys read on the GUI thread. Results come back as queued signals. Each member
// shared with a job says below how.

#include "app/browser/HashedMediaList.h"
#include "app/browser/SongSearch.h"
#include "app/library/ISongTableModel.h"
#include "common/state/Property.h"
#include "common/state/RefCounted.h"
#include "platform/threads/HandOver.h"

#include <QAbstractTableModel>
#include <QFuture>
#include <QFutureWatcher>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QSharedPointer>
#include <QStringList>
#include <QUrl>
#include <QVector>
#include <atomic>
#include <functional>

class DataProviderWorkerPool;
class IDataProvider;
class IDataStore;
class QItemSelectionModel;
class QMimeData;
class QThreadPool;
class SongSortKeys;
class SortJob;
class StateMap;

class VelkAudioDataTableModel : public QAbstractTableModel, public Property::Observer, public ISongTableModel {
  Q_OBJECT
public:
  /// filePatterns are the supported audio file patterns ("*.mp3"); the model observes the search
  /// properties of stateMap's "/Engine/Browser/" and holds its busy counter while jobs run.
  VelkAudioDataTableModel(const QStringList& filePatterns, StateMap* stateMap, QObject* parent = nullptr);
  ~VelkAudioDataTableModel() override;

  // ---- Item model -------------------------------------------------------------------------------

  /// The shown rows; the folder's announced total while no search narrows them.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  /// Display, edit and user roles give the cell; the foreground role the invalid colour for a song
  /// whose metadata could not be read, else the played colour for a played one. A placeholder row
  /// gives nothing.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  /// Only the edit role writes: the cell and the song's field; then itemEdited.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  /// The column names, and the marked colour for the searched columns' headers.
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  /// Rows are selectable, editable and draggable; the list takes drops only while it is a store's
  /// list in store order and not searched.
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  /// Starts reading the next batch.
  void fetchMore(const QModelIndex& parent) override;
  /// Sorts on the sort pool; column -1 starts nothing and allows drops again.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  // ---- The list's folder ------------------------------------------------------------------------

  /// Shows provider's current folder and takes the provider over; nothing when it is the current
  /// one.
  void replaceDataProvider(IDataProvider* provider) override;
  /// The provider's current folder; null without one.
  FolderPtr currentFolder() const;
  /// Empties the list in one model reset.
  void resetMediaList();

  // ---- Rows ---------------------------------------------------------------------------------------

  void setColumnNames(const QStringList& names);
  /// The scheme's colours of invalid and played songs' texts, and of searched columns' headers.
  void setSchemeColors(const QVariant& invalidText, const QVariant& playedText, const QVariant& markedHeader);
  /// The row's item; null outside the shown rows.
  MediaItem* itemAt(int row) const;
  /// The shown row of a song location (column 0); invalid when not shown.
  QModelIndex indexOfLocation(const QString& location) const;

  // ---- Search -----------------------------------------------------------------------------------

  /// Adds or removes column's field among the searched ones; takes effect with the next filtering.
  void checkColumnForSearching(int column, bool searched);
  /// The columns whose headers are tinted; filters again while a search is set.
  void setSearchColumnMarks(const QSet<int>& columns);
  /// The search test of a song, on any thread. A song whose metadata was never read fails.
  bool isSongMatch(const SongPtr& song) const;
  /// A search or ignore term is set.
  bool filterActive() const { return _filterActive; }

  void stateChanged(Property* property) override;

  // ---- Rows that change while shown (VelkAudioDataTableModelChanges.cpp) ----------------------

  /// Removes loaded rows from the shown rows and from every row read (the same items wherever they
  /// are, while a search narrows the shown rows); the songs and their store stay. False for rows
  /// that are not loaded.
  bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
  /// Inserts empty rows at shown row (at most the number of loaded rows), and at the same item's
  /// place among every row read.
  bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
  /// Removes the rows of the songs, as the removal task found them: from the last song to the
  /// first, each run of rows directly above one another in one removeRows.
  void removeSongRows(const QVector<SongPtr>& songs);
  /// The provider of the shown folder; null without one.
  IDataProvider* dataProvider() const { return _dataProvider; }

  /// A location rewritten onto the root of the listed songs: a song reported under another root
  /// than the one that lists it finds its row.
  QString toListLocation(const QString& location) const;
  /// Shows the row of the location (rewritten onto the list's root) as played.
  void markPlayed(const QString& location);
  void markPlayedLocations(const QSet<QString>& locations);
  /// Gives the row of oldLocation's song the new location; false when no row has it.
  bool replaceSongLocation(const QString& oldLocation, const QString& newLocation);

  /// "application/vnd.text.list" (the dragged songs' locations), then "text/uri-list".
  QStringList mimeTypes() const override;
  /// The dragged songs whose files exist, each file once: its URL and its location. Null when no
  /// file exists.
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDropActions() const override;
  Qt::DropActions supportedDragActions() const override;
  /// On a store's list: songs of this list are moved behind the row above row (to the top for row
  /// 0), in the store and in the rows; audio files from outside are added to the store and the list
  /// is read again. False on a list that is no store's, or a move the list cannot take.
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;
  /// The list shows a store's songs in store order, unsearched: songs may be moved.
  bool canReorder() const;
  /// Moves item directly behind anchor (to the top without anchor) in list; false when they are
  /// the same or either is not in list.
  static bool reorderItem(HashedMediaList& list, MediaItem* anchor, MediaItem* item);
  /// reorderItem in every row read and, when that worked, in the shown rows.
  bool reorderItems(MediaItem* anchor, MediaItem* item);

public slots:
  /// A song's tags were read (result 1: its file could not be read).
  void songMetadataAnalyzed(SongPtr song, int result);
  /// A song was analysed: its BPM, bitrate and length, where known.
  void songVkdAnalyzed(SongPtr song);
  /// Starts removing the selected songs from the store; false when no task started.
  bool removeSelectedIndexes(QItemSelectionModel* selectionModel);

public slots:
  /// Stops the running job and starts a new list: of dp's current folder, taking dp over (the
  /// provider replaced is deleted), or without dp of the present provider's folder again.
  void updateDataProvider(IDataProvider* dp);
  void updateDataProvider();
  /// Runs the filter job, or, while a job runs, tries again a second later.
  void applyFilters();

signals:
  void itemEdited(MediaItem* item);
  /// A batch was read: the folder, its songs, how many passed the search, and the folder's total
  /// when the read began at its start (else -1).
  void songsArrived(FolderPtr parent, QVector<SongPtr> songs, int countAfterFiltering, int totalCount = -1);
  /// The provider is being replaced.
  void mediaListChanged();
  /// A filter job finished.
  void songsFiltered(MediaList newFilteredMediaList);

private slots:
  void addSongs(FolderPtr parent, QVector<SongPtr> songs, int countAfterFiltering, int totalCount);
  void setFilteredMediaList(MediaList list);
  void resetSearch();
  void searchTermsUpdated();
  /// Fetches for the root, once the running job has finished.
  void fetchMore();
  void sortedListsCame(SortJob* job);

private:
  /// The reader, on a pool thread: count songs after `after` (all that pass the search while one
  /// is set), then songsArrived unless stopped.
  void _backroundSongsRead(IDataProvider* provider, SongPtr after, int count);
  /// The filter job, on a pool thread: the rows of list that pass search, or all without a search.
  /// It tests texts, the folded texts of list, with the parts that hold a row of changed folded
  /// again, or folds them afresh when they do not stand for list; texts it folded go back to be
  /// kept unless the rows changed since textsStamp.
  void _filterSongs(HashedMediaList list, bool filtering, SongSearch search,
                    QSharedPointer<const FoldedSongTexts> texts, QSet<const MediaItem*> changed, quint64 textsStamp);
  /// The rows that pass search by texts, in their order, tested in parts on several threads;
  /// folding is texts itself while some of its parts are still to be folded, else null.
  static MediaList _matchingRows(const MediaList& rows, const SongSearch& search,
                                 const QSharedPointer<const FoldedSongTexts>& texts, FoldedSongTexts* folding);
  /// The debug line of a song left out of a search because its metadata was never read.
  static void _noMetadata();
  /// A copy of the search as it stands (patterns and searched fields), for one job or one batch.
  SongSearch _searchSnapshot() const;
  /// isSongMatch with a given search.
  static bool _passes(const SongSearch& search, const Song& song);
  /// Asks the running job to stop, waits for it and clears the request.
  void _stopJob();
  /// Starts job, the reader or the filter job, on a pool thread as the running job.
  void _startJob(std::function<void()> job);
  /// Waits until the running job, if any, has ended.
  void _waitForJob();
  /// Moves the row count to newCount around change(), announcing the rows at the end that appear
  /// or go; change must leave rowCount() at newCount.
  template <class Change>
  void _changeRowCount(int newCount, Change change);
  void _jobFinished();
  bool _isStore() const;
  /// The keys to sort by column: those kept, with the rows changed since read again, else read now.
  QSharedPointer<const SongSortKeys> _sortKeysOf(int column);
  /// The cells of item changed: the kept keys read its row again before their next sort.
  void _sortKeysChanged(const MediaItem* item);
  /// Rows were added or the list was started again: the kept keys go.
  void _dropSortKeys();
  /// The rows changed otherwise than by an append: the folded search texts go.
  void _searchTextsChanged();
  /// The cells of item changed: the next filter job folds its row again.
  void _searchRowChanged(const MediaItem* item);
  /// The rows of a batch were appended to mediaList, which held rowsBefore rows before: batchTexts,
  /// the texts the reader folded for them, are appended to the kept texts when those stand for the
  /// rows before; else the kept texts go.
  void _searchTextsAppended(int rowsBefore, const QSharedPointer<const FoldedSongTexts>& batchTexts);

  HashedMediaList _mediaList;
  HashedMediaList _filteredMediaList;
  QStringList _columnNames;
  const QStringList _filePatterns;
  Qt::SortOrder _sortOrder = Qt::AscendingOrder;
  int _sortColumn = -1;
  int _pendingRows = 0;
  int _announcedTotal = 0;
  ilx::RefPtr<StateMap> _stateMap;
  ilx::RefPtr<Property> _resetSearchProperty;
  ilx::RefPtr<Property> _searchTermProperty;
  ilx::RefPtr<Property> _ignoreTermProperty;
  ilx::RefPtr<Property> _busyProperty;
  // Replaced and deleted on the GUI thread only while no job runs; the reader gets it as argument.
  IDataProvider* _dataProvider = nullptr;
  SongPtr _lastSong;
  bool _totalAnnounced = false;
  // Written by the GUI thread and by the reader at the folder's end; read by the GUI thread.
  std::atomic<bool> _canFetch{false};
  // Written by the GUI thread; read by the reader before each provider call.
  std::atomic<bool> _filterActive{false};
  // Whether the shown rows are a search result; changes only inside a model reset, so that the
  // row count changes only as announced. GUI thread.
  bool _shownFiltered = false;
  // Written by the GUI thread; polled by the reader between provider calls.
  std::atomic<bool> _stopRequested{false};
  bool _dropsAllowed = true;

  // The search. _patternLock guards the two texts, the two word lists and _searchFields: the GUI
  // thread changes them, the jobs and isSongMatch copy them.
  mutable QMutex _patternLock;
  QString _searchText;
  QString _ignoreText;
  QVector<SearchWord> _searchPatterns;
  QVector<SearchWord> _ignorePatterns;
  QStringList _searchFields;
  QSet<int> _markedColumns;           // GUI thread
  QHash<QString, int> _fieldNumbers;  // made in the constructor, read only after

  // The running background job, the reader or the filter job, and its watcher. GUI thread.
  QFuture<void> _jobFuture;
  /// Orders a job's start before its run on the pool thread, and its report and its end before
  /// what the GUI thread does with them, for the thread sanitizer, which sees neither the pool's,
  /// the future's nor the queued report's own locks. One for all models: a job takes it before it
  /// reads anything of its own.
  static inline Velk::HandOver::Token _jobHandOver;
  QFutureWatcher<void> _jobWatcher;
  bool _fetchWhenIdle = false;
  // A filter asked for while a job ran: started when it ends.
  bool _filterWhenIdle = false;
  // A batch the reader has posted and addSongs has not taken yet: set by the reader before it
  // emits, cleared by addSongs. A batch posted before the list was started again is stale: counted
  // in _staleBatches (GUI thread) and dropped on arrival.
  std::atomic<bool> _batchPosted{false};
  int _staleBatches = 0;
  // Grows when the rows of mediaList are replaced (a new list, a sort taken); a filter job's result
  // applies to the list of its start only, with the rows appended since tested on arrival. GUI
  // thread.
  quint64 _listGeneration = 0;
  quint64 _filterJobGeneration = 0;
  int _filterJobSize = 0;
  QThreadPool* _sortPool;
  // Grows with each change of the lists; a sort result carries the stamp of its start. GUI thread.
  quint64 _changeStamp = 0;
  // The last sort asked for, until it reports: only its result is taken, and asked for again when
  // it came too late; an earlier job's result is dropped. GUI thread.
  const SortJob* _latestSortJob = nullptr;
  // The sort keys of the columns sorted by lately, the latest last, with the rows whose cells
  // changed since each was read. GUI thread; the jobs share the keys, which never change.
  QVector<int> _keptSortColumns;
  QHash<int, QSharedPointer<const SongSortKeys>> _sortKeys;
  QHash<int, QSet<const MediaItem*>> _changedSortRows;
  // The search texts of mediaList as it stands, folded by the reader batch by batch or by a filter
  // job; null after a change of the rows other than an append, until a job folds them again. Any
  // replacement grows the stamp, so that a job's texts are kept only when nothing replaced them
  // while it ran. The rows whose cells changed since are folded again by the next filter job,
  // which takes them over; a job whose texts are not kept gives them back. GUI thread; the jobs
  // share the texts, which never change.
  QSharedPointer<const FoldedSongTexts> _searchTexts;
  quint64 _searchTextsStamp = 0;
  QSet<const MediaItem*> _changedSearchRows;
  // The texts of the batch on its way to addSongs, posted by the reader just before it. GUI thread.
  QSharedPointer<const FoldedSongTexts> _batchTexts;
  QVariant _invalidTextColor;
  QVariant _playedTextColor;
  QVariant _markedHeaderColor;

  // ---- Rows that change while shown ---------------------------------------------------------------

  /// The engine's report of a BPM the user changed: "<bpm>/<file path>".
  void _changedMetaDataFile();
  /// A metadata result for the row of item: its fields or its invalid mark, its cells, the search.
  void _applyMetadata(const MediaItemPtr& item, const SongPtr& song, int result);
  /// The locations of a drag payload, up to the first string that is not well formed.
  static QStringList _draggedLocations(const QByteArray& payload);
  bool _moveDraggedSongs(IDataStore* store, const QStringList& locations, int row);
  bool _addDroppedFiles(IDataStore* store, const QList<QUrl>& urls);

  ilx::RefPtr<Property> _changedMetaDataProperty;
  // The removal tasks' pool, a child; deleted first by the destructor, which waits for its tasks.
  DataProviderWorkerPool* _workerPool = nullptr;
};
