#pragma once
// The music browser's widget and coordinator: a splitter with the location tree on the left and,
// on the right, the song list or the (never painted) snapshots page. It owns the song database, the
// nine roots' providers, the three job threads, the tree and song list models and views, the
// missing-file search and the one context menu with its actions, and it turns the job threads'
// reports into the engine's analysis progress. The song list's header and the item delegate of both
// views reach the views through it.
//
// Destruction is ordered so that nothing still running can reach a member that has gone: a crate
// removal waiting for the user's answer is cancelled, the analysis walker is told to stop, the
// spiders' jobs are cancelled, every pool job the controller started is waited for, and only then
// do the members go.
//
// Threads: GUI thread, except where a member says otherwise. The spiders report by queued signals
// (the "SongPtr" and "FolderPtr" meta types are registered at construction).

#include "app/browser/IBrowserViews.h"
#include "app/browser/VelkBrowserModel.h"
#include "app/browser/VelkTreeView.h"
#include "app/library/DatabaseController.h"
#include "app/library/DeviceMonitor.h"
#include "app/library/Folder.h"
#include "app/library/Song.h"
#include "app/library/SpiderJob.h"
#include "app/panel/KeyboardStateHandle.h"
#include "common/state/Property.h"
#include "common/state/RefCounted.h"
#include "platform/threads/HandOver.h"

#include <QFuture>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPersistentModelIndex>
#include <QSet>
#include <QSplitter>
#include <QStringList>
#include <QVector>
#include <atomic>
#include <functional>

class DataSpider;
class DeclarativeMessageBox;
class IDataProvider;
class IDataStore;
class MediaItem;
class MissingFilesSearch;
class QAction;
class QHeaderView;
class QMenu;
class QQuickItem;
class QStackedWidget;
class SongListHeader;
class StateMap;
class VelkAudioDataTableModel;
class VelkBrowserItemDelegate;
class VelkScriptRoot;

class VelkBrowserController : public QSplitter, public Property::Observer, public IBrowserViews {
  Q_OBJECT
public:
  /// root gives the state map and the menu's keyboard state; messageRoot shows the message boxes.
  /// A null monitor leaves the file-system and iPod roots without drive reports.
  VelkBrowserController(VelkScriptRoot* root, DeviceMonitor* monitor, VelkScriptRoot* messageRoot,
                        QWidget* parent = nullptr);
  ~VelkBrowserController() override;

  // ---- Shared lookups ---------------------------------------------------------------------------

  /// The provider whose root is the path's prefix (up to the first '/' after the first character);
  /// null when none is.
  IDataProvider* providerForPath(const QString& path) const;
  /// The row behind an index of the location tree or of the song list; null otherwise.
  MediaItem* itemFromIndex(const QModelIndex& index) const;
  /// The selected rows (column 0) of whichever view has the keyboard focus; empty for neither.
  QModelIndexList selectedRows() const;
  /// Whether the item's folder is one of the providers' roots, letter case ignored.
  static bool isRootItem(const MediaItem* item, const QList<IDataProvider*>& providers);
  /// Runs the location change for the current location again and redraws the list.
  void refreshCurrentLocation();
  void reloadCurrentLocation() override;

  /// Hands the skin's drag item to both views.
  void setDragItem(QQuickItem* item);

  /// Fills the one context menu for a row of the location tree.
  void buildLocationMenu(MediaItem* item);

  /// Keeps a pool job the controller started, so the destructor waits for it.
  void keepJob(const QFuture<void>& job);
  /// Keeps the analysis walker, which the analysis stop also waits for; it stops queueing once
  /// stopAnalysisRequested is set.
  void keepAnalysisWalker(const QFuture<void>& walker);

  // ---- Parts the tests and the QML item reach ---------------------------------------------------

