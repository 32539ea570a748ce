/*
 * Sets up and takes down the song browser: a splitter with the location tree on the left and a
 * stack of the snapshots page and the song list on the right. Construction runs from the database
 * through the spiders and providers to the models and then the views, since each layer is given
 * the ones before it. The spiders report by signals to the table model, which the song list shows.
 * Jobs begun by _startJob leave their futures in _keptJobs, and the destructor waits for those
 * before it takes the layers down from the views to the database.
 */
#include "app/browser/VelkBrowserController.h"

#include "app/browser/MissingFilesSearch.h"
#include "app/browser/SearchTexts.h"
#include "app/browser/SongListHeader.h"
#include "app/browser/VelkAudioDataTableModel.h"
#include "app/browser/VelkBrowserItemDelegate.h"
#include "app/library/CrateProvider.h"
#include "app/library/CrateStateWatch.h"
#include "app/library/DBDataProvider.h"
#include "app/library/DataSpider.h"
#include "app/library/DeviceMonitor.h"
#include "app/library/FSDataProvider.h"
#include "app/library/FSStateWatch.h"
#include "app/library/MusicStateWatch.h"
#include "app/library/PlayListProvider.h"
#include "app/library/QuickTime.h"
#include "app/library/SnapshotsDataProvider.h"
#include "app/library/UserFolderProviders.h"
#include "app/library/iPodDataProvider.h"
#include "app/library/iPodStateWatch.h"
#include "app/library/iTunesDataProvider.h"
#include "app/library/iTunesStateWatch.h"
#include "app/panel/VelkScriptRoot.h"
#include "common/state/StateMap.h"
#include "common/state/translators/StringTranslator.h"
#include "platform/threads/PoolJob.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QMenu>
#include <QResizeEvent>
#include <QSplitterHandle>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QThreadPool>
#include <QVBoxLayout>

namespace {

// Read once in each controller's constructor, so a replacement has an effect only on controllers
// made after it.
bool (*quickTimeProbe)() = &isQuickTimePresent;

}  // namespace

QString VelkBrowserController::_tr(const char* text) {
  return QCoreApplication::translate("Browser", text);
}

// Null puts the real check back, so the pointer can be called without a test.
void VelkBrowserController::setQuickTimeProbe(bool (*probe)()) {
  quickTimeProbe = probe ? probe : &isQuickTimePresent;
}

