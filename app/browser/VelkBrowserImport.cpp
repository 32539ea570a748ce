// The browser controller's import of a playlist file: its entries become a playlist of the song
// database, the missing ones go to the missing-file search, and their tags are read afterwards.

#include "app/browser/MissingFilesSearch.h"
#include "app/browser/VelkBrowserController.h"
#include "app/browser/VelkBrowserModel.h"
#include "app/library/BusyGuard.h"
#include "app/library/DataSpider.h"
#include "app/library/IDataProvider.h"
#include "app/library/IDataStore.h"
#include "app/library/MediaItem.h"
#include "app/library/TagReader.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

/// Whether the entry names its file from the root of a drive: a POSIX path, or a Windows one
/// ("C:/Music/x.mp3"), which a list written elsewhere holds and which is kept as written.
bool isAbsoluteEntry(const QString& entry) {
  static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:/"));
  return entry.startsWith('/') || drive.match(entry).hasMatch();
}

}  // namespace

void VelkBrowserController::loadNamedPlaylist(const QString& fname) {
  const BusyGuard busy(_busy.get());
  IDataProvider* const provider = providerForPath(QStringLiteral("/PlayLists/"));
  if (!provider) {
    qWarning() << "GUI(Browser):" << Q_FUNC_INFO << "data provider not found";
    return;
  }
  auto* const store = dynamic_cast<IDataStore*>(provider);
  if (!store) {
    qWarning() << "GUI(Browser):" << Q_FUNC_INFO << "data store not implemented";
    return;
  }
  if (fname.isEmpty())
    return;
  TagReader reader(_stateMap.get(), _filePatterns);
  if (!reader.setFile(fname, true))
    return;
  const QFileInfo file(fname);
  const QString folderPath = file.canonicalPath();
  const QString name = file.baseName();

  const FolderPtr root = provider->findFolder(QStringLiteral("/PlayLists/"));
  if (!root) {
    qDebug() << "GUI(Browser):" << Q_FUNC_INFO << "no playlists in DB!!!";
    return;
  }
  qDebug() << "will create playlist:" << name << "path:" << folderPath;
  provider->cd(root);
  // Folder paths are unique: a list imported again fills the playlist it made before.
  const FolderPtr playlist = store->addFolder(root->path() + name);
  if (!playlist) {
    qDebug() << "GUI(Browser):" << Q_FUNC_INFO << "cannot create playlist:" << name;
    return;
  }
  int rootRow = -1;
  for (int at = 0; at < _providers.size() && rootRow < 0; ++at) {
    if (_providers[at]->rootPath() == QLatin1String("/PlayLists/"))
      rootRow = at;
  }
  if (rootRow < 0) {
    qDebug() << "GUI(Browser):" << Q_FUNC_INFO << "playlist data provider not found!!!";
    return;
  }
  const QModelIndex rootIndex = _browserModel->index(rootRow, 0);
  MediaItem* const rootItem = rootIndex.isValid() ? itemFromIndex(rootIndex) : nullptr;
  if (!rootItem) {
    qDebug() << "GUI(Browser):" << Q_FUNC_INFO << "cant find playlist root item";
    return;
  }
  // The root's fetched flag stays as it is: a root not read yet still reads its other playlists
  // when it is expanded, and the model lists this one once.
  _browserModel->insertChild(rootIndex, rootItem->childCount(), playlist, SongPtr(), provider, rootItem);
  emit _browserModel->layoutChanged();
  provider->cd(playlist);

  QVector<SongPtr> songs;
  QVector<SongPtr> missing;
  for (int index = 0;; ++index) {
    QString entry = reader.readTag(QStringLiteral("FILE"), index);
    if (entry.isEmpty())
      break;
    entry.replace('\\', '/');
    if (!isAbsoluteEntry(entry)) {
      entry = QDir::cleanPath(QDir(folderPath).absoluteFilePath(entry));
      qDebug() << "GUI(Browser):" << Q_FUNC_INFO << "file name is relative. converted to absolute:" << entry;
    }
    const SongPtr song = SongPtr::create(QStringLiteral("/FileSystem/"), entry);
    songs.append(song);
    if (!QFileInfo::exists(entry))
      missing.append(song);
  }
  _missingFilesSearch->checkSongs(missing);
  store->addSongs(songs);
  _metadataSpider->getMetaInfo(songs, true, nullptr, SpiderJob::Normal, false);
}