  const QStringList& filePatterns() const { return _filePatterns; }
  const QList<IDataProvider*>& providers() const { return _providers; }
  DatabaseController& database() { return _database; }
  QSplitter* browserWidget() override { return this; }
  VelkBrowserModel* browserModel() const override { return _browserModel; }
  VelkAudioDataTableModel* tableModel() const override { return _tableModel; }
  VelkTreeView* locationView() override { return &_locationView; }
  VelkTreeView* fileListView() override { return &_fileListView; }
  QHeaderView* locationHeader() override { return _locationHeader; }
  QWidget* locationHeaderHolder() override { return _locationHeaderHolder; }
  SongListHeader* songListHeader() const { return _songListHeader; }
  VelkBrowserItemDelegate* itemDelegate() const { return _itemDelegate; }
  QStackedWidget* rightPane() const { return _rightPane; }
  QWidget* snapshotsPage() const { return _snapshotsPage; }
  QMenu* contextMenu() const override { return _contextMenu; }
  DataSpider* metadataSpider() const { return _metadataSpider; }
  DataSpider* additionSpider() const { return _additionSpider; }
  DataSpider* analysisSpider() const { return _analysisSpider; }
  QAction* stopAnalyzingAction() const { return _stopAnalyzingAction; }
  /// The analysis batch: songs queued and songs finished (the analysis start counts them).
  void setAnalysisBatch(int total, int done);
  int analysisTotal() const { return _analysisTotal.load(std::memory_order_relaxed); }
  int analysisDone() const { return _analysisDone; }
  float analysisPercent() const override { return _analysisPercent; }
  QString currentAnalysisLocation() const override { return _currentAnalysisLocation; }
  bool stopAnalysisRequested() const { return _stopAnalysisRequested.load(std::memory_order_relaxed); }
  FolderPtr currentFolder() const { return _currentFolder; }
  QModelIndex currentLocationIndex() const { return _currentLocationIndex; }
  QModelIndex currentCrateMark() const override { return _currentCrateMark; }
  QModelIndex currentPlaylistMark() const override { return _currentPlaylistMark; }
  int savedSortColumn() const { return _savedSortColumn; }
  /// The tracks the decks loaded during this run; each batch of the song list marks their rows.
  QSet<QString>& playedPaths() { return _playedPaths; }

  /// Whether the FFmpeg build opens AAC and M4A files; the process's answer unless a test says.
  static void setQuickTimeProbe(bool (*probe)());

  // ---- Editing the library: adding, crates and playlists, the song menu, analysis requests -----

  /// Adds the selected songs, and the selected file-system folders through the adding spider, to
  /// the store of rootPath.
  void addToDB(const QString& rootPath, bool recursive);
  /// Adds the selected songs to the crate or playlist itemPath (a full path, or one below rootPath);
  /// with select, it becomes the marked crate or playlist.
  void addToCratesPlaylist(const QString& rootPath, const QString& itemPath, bool select);
  /// Fills the context menu for a song-list row; nothing for null.
  void buildSongContextMenu(MediaItem* item);
  /// Appends every folder below the provider's current folder, each followed by those below it.
  static void collectFolders(QVector<FolderPtr>& out, IDataProvider* provider);
  void createCrate(MediaItem* item);
  void createPlaylist();
  /// A default-named crate under parentItem (null: the first selected row) or a playlist, with its
  /// name editor open.
  void createSubItem(const QString& rootPath, MediaItem* parentItem);
  /// Opens the name editor when the item is a crate or playlist.
  void renameItem(MediaItem* item);
  /// Asks whether the songs of a removed sub-crate stay in the crates above; the box is returned.
  DeclarativeMessageBox* showCrateRemovalQuestion();
  void analyzeItem(MediaItem* item, bool force);
  /// Queues the selected songs for analysis and walks each selected folder on the global pool.
  void analyzeSelection(bool recursive, bool force);
  const QList<QAction*>& crateActions() const { return _crateActions; }
  const QList<QAction*>& playlistActions() const { return _playlistActions; }
  const QSet<QString>& playedPaths() const { return _playedPaths; }

  // ---- Playlist files, crate copies, stored songs kept current, iTunes songs in the database ----

  /// 0 before the iTunes library was handled, 1 while its songs are in the database, 2 while not.
  int iTunesDbState() const { return _iTunesDbState.load(); }

