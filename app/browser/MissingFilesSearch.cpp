/*
 * Collects songs whose files are missing, puts one question to the user for the whole queue, and
 * treats each queued song according to the button chosen. checkSongs fills the queue and opens the
 * box, whose finished signal makes missingFilesDialogFinished drain it. Both kinds of search end
 * in onFileFound, which changes the database first and emits fileFound only if that succeeded.
 * _dialogOpen stays true from the opening of the question until the queue is found empty, so songs
 * that arrive in between are left to the drain already due.
 */
#include "app/browser/MissingFilesSearch.h"

#include <QDebug>
#include <QDialog>
#include <QDir>
#include <QMutexLocker>

#include "app/browser/SearchTexts.h"
#include "app/browser/SongAutosearch.h"
#include "app/browser/SongManualSearch.h"
#include "app/library/BusyGuard.h"
#include "app/library/DatabaseController.h"
#include "app/library/MountTableWatcher.h"
#include "app/panel/DeclarativeMessageBox.h"
#include "app/panel/VelkScriptRoot.h"
#include "platform/mounts/MountTable.h"

MissingFilesSearch::MissingFilesSearch(VelkScriptRoot* root, DatabaseController* database,
                                       const QStringList* filePatterns, Property* busy, QObject* owner)
    : QObject(owner), _root(root), _database(database), _filePatterns(filePatterns), _busy(busy), _owner(owner) {}

MissingFilesSearch::~MissingFilesSearch() {
  // Must come before the wait: a search may be asleep until its box is answered, and this thread
  // cannot answer while it sits in waitForDone.
  emit cancelAutosearch();
  _pool.waitForDone();
  // Their runs are over: what is left of them goes now, not by the event loop.
  for (const QPointer<SongAutosearch>& search : _searches)
    delete search.data();
}

