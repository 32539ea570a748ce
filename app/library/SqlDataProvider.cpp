/*
 * Browses and edits one root of the song database, always relative to a current folder. openRoot,
 * or later reopenRoot, stores the root and enters it through cd; song and subfolder reads then
 * work on _currentFolder and fail while it is null. Each public call takes its own engine from the
 * controller, and the edits commit on that engine before they update or hand out a record.
 * forFolderTree differs: it runs on the caller's engine and leaves the commit to the caller.
 */
#include "app/library/SqlDataProvider.h"

#include "app/library/DatabaseController.h"

#include <QCoreApplication>
#include <QDebug>

SqlDataProvider::SqlDataProvider(DatabaseController* database, QObject* parent)
    : IDataProvider(parent), _database(database) {}

SqlDataProvider::~SqlDataProvider() {
  _currentFolder.reset();
  _rootFolder.reset();
}

bool SqlDataProvider::readSubfolders(QVector<FolderPtr>& folders) {
  if (!_currentFolder)
    return false;
  return _database->createEngine()->readSubfolders(static_cast<int>(_currentFolder->id()), folders);
}

bool SqlDataProvider::readFolderTree(QVector<FolderPtr>& folders) {
  if (!_currentFolder)
    return false;
  return _database->createEngine()->readFolderTree(static_cast<int>(_currentFolder->id()), folders);
}

void SqlDataProvider::openRoot(const char* displayName) {
  // No folder is entered yet at this point, so _storeFolder puts the root under parent 0.
  _rootFolder = addFolder(rootPath());
  const bool stored = bool(_rootFolder);
  // The browser's row of the root keeps this record: a library started later fills in its id.
  if (!stored)
    _rootFolder = FolderPtr::create(rootPath());
  _rootFolder->setName(QCoreApplication::translate("Browser", displayName));
  if (stored)
    cd(_rootFolder);
}

bool SqlDataProvider::reopenRoot() {
  // Left first, because addFolder inserts under the current folder: the root would otherwise
  // become a child of whatever was entered before. On failure no folder is current.
  _currentFolder.reset();
  const FolderPtr stored = addFolder(rootPath());
  if (!stored)
    return false;
  // The stored values are copied into the existing record, since others hold the same pointer. The
  // id has to be set before cd, which refuses to enter a root whose id is 0.
  _rootFolder->setId(stored->id());
  _rootFolder->setParentId(stored->parentId());
  _rootFolder->setHasChildren(stored->hasChildren());
  cd(_rootFolder);
  return true;
}

FolderPtr SqlDataProvider::findFolder(const QString& path) {
  return _database->createEngine()->folderByPath(path);
}

// The result is true in every case. A null folder, or a path the database does not know, leaves no
// current folder, which shows in currentFolder() and in the reads that then fail.
bool SqlDataProvider::cd(const FolderPtr& folder) {
  if (folder && !folder->path().startsWith(rootPath()))
    qCritical().noquote() << "SqlDataProvider::cd(). Invalid folder " + folder->path();
  // The root of a database that cannot be used: there is nothing to enter, nor to look up.
  if (folder && folder->id() == 0 && folder->path() == rootPath() && _rootFolder && _rootFolder->id() == 0)
    _currentFolder.reset();
  else if (!folder || folder->id() != 0)
    _currentFolder = folder;
  else
    _currentFolder = findFolder(folder->path());
  return true;
}

bool SqlDataProvider::readSongs(QVector<SongPtr>& songs, const SongPtr& after, int count) {
  if (!_currentFolder)
    return false;
  return _database->createEngine()->readSongs(_currentFolder, after, count, songs);
}

bool SqlDataProvider::readAllSongs(QVector<SongPtr>& songs) {
  // The count is the largest int, so it sets no practical limit.
  return readSongs(songs, SongPtr(), 2147483647);
}

int SqlDataProvider::songCount() {
  if (!_currentFolder)
    return -1;
  return _database->createEngine()->songCount(_currentFolder);
}

// Success is judged by reading the path back, which also supplies the id the database gave the
// folder. A folder that was read back but could not be committed is not returned.
FolderPtr SqlDataProvider::_storeFolder(const QString& path) {
  const DatabaseEnginePtr engine = _database->createEngine();
  engine->insertFolder(path, _currentFolder ? static_cast<int>(_currentFolder->id()) : 0);
  const FolderPtr folder = engine->folderByPath(path);
  if (!folder || !engine->commit())
    return FolderPtr();
  return folder;
}

