#include "app/library/CrateProvider.h"

#include "app/library/DatabaseController.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <condition_variable>
#include <mutex>

namespace {

const QString& cratesRoot() {
  static const QString root = QStringLiteral("/Crates/");
  return root;
}

// The one removal question of the program. A removal opens it (or joins the one that is open) and
// waits; the answer, a cancel or the program's quit closes it and wakes every removal of it. A
// removal holds the mutex from the moment it checks the question to the moment it waits, and the
// answer is stored under the same mutex, so the wake-up cannot fall between the two.
//
// Threads: every field is read and written under mutex only, by the removals' pool threads and by
// the GUI thread (answer, cancel, quit). The standard mutex and condition are those the thread
// sanitizer sees into, so that it checks this hand-over too.
struct RemovalQuestion {
  static RemovalQuestion& instance() {
    static RemovalQuestion question;
    return question;
  }

  /// Closes the open question with answer; an answer with no question open is dropped, so that a
  /// late one cannot decide a later removal. Takes the mutex.
  void close(int value) {
    const std::lock_guard<std::mutex> lock(mutex);
    _closeLocked(value);
  }

  /// From the program's quit on, every question is cancelled at once: no box will answer it.
  void watchQuit() {
    QCoreApplication* app = QCoreApplication::instance();
    const std::lock_guard<std::mutex> lock(mutex);
    if (!app || app == watchedApp)
      return;
    watchedApp = app;
    QObject::connect(app, &QCoreApplication::aboutToQuit, [this] {
      const std::lock_guard<std::mutex> quitLock(mutex);
      quitting = true;
      _closeLocked(CrateProvider::Cancelled);
    });
  }

  void _closeLocked(int value) {
    if (!open)
      return;
    open = false;
    answer = value;
    answeredRound = round;
    answered.notify_all();
  }

  std::mutex mutex;
  std::condition_variable answered;
  // The question is out and not answered yet.
  bool open = false;
  // Numbers the questions; a removal waits until the question it joined is answered.
  quint64 round = 0;
  quint64 answeredRound = 0;
  int answer = CrateProvider::Cancelled;
  // Removals between joining a question and reading its answer; a new question waits until the
  // last answer has been read by all of them, as it would overwrite it.
  int waiting = 0;
  bool quitting = false;
  // The application whose quit is watched (written once per application, under mutex).
  QPointer<QCoreApplication> watchedApp;
};

}  // namespace

CrateProvider::CrateProvider(const QSharedPointer<CrateStateWatch>& watch, DatabaseController* database,
                             QObject* parent)
    : SqlDataProvider(database, parent), _watch(watch) {
  RemovalQuestion::instance().watchQuit();
  openRoot(QT_TRANSLATE_NOOP("Browser", "Crates"));
}

CrateProvider::~CrateProvider() = default;

QString CrateProvider::rootPath() const {
  return cratesRoot();
}

IDataProvider* CrateProvider::clone() const {
  auto* copy = new CrateProvider(_watch, database());
  copy->cd(currentFolder());
  return copy;
}

// ---- Adding ---------------------------------------------------------------------------------------

void CrateProvider::_appendToCrates(DatabaseEngine& engine, FolderPtr folder, const QVector<SongPtr>& songs) {
  // The root has no parent and holds no songs: the walk stops below it.
  if (!folder || folder->parentId() == 0)
    return;
  // Each song is looked up, or stored, once for the whole chain of crates.
  const QVector<int> ids = engine.storeSongs(songs);
  // Each crate once: crates that name each other as parent would otherwise keep the walk, and the
  // database's lock, for ever.
  QSet<qint64> visited;
  while (folder && folder->parentId() != 0 && !visited.contains(folder->id())) {
    visited.insert(folder->id());
    engine.appendStoredSongs(folder, songs, ids);
    folder = engine.folderById(static_cast<int>(folder->parentId()));
  }
}

void CrateProvider::addSongs(const QVector<SongPtr>& songs) {
  const FolderPtr current = currentFolder();
  if (!current)
    return;
  const DatabaseEnginePtr engine = database()->createEngine();
  _appendToCrates(*engine, current, songs);
  engine->commit();
}

SongPtr CrateProvider::addSong(const QString& location) {
  const FolderPtr current = currentFolder();
  if (!current || current->parentId() == 0)
    return SongPtr();
  const SongPtr song = SongPtr::create(location);
  const DatabaseEnginePtr engine = database()->createEngine();
  const int idStored = engine->songIdByPath(song->path());
  if (idStored != -1 && engine->songPosition(static_cast<int>(current->id()), idStored) != -1) {
    engine->commit();
    return SongPtr();
  }
  _appendToCrates(*engine, current, {song});
  const int id = engine->songIdByPath(song->path());
  if (id == -1 || !engine->commit())
    return SongPtr();
  song->setId(id);
  return song;
}

// ---- Removing -------------------------------------------------------------------------------------