// A null root leaves no state map: the property members filled from it here stay null, no
// observers are added, and the database goes to the fallback folder.
VelkBrowserController::VelkBrowserController(VelkScriptRoot* root, DeviceMonitor* monitor, VelkScriptRoot* messageRoot,
                                             QWidget* parent)
    : QSplitter(parent), _scriptRoot(root), _messageRoot(messageRoot) {
  StateMap* map = root ? root->stateMap() : nullptr;
  // Opened before any provider exists, because the providers are given a pointer to this database
  // and may read it from then on.
  _openDatabase(map);
  _stateMap = map;
  _menuKeyboardState = KeyboardStateHandle::create(QStringLiteral("All"), _scriptRoot);

  _contextMenu = new QMenu(this);
  _contextMenu->installEventFilter(this);

  _filePatterns = QStringList{"*.mp3", "*.wav", "*.mp4", "*.aiff", "*.aif", "*.wma"};
  // The answer has to be known before _createProviders and _createModels, which hand the patterns
  // on: with QuickTime the list has eight entries, without it six.
  _quickTimePresent = quickTimeProbe();
  if (_quickTimePresent) {
    qDebug() << "GUI(Browser):" << Q_FUNC_INFO << "QuickTime detected. Adding M4A file extention";
    _filePatterns << QStringLiteral("*.m4a") << QStringLiteral("*.aac");
  } else {
    qDebug() << "GUI(Browser):" << Q_FUNC_INFO << "QuickTime NOT detected";
  }
  initializeQuickTime();
  // Qt can carry these types through queued signals between threads only once they are registered
  // by name.
  qRegisterMetaType<SongPtr>("SongPtr");
  qRegisterMetaType<FolderPtr>("FolderPtr");

  // The order of these four calls matters: the browser model takes the addition spider and the
  // provider list, _createModels connects to the other two spiders, and the views are given the
  // finished models.
  _createSpiders();
  _createProviders(monitor);
  _createModels();
  _createViews();

  _fetchRoots = {"/Database/", "/FileSystem/", "/Music/", "/iTunes/", "/iPod/", "/Desktop/"};
  if (_stateMap) {
    _busy = _stateMap->getProperty("/Engine/Browser/Busy");
    // Decks count from 0 in the arrays and from 1 in the state paths: index 0 holds
    // /Engine/Deck1/Deck/Play and index 3 holds /Engine/Deck4/Deck/Play.
    for (int deck = 0; deck < 4; ++deck) {
      _deckPlay[deck] = _stateMap->getProperty(QStringLiteral("/Engine/Deck%1/Deck/Play").arg(deck + 1).toStdString());
      _deckTrackName[deck] =
          _stateMap->getProperty(QStringLiteral("/Engine/Deck%1/Deck/TrackName").arg(deck + 1).toStdString());
      // The destructor removes these observers again; a new property observed here needs its
      // removal there too, or it would go on reporting to a deleted controller.
      _deckPlay[deck]->addObserver(this);
      _deckTrackName[deck]->addObserver(this);
    }
    _snapshotsPageVisible = _stateMap->getProperty("/Engine/Browser/SnapshotsPageVisible");
    _searchITunes = _stateMap->getProperty("/Engine/Preferences/SearchITunes");
    _searchIPod = _stateMap->getProperty("/Engine/Preferences/SearchIPod");
    _searchITunes->addObserver(this);
    _searchIPod->addObserver(this);
  }

  // Made after the block above so that _busy is already filled in; without a state map it gets a
  // null one. It holds pointers to the database and the patterns, so both must outlive it.
  _missingFilesSearch = new MissingFilesSearch(_messageRoot, &_database, &_filePatterns, _busy.get(), this);
  _connectStoredSongUpdates();
  _createActions();
  _connectEditing();
  _playedPaths.clear();
}

// The steps depend on each other: first whatever could block or prolong a job is ended, then the
// jobs are waited for, and only then do the objects they use go.
VelkBrowserController::~VelkBrowserController() {
  // A crate removal may wait on a pool thread for the user's answer, which no one gives any more.
  CrateProvider::cancelRemovalQuestion();
  // Set before the wait below. A folder walker looks at the flag between songs and between
  // sub-folders, so the wait lasts only until its current step ends instead of the whole recursive
  // walk.
  _stopAnalysisRequested.store(true, std::memory_order_relaxed);
  for (DataSpider* spider : {_metadataSpider, _additionSpider, _analysisSpider}) {
    for (int kind : {1, 2, 3, 4})
      spider->cancelTasks(kind, false);
  }
  _waitForKeptJobs();

  // The header's filters and the delegate reach the views through the controller, whose views go
  // with its members: both go first.
  delete _songListHeader;
  _locationView.removeEventFilter(this);
  if (auto* playlists = qobject_cast<PlayListProvider*>(providerForPath(QStringLiteral("/PlayLists/"))))
    playlists->detach(_stateMap.get());
  _quickTimePresent = false;
  // A property may be null here, as the two search settings are when there was no state map.
  for (const auto& property : {_addingCancel, _analyzeCancel, _searchITunes, _searchIPod})
    if (property)
      property->removeObserver(this);
  for (int deck = 0; deck < 4; ++deck) {
    if (_deckPlay[deck])
      _deckPlay[deck]->removeObserver(this);
    if (_deckTrackName[deck])
      _deckTrackName[deck]->removeObserver(this);
  }
  _playedPaths.clear();
  // A walker queues songs on the analysis spider from its pool thread, so the spiders may be
  // deleted only after _waitForKeptJobs has returned.
  delete _metadataSpider;
  delete _additionSpider;
  delete _analysisSpider;
  // Both views are members and live on past this body, and a Qt view does not own its delegate:
  // they must let go of it before it is deleted.
  _locationView.setItemDelegate(nullptr);
  _fileListView.setItemDelegate(nullptr);
  delete _itemDelegate;
  terminateQuickTime();

  // The models and the missing-file search stop their own pool jobs, which read through providers
  // over the database: they go first, the providers next, and the database, a member, last.
  _locationView.setModel(nullptr);
  _fileListView.setModel(nullptr);
  delete _browserModel;
  delete _tableModel;
  delete _missingFilesSearch;
  // The providers were made with the controller as parent, but Qt deletes children in the base
  // class destructor, after the members. By then _database would be gone, so they are deleted by
  // hand here.
  qDeleteAll(_providers);
  _providers.clear();
}