FolderPtr SqlDataProvider::addFolder(const QString& path) {
  if (path.isEmpty())
    return FolderPtr();
  QString full = path;
  if (!full.startsWith(rootPath())) {
    qCritical().noquote() << "SqlDataProvider::addFolder(). Invalid folder path: " + path;
    full.prepend(rootPath());
  }
  return _storeFolder(full);
}

// Tries "A", then "A (1)" up to "A (100)", and gives null when all of them are taken.
FolderPtr SqlDataProvider::uniqueFolderName(const QString& path) {
  if (path.isEmpty())
    return FolderPtr();
  QString candidate = path;
  {
    // The engine must be gone before _storeFolder asks for its own, as the database's mutex is not
    // recursive; the inner block ends its life in time.
    const DatabaseEnginePtr engine = _database->createEngine();
    for (int number = 1; engine->folderByPath(candidate); ++number) {
      if (number > 100)
        return FolderPtr();
      candidate = QStringLiteral("%1 (%2)").arg(path).arg(number);
    }
  }
  return _storeFolder(candidate);
}

bool SqlDataProvider::renameFolder(const FolderPtr& folder, const QString& path) {
  if (!folder || path.isEmpty())
    return false;
  const DatabaseEnginePtr engine = _database->createEngine();
  if (!engine->updateFolderPath(static_cast<int>(folder->id()), path) || !engine->commit())
    return false;
  // Changed only after the commit, so the record keeps its old path when the database refuses the
  // new one.
  folder->setPath(path);
  return true;
}

bool SqlDataProvider::moveSong(const SongPtr& target, const SongPtr& song, bool oneFurther) {
  if (!_currentFolder || !target || !song)
    return false;
  // A song dropped on itself counts as moved, without a database access.
  if (target->id() == song->id())
    return true;
  const int idFolder = static_cast<int>(_currentFolder->id());
  const DatabaseEnginePtr engine = _database->createEngine();
  // Both positions are read on the engine that also does the move, so they belong to the same unit
  // of work. With the song at 2 and the target at 5, the move goes from 2 to 5, or to 6 with
  // oneFurther.
  const qint64 from = engine->songPosition(idFolder, static_cast<int>(song->id()));
  const qint64 position = engine->songPosition(idFolder, static_cast<int>(target->id()));
  if (from == -1 || position == -1)
    return false;
  return engine->moveSongPosition(idFolder, from, oneFurther ? position + 1 : position) && engine->commit();
}

void SqlDataProvider::updateSongs(const QVector<SongPtr>& songs) {
  const DatabaseEnginePtr engine = _database->createEngine();
  engine->updateSongs(songs);
  engine->commit();
}

// Asks for one song at most instead of counting, and for the given folder, not the current one. A
// failed read also gives false.
bool SqlDataProvider::hasSongs(const FolderPtr& folder) {
  QVector<SongPtr> songs;
  return _database->createEngine()->readSongs(folder, SongPtr(), 1, songs) && !songs.isEmpty();
}

bool SqlDataProvider::forFolderTree(DatabaseEngine& engine, int idFolder, const std::function<bool(int)>& step) const {
  // The tree in one read, which takes each folder once even where a damaged file made a folder its
  // own ancestor, and leaves the root out should it lie below its own child. Each folder comes in it
  // right after the folder it was reached from, so a stack of the folders above the one at hand
  // gives every folder after those below it, siblings in path order.
  QVector<FolderPtr> below;
  if (!engine.readFolderTree(idFolder, below, _rootFolder ? _rootFolder->id() : -1))
    return false;
  QVector<FolderPtr> above;
  // Example: folder 1 holds 2 and 4, and 2 holds 3. The read gives 2, 3, 4; reaching 4, whose
  // parent is not on the stack, runs step on 3 and 2, the end of the list runs it on 4, and 1
  // comes last.
  for (const FolderPtr& folder : qAsConst(below)) {
    while (!above.isEmpty() && above.last()->id() != folder->parentId()) {
      if (!step(static_cast<int>(above.takeLast()->id())))
        return false;
    }
    above.append(folder);
  }
  // What is left is the last folder and its ancestors below idFolder, taken from the deepest up.
  while (!above.isEmpty()) {
    if (!step(static_cast<int>(above.takeLast()->id())))
      return false;
  }
  return step(idFolder);
}
