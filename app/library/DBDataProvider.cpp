#include "app/library/DBDataProvider.h"

#include "app/library/DatabaseController.h"

#include <QDebug>
#include <QThread>
#include <QtGlobal>

namespace {

const QString& databaseRoot() {
  static const QString root = QStringLiteral("/Database/");
  return root;
}

}  // namespace

DBDataProvider::DBDataProvider(DatabaseController* database, QObject* parent) : SqlDataProvider(database, parent) {
  openRoot(QT_TRANSLATE_NOOP("Browser", "DataBase"));
}

DBDataProvider::~DBDataProvider() = default;

QString DBDataProvider::rootPath() const {
  return databaseRoot();
}

IDataProvider* DBDataProvider::clone() const {
  // The provider's thread may move it meanwhile: copies for other threads are made on its own.
  if (QThread::currentThread() != thread())
    qWarning() << "DBDataProvider::clone(). Called off the provider's thread, whose current folder it reads";
  auto* copy = new DBDataProvider(database());
  copy->cd(currentFolder());
  return copy;
}

void DBDataProvider::addSongs(const QVector<SongPtr>& songs) {
  const FolderPtr current = currentFolder();
  if (!current)
    return;
  const DatabaseEnginePtr engine = database()->createEngine();
  engine->insertSongs(songs);
  engine->appendSongs(current, songs);
  // With the root current the songs are in it already: the table keeps one relation per pair.
  if (const FolderPtr root = rootFolder())
    engine->appendSongs(root, songs);
  engine->commit();
}

bool DBDataProvider::removeSongs(const QVector<SongPtr>& songs) {
  const FolderPtr current = currentFolder();
  const FolderPtr root = rootFolder();
  if (!current || !root)
    return false;
  const int idRoot = static_cast<int>(root->id());
  const int idFolder = static_cast<int>(current->id());
  const DatabaseEnginePtr engine = database()->createEngine();
  if (idFolder == idRoot) {
    if (!engine->removeSongsFromRoot(idRoot, songs))
      return false;
  } else if (!engine->removeSongsFromFolderAndRoot(idRoot, idFolder, songs)) {
    return false;
  }
  return engine->cleanUpSongs(songs) && engine->commit();
}

bool DBDataProvider::removeFolders(const QVector<FolderPtr>& folders, QVector<FolderPtr>& removed) {
  const FolderPtr root = rootFolder();
  if (!root)
    return false;
  const int idRoot = static_cast<int>(root->id());
  // Reported only once committed: a folder listed as removed must be gone from the file, and a
  // folder whose deletion failed must keep its songs.
  QVector<FolderPtr> gone;
  const DatabaseEnginePtr engine = database()->createEngine();
  for (const FolderPtr& folder : folders) {
    if (!folder || folder->path() == databaseRoot())
      continue;
    // Its sub-folders go first: left behind, they would keep their songs and paths out of sight.
    const auto removeFolder = [&engine, idRoot](int idFolder) {
      return engine->removeFolderSongs(idRoot, idFolder) && engine->deleteFolder(idFolder);
    };
    if (!forFolderTree(*engine, static_cast<int>(folder->id()), removeFolder))
      return false;
    gone.append(folder);
  }
  if (!engine->cleanUpSongs() || !engine->commit())
    return false;
  removed += gone;
  return true;
}

bool DBDataProvider::removeProviderSongs(const QString& providerRoot) {
  const FolderPtr root = rootFolder();
  if (!root)
    return false;
  const DatabaseEnginePtr engine = database()->createEngine();
  return engine->removeProviderSongsFromFolder(static_cast<int>(root->id()), providerRoot) && engine->cleanUpSongs() &&
         engine->commit();
}