void VelkBrowserController::setDragItem(QQuickItem* item) {
  _locationView.setDragItem(item);
  _fileListView.setDragItem(item);
}

void VelkBrowserController::keepJob(const QFuture<void>& job) {
  // Finished jobs are dropped as new ones come, so the list stays as long as the jobs still running.
  _keptJobs.erase(
      std::remove_if(_keptJobs.begin(), _keptJobs.end(), [](const QFuture<void>& kept) { return kept.isFinished(); }),
      _keptJobs.end());
  _keptJobs.append(job);
}

// _analysisFuture holds just the latest walker. When several folders are analysed at once, the
// earlier ones can be reached only through _keptJobs, so a wait for all of them has to use that
// list.
void VelkBrowserController::keepAnalysisWalker(const QFuture<void>& walker) {
  _analysisFuture = walker;
  keepJob(walker);
}

void VelkBrowserController::_waitForKeptJobs() {
  // The jobs report to the GUI thread only through queued calls, so waiting here cannot deadlock.
  for (QFuture<void>& job : _keptJobs)
    job.waitForFinished();
  _keptJobs.clear();
  // Uses the same hand-over that _startJob gives to each pool job, and comes after the last wait,
  // when the jobs have finished.
  Velk::HandOver::acquire(_jobHandOver);
}

// A job on Qt's pool with the future the controller keeps. Made here rather than by
// QtConcurrent::run, which fills its task after the last point where its caller could mark the
// hand-over: this one is whole before the GUI thread hands it to the pool.
QFuture<void> VelkBrowserController::_startJob(std::function<void()> job) {
  const QFuture<void> future = Velk::startPoolJob<_jobHandOver>(std::move(job));
  // The job may already be running or even done at this point. keepJob drops finished futures
  // before it appends, so the new one is in the list either way.
  keepJob(future);
  return future;
}

// Takes the folder from the state map, or the fallback when any step on the way to the text gives
// null. If the file is refused, the controller still comes up, with a closed database and a
// message.
void VelkBrowserController::_openDatabase(StateMap* map) {
  Property* location = map ? map->getProperty("/Engine/Locations/DatabasePath") : nullptr;
  const ilx::RefPtr<StringTranslator> text = location ? location->translatorAs<StringTranslator>() : nullptr;
  const QString stored = text ? text->string() : QString();
  // Without the engine's folder (no locations node, or its state not here) the database still goes
  // to the user data folder: an empty path would put it in the working folder, and the home
  // folder is the user's own.
  QString folder = stored;
  if (folder.isEmpty()) {
    folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Corvane/Velk");
    // QStandardPaths only names the place; the folder need not exist yet.
    QDir().mkpath(folder);
  }
  // A failure that comes without a refusal reason also ends here, with no message to the user.
  if (_database.openAt(folder) || _database.refusalReason().isEmpty())
    return;
  // The database stays closed: the user must hear why the database, crates and playlists are
  // empty, that the file was not touched, and that a new library can take its place.
  const QString path = QDir(folder).filePath(QStringLiteral("Velk.db"));
  if (!_messageRoot)
    return;
  // The text starts with a space because it is put straight after a full stop. With no copy it is
  // empty and the message reads on without a gap.
  const QString copy =
      _database.refusedCopy().isEmpty()
          ? QString()
          : Velk::browserText(" A copy of it is kept as %1.").arg(QDir::toNativeSeparators(_database.refusedCopy()));
  const bool offer = _database.canStartNewLibrary();
  QList<MessageBoxButton> buttons{MessageBoxButton(
      Velk::browserText("OK"), Velk::browserKeys({"ENTER", "ESC"}, "This key is to close dialog."), 0)};
  if (offer)
    buttons.append(MessageBoxButton(Velk::browserText("Start a new library"), {}, 1));
  // The values go in through one arg call, which replaces the markers in a single pass: a folder
  // name that itself contains %2 stays as it is.
  DeclarativeMessageBox* box = _messageRoot->createMessageBox(
      QStringLiteral("Default"), Velk::browserText("Song database"),
      Velk::browserText("The song library %1 cannot be used: %2. It was left unchanged.%3 The database, crates and "
                        "playlists stay empty until it is repaired%4.")
          .arg(QDir::toNativeSeparators(path), _database.refusalReason(), copy,
               offer ? Velk::browserText(" or a new library is started") : QString()),
      buttons);
  if (box && offer) {
    // The result is the number given to the button, so 1 is the new library and 0 is OK. With the
    // controller as context the connection ends with it, and a later answer calls nothing.
    connect(box, &QDialog::finished, this, [this](int result) {
      if (result == 1)
        _startNewLibrary();
    });
  }
}

