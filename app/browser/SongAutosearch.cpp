/*
 * Walks folder trees on a pool thread for a file of a given name, and stops at each match until
 * the user has judged it on the GUI thread. run passes each root to _searchFolder, which asks
 * through _askAbout; that emits a queued signal and sleeps until _answer or cancel wakes it. The
 * question's state is shared under _mutex, and one question is open at a time because the walk
 * waits for each.
 */
#include "app/browser/SongAutosearch.h"

#include <QDebug>
#include <QDialog>
#include <QDir>

#include "app/browser/SearchTexts.h"
#include "app/panel/DeclarativeMessageBox.h"
#include "app/panel/VelkScriptRoot.h"
#include "platform/files/FolderListing.h"
#include "platform/files/NativeNames.h"

namespace {

/// The kernel's own trees: their files are no music, and reading some of them blocks or never ends.
bool isSystemFolder(const QString& folder) {
  // The slash keeps the match to whole folder names: "/dev/shm" is refused, "/development" is not.
  for (const QString& system : {QStringLiteral("/proc"), QStringLiteral("/sys"), QStringLiteral("/dev")})
    if (folder == system || folder.startsWith(system + QLatin1Char('/')))
      return true;
  return false;
}

}  // namespace

// The file name is what follows the last slash: "/music/a/b.wav" gives "b.wav". A path that ends
// in a slash gives an empty name, for which run walks nothing.
SongAutosearch::SongAutosearch(VelkScriptRoot* root, const SongPtr& song, Property* busy,
                               const QStringList& searchRoots)
    : _root(root),
      _song(song),
      _fileName(song->path().section(QLatin1Char('/'), -1)),
      _searchRoots(searchRoots),
      _busyGuard(busy) {
  setAutoDelete(false);
  // Queued because the walk emits while it holds _mutex. A slot run on the spot would build a box
  // on the pool thread and could lock the same mutex again through _answer.
  connect(this, &SongAutosearch::showFileFoundDialog, this, &SongAutosearch::fileFoundDialog, Qt::QueuedConnection);
  connect(this, &SongAutosearch::showFileNotFoundDialog, this, &SongAutosearch::fileNotFoundDialog,
          Qt::QueuedConnection);
  Velk::HandOver::release(_handOver);
}

SongAutosearch::~SongAutosearch() {
  Velk::HandOver::acquire(_handOver);
}

void SongAutosearch::run() {
  Velk::HandOver::acquire(_handOver);
  qDebug().noquote() << Velk::stampedLine(QStringLiteral("Starting search ") + _fileName);
  QString found;
  if (!_fileName.isEmpty()) {
    for (const QString& root : _searchRoots) {
      // isSystemFolder compares plain text, so a root given as "/proc/" has to become "/proc"
      // first.
      found = _searchFolder(QDir::cleanPath(root));
      if (!found.isEmpty() || _cancelled)
        break;
    }
  }
  if (!found.isEmpty()) {
    emit fileFound(_song->providerRoot(), _song->path(), found);
  } else {
    _tellNotFound();
    qDebug().noquote() << Velk::stampedLine(QStringLiteral("Missing file not found: ") + _song->path());
  }
  // The last touch of this object on the pool thread.
  Velk::HandOver::release(_handOver);
  deleteLater();
}

QString SongAutosearch::_searchFolder(const QString& folder) {
  if (_cancelled || isSystemFolder(folder))
    return QString();
  emit searchingFolder(folder);
  // Folders and files whose names are no valid UTF-8 are searched and found too.
  const QDir dir(folder);
  const QString candidate = dir.filePath(_fileName);
  // A folder of that name is no candidate.
  if (Velk::isRegularFile(candidate) && _askAbout(candidate))
    return candidate;
  const QStringList subfolders = Velk::listFolder(folder, Velk::FolderEntries::Folders);
  for (const QString& subfolder : subfolders) {
    if (_cancelled)
      return QString();
    // An accepted file is handed straight up through all levels, so no further sibling folder is
    // walked.
    const QString found = _searchFolder(dir.filePath(subfolder));
    if (!found.isEmpty())
      return found;
  }
  return QString();
}