  /// The deck, cancel and search properties: played marks, the session playlist, the stops, and
  /// the iTunes songs in the database.
  void stateChanged(Property* property) override;

signals:
  void fileListSectionVisibilityChanged(int sectionIndex);
  void snapShotPageWidth(int width);
  /// The import of the playlist file fileName ended, with a playlist made or not.
  void playlistFileLoaded(const QString& fileName);

public slots:
  // ---- Location navigation ----------------------------------------------------------------------
  void locationItemClicked(const QModelIndex& index);
  void locationItemChanged(const QModelIndex& currentIndex, const QModelIndex& previousIndex);
  void refreshDatabaseView();
  /// A folder the adding spider stored: appended under its root row once.
  void updateTree(FolderPtr subroot);
  /// Saves the list's sort (unless reload) and shows it unsorted; with reload, reads it again.
  void resetSortingMode(bool reload);
  void resetSortingMode();

  // ---- Location menu ----------------------------------------------------------------------------
  void locationContextMenu(const QPoint& point);
  void loadPlayListSlot();
  void stopSongsAddition();
  void databaseAdditionFinished();
  /// Hands the crate question's answer to the crate provider, queued.
  void onCrateRemoveDialogFinished(int result);

  // ---- Job threads and analysis progress --------------------------------------------------------
  void onSongsArrived(FolderPtr folder, const QVector<SongPtr>& songs, int countAfterFiltering);
  void onMediaListChanged();
  void metadataReadingFinished();
  // The spiders' reports of a song; by reference, so that Qt's queued call copies nothing before
  // the slot has taken the spider's hand-over.
  void songAnalyzeStarted(const SongPtr& song);
  void vkdProgress(float percent);
  void songAnalyzed(const SongPtr& song, int result);
  void songsAnalyzeFinished();
  /// Stops the analysis walker and the analysis jobs, spinning the event loop while it waits.
  void stopAnalyzeSlot();

  // ---- Editing the library ----------------------------------------------------------------------
  void addToDatabaseSlot();
  void addToDatabaseRecurseSlot();
  void addToCratesSlot();
  void addToPlaylistSlot();
  void audioDataContextMenu(const QPoint& point);
  void createCrateSlot();
  void createPlaylistSlot();
  void addToNewCrateSlot();
  void addToNewPlaylistSlot();
  void doAddToNewCratesPlaylist(const QString& type);
  void renameSlot();
  void onCrateRemove();
  void analyzeSlot();
  /// Writes the current song's path as the track preview's.
  void currentItemChangedInFileList(const QModelIndex& currentIndex, const QModelIndex& previousIndex);
  // ---- Playlist files, crate copies, stored songs kept current, iTunes songs in the database ----
  /// Makes the playlist file's entries a playlist of the song database; nothing for an empty name.
  /// The file is read on a pool thread, and the playlist made once it is read (playlistFileLoaded).
  void loadNamedPlaylist(const QString& fname);
  /// Copies the selected crate (or stored folder) with its songs and sub-folders into a sibling.
  void duplicateSlot();
  /// A song edited in the list: written to its store (when it has one) and to its analysis file.
  void mediaItemEdited(MediaItem* item);
  /// The missing-file search found the song of provider + oldPath at newPath.
  void replaceSong(const QString& provider, const QString& oldPath, const QString& newPath);
  /// The iTunes library was read again (RootChanged for "/iTunes/"): its songs in the database follow.
  void iTunesDataUpdated(DeviceMonitor::eStatus status, const QString& path);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  /// The browser's menus and messages are translated under one context, "Browser".
  static QString _tr(const char* text);
  void _openDatabase(StateMap* map);
  /// Starts a new library in place of the refused one and brings the database, crates and
  /// playlists roots to it.
  void _startNewLibrary();
  void _createSpiders();
  void _createProviders(DeviceMonitor* monitor);
  void _createModels();
  void _createViews();
  void _createActions();
  QAction* _action(const QString& text);
  /// Repaints the marked row (when any) and forgets it.
  void _clearMark(QPersistentModelIndex& mark);
  /// Moves the crate and playlist marks for a change from previous to the current item.
  void _updateMarks(MediaItem* currentItem, const QModelIndex& previous, MediaItem* previousItem);
  void _showSnapshotsPage(MediaItem* currentItem, MediaItem* previousItem);
  QString _rootOf(const MediaItem* item) const;
  void _sortAgain();
  void _resetAnalysisProgress();
  void _waitForKeptJobs();
  /// Runs the job on Qt's pool and keeps it (keepJob). The job sees what the GUI thread made before
  /// it started, and the GUI thread sees what the job made once it has waited for the job.
  QFuture<void> _startJob(std::function<void()> job);