// Replaces the refused database and lets the providers that store their songs in it open their
// roots again. On failure the providers are left as they are and the reason is shown.
void VelkBrowserController::_startNewLibrary() {
  if (!_database.startNewLibrary()) {
    if (_messageRoot)
      _messageRoot->createMessageBox(
          QStringLiteral("Default"), Velk::browserText("Song database"),
          Velk::browserText("A new song library could not be started: %1.").arg(_database.refusalReason()),
          {MessageBoxButton(Velk::browserText("OK"),
                            Velk::browserKeys({"ENTER", "ESC"}, "This key is to close dialog."), 0)});
    return;
  }
  for (IDataProvider* provider : qAsConst(_providers)) {
    auto* stored = qobject_cast<SqlDataProvider*>(provider);
    // reopenRoot comes first in the test after the null check, so that the root is opened even
    // when there is no browser model to tell. The tree hears only of roots that did reopen.
    if (stored && stored->reopenRoot() && _browserModel)
      _browserModel->itemChanged(DeviceMonitor::RootChanged, stored->rootPath());
  }
}

void VelkBrowserController::_createProviders(DeviceMonitor* monitor) {
  auto* fileSystem = new FSDataProvider(_filePatterns, QSharedPointer<FSStateWatch>::create(), &_database, this);
  auto* iPods = new iPodDataProvider(QSharedPointer<iPodStateWatch>::create(), &_database, this);
  // Without a monitor both providers still work, but no device change refreshes them.
  if (monitor) {
    // The cast relies on the provider handing back the FSStateWatch it was constructed with;
    // another kind of watch passed above would make it invalid.
    connect(monitor, &DeviceMonitor::deviceStatusChanged, static_cast<FSStateWatch*>(fileSystem->stateWatch()),
            &FSStateWatch::refreshFS);
    connect(monitor, &DeviceMonitor::deviceStatusChanged, iPods, &iPodDataProvider::refreshiPods);
  }
  auto* iTunes = new iTunesDataProvider(QSharedPointer<iTunesStateWatch>::create(), &_database, this);
  auto* database = new DBDataProvider(&_database, this);
  auto* crates = new CrateProvider(QSharedPointer<CrateStateWatch>::create(), &_database, this);
  auto* playlists = new PlayListProvider(_stateMap.get(), &_database, this);
  auto* music = new MusicDataProvider(_filePatterns, QSharedPointer<MusicStateWatch>::create(), &_database, this);
  auto* desktop = new DesktopDataProvider(_filePatterns, QSharedPointer<MusicStateWatch>::create(), &_database, this);
  auto* snapshots = new SnapshotsDataProvider(this);
  _providers = {snapshots, database, fileSystem, music, desktop, iTunes, crates, playlists, iPods};
  for (IDataProvider* provider : _providers) {
    // Not every provider needs to have a watch, so null is skipped.
    if (DataProviderStateWatch* watch = provider->stateWatch())
      watch->attach(_stateMap.get());
  }
}