bool SongAutosearch::_askAbout(const QString& candidate) {
  std::unique_lock<std::mutex> lock(_mutex);
  // Checked under the mutex that cancel needs for setting the flag. A cancel is thus either seen
  // here or has to wait until the wait below lets the mutex go, and its wake-up cannot be lost.
  if (_cancelled)
    return false;
  // Cleared before the question goes out; otherwise the answer to the previous candidate would
  // count for this one.
  _hasAnswer = false;
  emit showFileFoundDialog(candidate);
  return _waitForAnswer(lock);
}

void SongAutosearch::_tellNotFound() {
  std::unique_lock<std::mutex> lock(_mutex);
  if (_cancelled)
    return;
  _hasAnswer = false;
  emit showFileNotFoundDialog();
  _waitForAnswer(lock);
}

bool SongAutosearch::_waitForAnswer(std::unique_lock<std::mutex>& lock) {
  _answered.wait(lock, [this] { return _hasAnswer || _cancelled; });
  // _accepted still holds the previous answer until a new one comes, so it counts only together
  // with _hasAnswer. A cancel outweighs even a "Yes" already given.
  return _hasAnswer && _accepted && !_cancelled;
}

void SongAutosearch::_answer(bool accepted) {
  {
    const std::lock_guard<std::mutex> lock(_mutex);
    _accepted = accepted;
    _hasAnswer = true;
  }
  _answered.notify_all();
}

void SongAutosearch::cancel() {
  {
    const std::lock_guard<std::mutex> lock(_mutex);
    _cancelled = true;
  }
  _answered.notify_all();
  // The walk has been released by now; what is left is the box. Clearing _openBox and cutting the
  // connections before close keeps the closing from being handled as an answer.
  if (DeclarativeMessageBox* box = _openBox) {
    _openBox = nullptr;
    disconnect(box, nullptr, this, nullptr);
    box->close();
  }
}

void SongAutosearch::fileFoundDialog(const QString& path) {
  // A cancel has answered the question already.
  if (_cancelled)
    return;
  DeclarativeMessageBox* box =
      _root
          ? _root->createMessageBox(
                QStringLiteral("Default"), Velk::browserText("File found"),
                Velk::browserText("Found: %1. Would you like to use this file for %2?").arg(path, _fileName),
                {MessageBoxButton(Velk::browserText("Yes"), Velk::browserKeys({"ENTER"}, "This key is to use file"), 1),
                 MessageBoxButton(Velk::browserText("No"), Velk::browserKeys({"ESC"}, "This key is to continue search"),
                                  0)})
          : nullptr;
  if (!box) {
    qWarning() << "SongAutosearch::fileFoundDialog(). No message box for" << path << "; the search goes on";
    // Counts as "No", since the walk is asleep and only an answer or a cancel lets it go on.
    _answer(false);
    return;
  }
  _openBox = box;
  connect(box, &QDialog::finished, this, &SongAutosearch::fileFoundDialogFinished);
  // A box that goes without finishing (its window destroyed, or finished before this connection)
  // says "No", so the walk never waits for an answer that cannot come.
  connect(box, &QObject::destroyed, this, [this, box] {
    // After a normal finish _openBox is null, so the box's deletion gives no second answer, which
    // could otherwise be taken for the next candidate's.
    if (_openBox == box) {
      _openBox = nullptr;
      _answer(false);
    }
  });
}

void SongAutosearch::fileFoundDialogFinished(int choice) {
  _openBox = nullptr;
  // Only the "Yes" button's 1 accepts the file; any other result walks on.
  _answer(choice == 1);
}

void SongAutosearch::fileNotFoundDialog() {
  if (!_cancelled && _root) {
    // The notice's answer is not used: the box lives on its own and deletes itself once closed.
    _root->createMessageBox(
        QStringLiteral("Default"), Velk::browserText("File not found"),
        Velk::browserText("Cannot find %1.").arg(_fileName),
        {MessageBoxButton(Velk::browserText("OK"), Velk::browserKeys({"ENTER"}, "This key is to close dialog."), 0)});
  }
  // The value is ignored by _tellNotFound; the call is needed to wake the walk, also when no
  // notice could be shown.
  _answer(false);
}