  // ---- Editing the library ----------------------------------------------------------------------
  void _connectEditing();
  /// The store of the root and its provider; null, with the warning under signature, without one.
  IDataStore* _storeFor(const QString& rootPath, const char* signature, IDataProvider** provider) const;
  /// The song menu's crate or playlist entry that sent the signal, added to as the marked one.
  void _addFromMenu(const QList<QAction*>& actions, const QString& rootPath, const char* chosen);
  QMenu* _songSubmenu(const char* title);
  void _trackNameChanged(int deck);
  void _playChanged(int deck);
  /// On a pool thread: queues the folder's songs, then (recursive) those below it, until stopped.
  void _analyzeFolder(const FolderPtr& folder, const DataProviderPtr& provider, bool recursive, bool force);
  /// Queues the song unless its analysis file exists (or force); counts it when the spider took it.
  void _queueAnalysis(const SongPtr& song, bool force);
  QVector<FolderPtr> _crateFolders;
  QVector<FolderPtr> _playlistFolders;
  QList<QAction*> _crateActions;
  QList<QAction*> _playlistActions;
  // The submenus of the last song menu, deleted when the menu is built again.
  QList<QMenu*> _songSubmenus;
  // Whether the cancel property had its state: the first state to arrive is the engine's initial
  // one, not a request to stop.
  bool _addingCancelKnown = false;
  bool _analyzeCancelKnown = false;
  // Per deck: its current track went to the session playlist already.
  bool _deckPlayNoted[4] = {false, false, false, false};
  // ---- Playlist files, crate copies, stored songs kept current, iTunes songs in the database ----
  /// What a pool thread read of a playlist file for loadNamedPlaylist.
  struct PlaylistFileEntries;
  /// Pool thread: the file's entries as absolute paths, each with whether its file exists.
  static PlaylistFileEntries _readPlaylistFile(StateMap* map, const QStringList& filePatterns, const QString& fname);
  /// GUI thread: the playlist of the file read, with its entries, made in the database and the tree.
  void _makePlaylist(const QString& fname, const PlaylistFileEntries& entries, const char* signature);
  /// The connections of the table model, the missing-file search and the iTunes watch to the slots.
  void _connectStoredSongUpdates();
  /// Follows "/Engine/Preferences/SearchITunes": adds the iTunes songs to the database when it is
  /// on, removes them when it is off.
  void _searchITunesChanged();
  /// Pool thread: copies the songs of source's current folder into destination's, then each
  /// sub-folder, recursively. Both are clones of the job's own.
  void _duplicateContents(IDataProvider* source, IDataProvider* destination);
  /// Starts an iTunes job (on its own clones made here) after the iTunes job started before it.
  void _startITunesJob(bool add, bool remove);
  /// Pool thread, under _iTunesMutex: each works on clones of its own and does nothing unless the
  /// state is 2 (add) or 1 (remove).
  void _addITunesSongsToDatabase(IDataProvider* iTunes, IDataProvider* database);
  void _removeITunesFromDatabase(IDataProvider* database);