void VelkBrowserController::_createModels() {
  _tableModel = new VelkAudioDataTableModel(_filePatterns, _stateMap.get(), this);
  _browserModel = new VelkBrowserModel(_stateMap.get(), _providers, _tableModel, _additionSpider, _filePatterns, this);
  // The position in this array is the column number, so BPM is column 4 and FILENAME column 15. A
  // title added or moved here changes the columns' meaning, and the loop's 16 must match the
  // array's length.
  const char* const titles[] = {"ARTIST",  "SONG",      "ALBUM",     "TRACK #", "BPM",     "KEY",  "GENRE", "LENGTH",
                                "COMMENT", "COMMENT 1", "COMMENT 2", "TYPE",    "BITRATE", "YEAR", "LABEL", "FILENAME"};
  for (int column = 0; column < 16; ++column)
    _columnTitles.insert(column, _tr(titles[column]));
  _tableModel->setColumnNames(_columnTitles.values());

  connect(_metadataSpider, &DataSpider::arrivedSong, _tableModel, &VelkAudioDataTableModel::songMetadataAnalyzed);
  connect(_analysisSpider, &DataSpider::arrivedVkd, _tableModel, &VelkAudioDataTableModel::songVkdAnalyzed);
  // The slot takes the song and leaves out the progress value, which Qt allows. Reports during an
  // analysis are harmless to the row, since songVkdAnalyzed skips values that are still empty.
  connect(_analysisSpider, qOverload<SongPtr, float>(&DataSpider::vkdProgress), _tableModel,
          &VelkAudioDataTableModel::songVkdAnalyzed);
}

