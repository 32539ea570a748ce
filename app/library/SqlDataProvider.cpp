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
  _rootFolder = addFolder(rootPath());
  if (!_rootFolder)
    return;
  _rootFolder->setName(QCoreApplication::translate("Browser", displayName));
  cd(_rootFolder);
}

FolderPtr SqlDataProvider::findFolder(const QString& path) {
  return _database->createEngine()->folderByPath(path);
}

bool SqlDataProvider::cd(const FolderPtr& folder) {
  if (folder && !folder->path().startsWith(rootPath()))
    qCritical().noquote() << "SqlDataProvider::cd(). Invalid folder " + folder->path();
  if (!folder || folder->id() != 0)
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
  return readSongs(songs, SongPtr(), 2147483647);
}

int SqlDataProvider::songCount() {
  if (!_currentFolder)
    return -1;
  return _database->createEngine()->songCount(_currentFolder);
}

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

FolderPtr SqlDataProvider::uniqueFolderName(const QString& path) {
  if (path.isEmpty())
    return FolderPtr();
  QString candidate = path;
  {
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
  folder->setPath(path);
  return true;
}

bool SqlDataProvider::moveSong(const SongPtr& target, const SongPtr& song, bool oneFurther) {
  if (!_currentFolder || !target || !song)
    return false;
  if (target->id() == song->id())
    return true;
  const int idFolder = static_cast<int>(_currentFolder->id());
  const DatabaseEnginePtr engine = _database->createEngine();
  const int from = engine->songPosition(idFolder, static_cast<int>(song->id()));
  const int position = engine->songPosition(idFolder, static_cast<int>(target->id()));
  if (from == -1 || position == -1)
    return false;
  return engine->moveSongPosition(idFolder, from, oneFurther ? position + 1 : position) && engine->commit();
}

void SqlDataProvider::updateSongs(const QVector<SongPtr>& songs) {
  const DatabaseEnginePtr engine = _database->createEngine();
  engine->updateSongs(songs);
  engine->commit();
}

bool SqlDataProvider::hasSongs(const FolderPtr& folder) {
  QVector<SongPtr> songs;
  return _database->createEngine()->readSongs(folder, SongPtr(), 1, songs) && !songs.isEmpty();
}

bool SqlDataProvider::forFolderTree(DatabaseEngine& engine, int idFolder, const std::function<bool(int)>& step) {
  QVector<FolderPtr> subfolders;
  if (!engine.readSubfolders(idFolder, subfolders))
    return false;
  for (const FolderPtr& subfolder : subfolders) {
    if (!forFolderTree(engine, static_cast<int>(subfolder->id()), step))
      return false;
  }
  return step(idFolder);
}