  VelkScriptRoot* const _scriptRoot;
  ilx::RefPtr<StateMap> _stateMap;
  ilx::RefPtr<Property> _analyzeProgress;
  ilx::RefPtr<Property> _analyzeProgressInfo;
  ilx::RefPtr<Property> _addingCancel;
  ilx::RefPtr<Property> _analyzeCancel;
  ilx::RefPtr<Property> _deckTrackName[4];
  ilx::RefPtr<Property> _deckPlay[4];
  ilx::RefPtr<Property> _snapshotsPageVisible;
  ilx::RefPtr<Property> _busy;
  ilx::RefPtr<Property> _searchITunes;
  ilx::RefPtr<Property> _searchIPod;
  bool _quickTimePresent = false;
  QList<IDataProvider*> _providers;
  VelkBrowserItemDelegate* _itemDelegate = nullptr;
  QHeaderView* _locationHeader = nullptr;
  QWidget* _locationHeaderHolder = nullptr;
  VelkTreeView _locationView;
  QStackedWidget* _rightPane = nullptr;
  QWidget* _snapshotsPage = nullptr;
  VelkTreeView _fileListView;
  SongListHeader* _songListHeader = nullptr;
  QSet<QString> _playedPaths;
  FolderPtr _currentFolder;
  QModelIndex _currentLocationIndex;
  VelkBrowserModel* _browserModel = nullptr;
  VelkAudioDataTableModel* _tableModel = nullptr;
  QMenu* _contextMenu = nullptr;
  KeyboardStateHandle _menuKeyboardState;

  QAction* _addToDatabaseAction = nullptr;
  QAction* _addToDatabaseRecursiveAction = nullptr;
  QAction* _addToCratesAction = nullptr;
  QAction* _addToNewCrateAction = nullptr;
  QAction* _addToNewPlaylistAction = nullptr;
  QAction* _removeAction = nullptr;
  QAction* _addToPlaylistAction = nullptr;
  QAction* _analyzeAction = nullptr;
  QAction* _analyzeRecursiveAction = nullptr;
  QAction* _loadPlaylistAction = nullptr;
  QAction* _createCrateAction = nullptr;
  QAction* _createPlaylistAction = nullptr;
  QAction* _renameAction = nullptr;
  QAction* _duplicateAction = nullptr;
  QAction* _removeFilesAction = nullptr;
  QAction* _stopAnalyzingAction = nullptr;
  QAction* _forceAnalyzeAction = nullptr;
  QAction* _forceAnalyzeRecursiveAction = nullptr;
  QAction* _stopAdditionAction = nullptr;

  DataSpider* _metadataSpider = nullptr;
  DataSpider* _additionSpider = nullptr;
  DataSpider* _analysisSpider = nullptr;
  QString _currentAnalysisLocation;
  // Raised by the GUI thread and by the analysis walkers on pool threads (one add per queued song,
  // none may be lost); reset by the GUI thread. Only its own value matters: relaxed.
  std::atomic<int> _analysisTotal{0};
  int _analysisDone = 0;
  // Written by the GUI thread (the analysis spider's reports); read by the item delegate there.
  float _analysisPercent = 0.0f;
  QStringList _filePatterns;
  QMap<int, QString> _columnTitles;
  VelkScriptRoot* const _messageRoot;
  // Set by the GUI thread (the stop, the destructor); polled without a lock by the analysis walker
  // on its pool thread, which only stops queueing on it: relaxed.
  std::atomic<bool> _stopAnalysisRequested{false};
  QSet<QString> _fetchRoots;
  QPersistentModelIndex _currentCrateMark;
  QPersistentModelIndex _currentPlaylistMark;
  DatabaseController _database;
  // Every pool job started by the controller that may still run; added and pruned on the GUI
  // thread, waited for by the destructor.
  QList<QFuture<void>> _keptJobs;
  // Orders the controller's pool jobs (_startJob) with the GUI thread for the thread sanitizer,
  // which does not see the pool's and the futures' own locks. One for all jobs, so that a job
  // reaches it without reading anything of its own first.
  static inline Velk::HandOver::Token _jobHandOver;
  QFuture<void> _analysisFuture;
  MissingFilesSearch* _missingFilesSearch = nullptr;
  int _savedSortColumn = -1;
  Qt::SortOrder _savedSortOrder = Qt::AscendingOrder;

  // ---- Playlist files, crate copies, stored songs kept current, iTunes songs in the database ----
  // Read anywhere; changed by the iTunes jobs and the GUI thread, always under _iTunesMutex, which
  // each iTunes job holds for its whole run.
  std::atomic<int> _iTunesDbState{0};
  QMutex _iTunesMutex;
  // The iTunes job started last (GUI thread): the next one waits for it, so a switch on and off
  // are applied in that order.
  QFuture<void> _lastITunesJob;
};