void VelkBrowserController::_createViews() {
  _itemDelegate = new VelkBrowserItemDelegate(_scriptRoot, this);
  _locationHeaderHolder = new QWidget;
  _locationHeaderHolder->setAutoFillBackground(false);
  // The tree's own header is hidden further down; this separate one above it takes its title from
  // the same model.
  _locationHeader = new QHeaderView(Qt::Horizontal, _locationHeaderHolder);
  _locationHeader->move(0, 0);
  _locationHeader->setModel(_browserModel);
  _locationHeader->setStretchLastSection(true);
  _locationHeader->setSectionResizeMode(QHeaderView::Stretch);
  _locationHeader->setProperty("_velk_DrawLeftHeaderDelimiter", false);
  _locationHeader->setProperty("_velk_DrawRightHeaderDelimiter", true);

  auto* leftPane = new QWidget;
  leftPane->setAutoFillBackground(false);
  auto* layout = new QVBoxLayout(leftPane);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(_locationHeaderHolder);
  // The layout makes the pane the parent of a view that is a member. That works because members
  // are destroyed before the base class deletes its children, and a destroyed widget leaves its
  // parent's list. The song list goes into the stack in the same way.
  layout->addWidget(&_locationView);
  addWidget(leftPane);

  _locationView.setDragDropMode(QAbstractItemView::DropOnly);
  _locationView.setAcceptDrops(true);
  _locationView.viewport()->setAcceptDrops(true);
  _locationView.setHeaderHidden(true);
  _locationView.installEventFilter(this);
  _locationView.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _locationView.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  _locationView.setAlternatingRowColors(true);
  _locationView.setModel(_browserModel);
  _locationView.setIconSize(QSize(16, 16));
  _locationView.setFrameShape(QFrame::NoFrame);
  _locationView.setItemDelegate(_itemDelegate);
  _locationView.setIndentation(12);
  _locationView.setContextMenuPolicy(Qt::CustomContextMenu);
  _locationView.setSelectionMode(QAbstractItemView::ExtendedSelection);
  setHandleWidth(2);

  connect(&_locationView, &VelkTreeView::shiftDoubleClicked, this,
          qOverload<>(&VelkBrowserController::resetSortingMode));
  // Queued, with indexes that follow the rows: a row removed before the call arrives (a tree check
  // reading the folder again) leaves an invalid index, not one that points at a deleted row.
  connect(_locationView.selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current, const QModelIndex& previous) {
            const QPersistentModelIndex currentRow(current), previousRow(previous);
            QMetaObject::invokeMethod(
                this, [this, currentRow, previousRow] { locationItemChanged(currentRow, previousRow); },
                Qt::QueuedConnection);
          });
  connect(&_locationView, &QWidget::customContextMenuRequested, this, &VelkBrowserController::locationContextMenu);
  // A double click and an expansion both lead to the same check, so a folder is looked at again
  // whichever way the user opens it.
  connect(&_locationView, &QAbstractItemView::doubleClicked, _browserModel, &VelkBrowserModel::checkFolder);
  connect(&_locationView, &QTreeView::expanded, _browserModel, &VelkBrowserModel::checkFolder);

  _rightPane = new QStackedWidget;
  _rightPane->installEventFilter(this);
  addWidget(_rightPane);

  _snapshotsPage = new QWidget;
  _snapshotsPage->setAutoFillBackground(false);
  _snapshotsPage->setAttribute(Qt::WA_MouseTracking);
  _snapshotsPage->setAttribute(Qt::WA_NoSystemBackground);
  _snapshotsPage->installEventFilter(this);
  _rightPane->addWidget(_snapshotsPage);

  _fileListView.setDragDropMode(QAbstractItemView::DragDrop);
  _fileListView.setDragEnabled(true);
  _fileListView.setAcceptDrops(true);
  _fileListView.viewport()->setAcceptDrops(true);
  _fileListView.setDropIndicatorShown(true);
  _fileListView.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  _fileListView.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  _fileListView.setAllColumnsShowFocus(true);
  _fileListView.setAlternatingRowColors(true);
  _fileListView.setSortingEnabled(true);
  _fileListView.setFrameShape(QFrame::NoFrame);
  _fileListView.setModel(_tableModel);
  _fileListView.setWordWrap(false);
  _fileListView.setRootIsDecorated(false);
  _fileListView.setContextMenuPolicy(Qt::CustomContextMenu);
  _fileListView.setSelectionMode(QAbstractItemView::ExtendedSelection);
  _fileListView.setSelectionBehavior(QAbstractItemView::SelectRows);
  _fileListView.setItemDelegate(_itemDelegate);
  // Lets the view take one row's height for all rows instead of measuring each, which matters in
  // long lists. A delegate that gave rows different heights would break the layout.
  _fileListView.setUniformRowHeights(true);
  _fileListView.header()->setProperty("_velk_DrawLeftHeaderDelimiter", true);
  _fileListView.header()->setProperty("_velk_DrawRightHeaderDelimiter", false);
  _rightPane->addWidget(&_fileListView);
  // Section -1 means that no column is marked as sorted. The model is given the same column and
  // order below, so that header and rows agree from the start.
  _fileListView.header()->setSortIndicator(-1, Qt::AscendingOrder);
  _tableModel->sort(-1, Qt::AscendingOrder);
  _rightPane->setCurrentWidget(&_fileListView);

  connect(_tableModel, &VelkAudioDataTableModel::songsArrived, this,
          [this](FolderPtr folder, QVector<SongPtr> songs, int countAfterFiltering, int) {
            onSongsArrived(folder, songs, countAfterFiltering);
          });
  connect(_tableModel, &VelkAudioDataTableModel::mediaListChanged, this, &VelkBrowserController::onMediaListChanged);

  // QSplitter has one handle per widget, the first of them hidden, so count() covers them all.
  for (int i = 0; i < count(); ++i)
    handle(i)->setAutoFillBackground(false);
  // The header watches the splitter's handles, which exist once both panes are in.
  _songListHeader = new SongListHeader(this, this);
  connect(_songListHeader, &SongListHeader::fileListSectionVisibilityChanged, this,
          &VelkBrowserController::fileListSectionVisibilityChanged);
}

// Watches the menu, the snapshots page and the right pane. The page's paint is the one event held
// back here; the others are acted on and then passed to the base class, so their receivers still
// get them.
bool VelkBrowserController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _contextMenu) {
    if (event->type() == QEvent::Show)
      _menuKeyboardState.raise();
    else if (event->type() == QEvent::Hide)
      _menuKeyboardState.reset();
  } else if (watched == _snapshotsPage) {
    // The QML item draws the snapshots page in its place.
    if (event->type() == QEvent::Paint)
      return true;
  } else if (watched == _rightPane && event->type() == QEvent::Resize) {
    // Sent from the event's new size, for whatever has to match the width of the snapshots page.
    emit snapShotPageWidth(static_cast<QResizeEvent*>(event)->size().width());
  }
  return QSplitter::eventFilter(watched, event);
}