QStringList MissingFilesSearch::defaultSearchRoots(const QString& home, const QByteArray& mountInfo) {
  QStringList roots;
  const auto add = [&roots](const QString& path) {
    if (path.isEmpty())
      return;
    // Cleaned paths can be compared as plain strings: "/media/usb/" and "/media/usb" become the
    // same root.
    const QString folder = QDir::cleanPath(path);
    // The added slash makes the prefix end at a folder border. With "/media/usb" in the list,
    // "/media/usb/music" is left out but "/media/usb2" is added. The root "/" already ends in a
    // slash and gets no second one.
    for (const QString& root : roots)
      if (folder == root || folder.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/')))
        return;
    roots.append(folder);
  };
  add(home);
  for (const QString& point :
       MountTableWatcher::removableMountPoints(mountInfo, MountTableWatcher::defaultRemovablePrefixes()))
    add(point);
  return roots;
}

void MissingFilesSearch::checkSong(const SongPtr& song) {
  checkSongs({song});
}

void MissingFilesSearch::checkSongs(const QVector<SongPtr>& songs) {
  {
    QMutexLocker lock(&_mutex);
    for (const SongPtr& song : songs) {
      if (!song || _decided.contains(song->location()))
        continue;
      // One question and one search per file, however often it is reported while it waits.
      if (_pendingLocations.contains(song->location()))
        continue;
      _pending.append(song);
      _pendingLocations.insert(song->location());
      qDebug().noquote() << Velk::stampedLine(QStringLiteral("Media file doesn't exists:") + song->location());
    }
    // A report that leaves the queue empty, such as one of decided songs only, opens no box.
    if (_dialogOpen || _pending.isEmpty())
      return;
    // Set before the mutex is let go, so the question counts as open even while its box is still
    // being made.
    _dialogOpen = true;
  }
  // Called without the mutex: if no box can be made, _showQuestion goes straight on to
  // _dropQuestion, which locks this non-recursive mutex itself.
  _showQuestion();
}

void MissingFilesSearch::_showQuestion() {
  // The number that ends each button is the choice missingFilesDialogFinished gets: 0 starts
  // automatic searches and 2 manual ones. 1 matches neither branch, so Ignore just marks the songs
  // as decided.
  DeclarativeMessageBox* box =
      _root ? _root->createMessageBox(
                  QStringLiteral("Default"), Velk::browserText("Files not found"),
                  Velk::browserText(
                      "Cannot find one or more of the files used in this playlist. What would you like to do?"),
                  {MessageBoxButton(Velk::browserText("Ignore"),
                                    Velk::browserKeys({"I", "ESC"}, "This key is to ignore"), 1),
                   MessageBoxButton(Velk::browserText("Autoscan"), Velk::browserKeys({"A"}, "This key is to autoscan"),
                                    0),
                   MessageBoxButton(Velk::browserText("Manual"),
                                    Velk::browserKeys({"M", "RETURN", "ENTER"}, "This key is to manual selection"), 2)})
            : nullptr;
  // Without this, _dialogOpen would stay true and no later song would ever be asked about.
  if (!box) {
    _dropQuestion("No message box");
    return;
  }
  _questionBox = box;
  connect(box, &QDialog::finished, this, &MissingFilesSearch::missingFilesDialogFinished);
  // A box that goes without an answer (its window destroyed, or finished before this connection)
  // must not keep the question open for ever.
  connect(box, &QObject::destroyed, this, [this, box] {
    // An answered question has cleared _questionBox already, so the later end of its box drops
    // nothing. The box is compared by address only, as it is being destroyed here.
    if (_questionBox == box)
      _dropQuestion("The question closed unanswered");
  });
}

void MissingFilesSearch::_dropQuestion(const char* why) {
  // Nobody answered: the songs stay undecided, to be asked about when they come again.
  qWarning() << "MissingFilesSearch:" << why << "- the missing files are not searched";
  _questionBox = nullptr;
  QMutexLocker lock(&_mutex);
  _pending.clear();
  _pendingLocations.clear();
  _dialogOpen = false;
}

// Takes the songs one by one instead of copying the queue, so late arrivals get the same choice.
// With A and B waiting and choice 2, a song C reported during A's dialog is appended, and the
// dialogs run for A, B and C before the loop ends.
void MissingFilesSearch::missingFilesDialogFinished(int choice) {
  _questionBox = nullptr;
  for (;;) {
    SongPtr song;
    {
      QMutexLocker lock(&_mutex);
      // The test and the lowering of the flag share one lock. A song added at the same time is
      // either seen by this loop or finds the flag down and opens a new question.
      if (_pending.isEmpty()) {
        _dialogOpen = false;
        return;
      }
      song = _pending.takeFirst();
      _pendingLocations.remove(song->location());
      // Decided from now on: reported again during its own manual dialog, it is not taken twice.
      _decided.insert(song->location());
    }
    if (choice == 0)
      _startAutosearch(song);
    else if (choice == 2)
      _startManualSearch(song);
  }
}

void MissingFilesSearch::_startAutosearch(const SongPtr& song) {
  const QStringList roots =
      _searchRoots.isEmpty() ? defaultSearchRoots(QDir::homePath(), Velk::processMountInfo()) : _searchRoots;
  auto* search = new SongAutosearch(_root, song, _busy.get(), roots);
  // The signal is emitted on the pool thread; queueing it brings the database work and the
  // outgoing fileFound to this object's thread.
  connect(search, &SongAutosearch::fileFound, this, &MissingFilesSearch::onFileFound, Qt::QueuedConnection);
  connect(search, &SongAutosearch::searchingFolder, this, &MissingFilesSearch::searchingFolder, Qt::DirectConnection);
  // The search belongs to the thread that made it, so the destructor's emit calls cancel directly.
  // A queued call would never arrive, as no event is handled before the wait.
  connect(this, &MissingFilesSearch::cancelAutosearch, search, &SongAutosearch::cancel);
  // Searches that have deleted themselves read as null here and are dropped, so the list does not
  // grow with each search.
  _searches.removeAll(nullptr);
  _searches.append(search);
  // Started last, since the run may emit before this function returns and those signals need their
  // connections.
  _pool.start(search);
}

void MissingFilesSearch::_startManualSearch(const SongPtr& song) {
  auto* search = new SongManualSearch(song, _filePatterns, _owner);
  // Connected before run, so that a file reported while it is running is not missed.
  connect(search, &SongManualSearch::fileFound, this, &MissingFilesSearch::onFileFound);
  search->run();
}

void MissingFilesSearch::onFileFound(const QString& provider, const QString& oldFullPath,
                                     const QString& foundFullPath) {
  // Held until the function returns, on the failing path as well.
  const BusyGuard busy(_busy.get());
  if (!_replaceInDatabase(provider, oldFullPath, foundFullPath)) {
    qWarning().noquote() << Velk::stampedLine(QStringLiteral("Missing file search. File found but can't replace ") +
                                              oldFullPath + QStringLiteral(" with ") + foundFullPath);
    return;
  }
  emit fileFound(provider, oldFullPath, foundFullPath);
  qDebug().noquote() << Velk::stampedLine(QStringLiteral("Missing file ") + oldFullPath +
                                          QStringLiteral(" was found at ") + foundFullPath);
}

bool MissingFilesSearch::_replaceInDatabase(const QString& provider, const QString& oldPath, const QString& foundPath) {
  if (!_database)
    return false;
  // Dropped without its commit, the unit rolls back: the found file's new row goes with the rest.
  const DatabaseEnginePtr engine = _database->createEngine();
  // An already stored file keeps its row.
  engine->insertSong(SongPtr::create(provider, foundPath));
  // The look-up, not the insert, decides whether the found file has a row; -1 means it has none.
  // If the old path is row 12 and the found one row 40, entries of 12 are pointed to 40. A -1 on
  // either side ends the work before anything is replaced.
  const int newId = engine->songIdByPath(foundPath);
  const int oldId = newId == -1 ? -1 : engine->songIdByPath(oldPath);
  // Each step runs only if the one before it succeeded, and the commit comes last, so a half-done
  // replacement is never committed.
  return oldId != -1 && engine->replaceSong(oldId, newId) && engine->cleanUpSongs() && engine->commit();
}