bool CrateProvider::removeSongFromCrates(DatabaseEngine& engine, const FolderPtr& crate, const SongPtr& song,
                                         bool withAncestors) {
  QVector<FolderPtr> holding;
  if (!engine.foldersOfSong(song, holding))
    return false;
  // The crate and every crate below it that holds the song.
  QSet<qint64> removeFrom{crate->id()};
  for (bool grew = true; grew;) {
    grew = false;
    for (const FolderPtr& folder : holding) {
      if (!removeFrom.contains(folder->id()) && removeFrom.contains(folder->parentId())) {
        removeFrom.insert(folder->id());
        grew = true;
      }
    }
  }
  if (withAncestors) {
    // Up the chain while the crate above holds the song only through the crate the walk came from.
    FolderPtr child = crate;
    for (;;) {
      FolderPtr parent;
      int children = 0;
      for (const FolderPtr& folder : holding) {
        if (folder->id() == child->parentId())
          parent = folder;
      }
      if (!parent || removeFrom.contains(parent->id()))
        break;
      for (const FolderPtr& folder : holding)
        children += folder->parentId() == parent->id() ? 1 : 0;
      if (children != 1)
        break;
      removeFrom.insert(parent->id());
      child = parent;
    }
  }
  for (const qint64 idFolder : removeFrom) {
    if (!engine.removeSongFromFolder(static_cast<int>(idFolder), static_cast<int>(song->id()), song->providerRoot()))
      return false;
  }
  return true;
}

bool CrateProvider::removeSongs(const QVector<SongPtr>& songs) {
  const FolderPtr current = currentFolder();
  if (!current)
    return false;
  const DatabaseEnginePtr engine = database()->createEngine();
  for (const SongPtr& song : songs) {
    if (!removeSongFromCrates(*engine, current, song, true))
      return false;
  }
  return engine->cleanUpSongs(songs) && engine->commit();
}

bool CrateProvider::removeCrate(const FolderPtr& crate, bool withAncestors) {
  const DatabaseEnginePtr engine = database()->createEngine();
  QVector<SongPtr> songs;
  if (!engine->readAllSongs(crate, songs))
    return false;
  for (const SongPtr& song : songs) {
    if (!removeSongFromCrates(*engine, crate, song, withAncestors))
      return false;
  }
  const auto deleteFolder = [&engine](int idFolder) { return engine->deleteFolder(idFolder); };
  return engine->cleanUpSongs() && forFolderTree(*engine, static_cast<int>(crate->id()), deleteFolder) &&
         engine->commit();
}

bool CrateProvider::removeFolders(const QVector<FolderPtr>& folders, QVector<FolderPtr>& removed) {
  const FolderPtr root = rootFolder();
  if (!root)
    return false;
  bool questionDue = false;
  for (const FolderPtr& folder : folders) {
    if (folder && folder->path() != cratesRoot() && folder->parentId() != root->id() && hasSongs(folder)) {
      questionDue = true;
      break;
    }
  }
  const int answer = questionDue ? _askRemovalQuestion() : KeepInParents;
  if (answer != KeepInParents && answer != TakeOutOfParents)
    return false;
  bool allRemoved = true;
  for (const FolderPtr& folder : folders) {
    if (!folder || folder->path() == cratesRoot())
      continue;
    if (removeCrate(folder, answer == TakeOutOfParents))
      removed.append(folder);
    else
      allRemoved = false;
  }
  return allRemoved;
}

// ---- The removal question -------------------------------------------------------------------------

int CrateProvider::_askRemovalQuestion() {
  const QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) {
    qWarning() << "CrateProvider::removeFolders(). The question about the songs of a sub-crate is answered on the "
                  "GUI thread and cannot be waited for there; nothing removed.";
    return Cancelled;
  }
  RemovalQuestion& question = RemovalQuestion::instance();
  std::unique_lock<std::mutex> lock(question.mutex);
  for (;;) {
    if (question.quitting)
      return Cancelled;
    if (question.open)
      break;  // Shares the question that is out, and its answer.
    if (question.waiting == 0) {
      question.open = true;
      ++question.round;
      // Emitted on the watch's own (GUI) thread through a queued call: a signal queued by the
      // emission on this thread would be made and freed inside Qt, in frames the thread
      // sanitizer can neither see ordered nor name, where the queued call's are named.
      CrateStateWatch* const watch = _watch.data();
      QMetaObject::invokeMethod(
          watch, [watch] { emit watch->removeFolderDialogCalled(); }, Qt::QueuedConnection);
      break;
    }
    question.answered.wait(lock);  // The last answer is still being read.
  }
  const quint64 round = question.round;
  ++question.waiting;
  while (question.answeredRound < round)
    question.answered.wait(lock);
  const int answer = question.answer;
  if (--question.waiting == 0)
    question.answered.notify_all();  // A removal may wait to open the next question.
  return answer;
}

void CrateProvider::onRemoveFolderDialogFinished(int result) {
  RemovalQuestion::instance().close(result);
}

void CrateProvider::cancelRemovalQuestion() {
  RemovalQuestion::instance().close(Cancelled);
}

int CrateProvider::waitingRemovals() {
  RemovalQuestion& question = RemovalQuestion::instance();
  const std::lock_guard<std::mutex> lock(question.mutex);
  return question.waiting;
}
