// The browser controller's import of a playlist file: its entries become a playlist of the song
// database, the missing ones go to the missing-file search, and their tags are read afterwards.
// A list may be many megabytes: it is read, and its files looked up, on a pool thread, and the
// playlist is made on the GUI thread once that is done.

#include "app/browser/MissingFilesSearch.h"
#include "app/browser/VelkBrowserController.h"
#include "app/browser/VelkBrowserModel.h"
#include "app/library/BusyGuard.h"
#include "app/library/DataSpider.h"
#include "app/library/IDataProvider.h"
#include "app/library/IDataStore.h"
#include "app/library/MediaItem.h"
#include "app/library/TagReader.h"
#include "platform/files/FileOperations.h"
#include "platform/files/NativeNames.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <memory>

struct VelkBrowserController::PlaylistFileEntries {
  struct Entry {
    QString path;
    bool wasRelative = false;
    bool exists = false;
  };
  /// A reader took the file; nothing else holds otherwise.
  bool opened = false;
  /// The file's canonical folder, which relative entries are resolved against.
  QString folderPath;
  QVector<Entry> entries;
};

namespace {

/// Whether the entry names its file from the root of a drive: a POSIX path, or a Windows one
/// ("C:/Music/x.mp3"), which a list written elsewhere holds and which is kept as written.
bool isAbsoluteEntry(const QString& entry) {
  static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:/"));
  return entry.startsWith('/') || drive.match(entry).hasMatch();
}

/// The playlist's name for the file: its name up to the first dot ("Mix.2010.m3u" is "Mix"). The
/// dots a hidden file's name starts with are no part of it (".x.m3u" is "x", ".m3u" is "m3u"): an
/// empty name would stand for the playlist root itself.
QString playlistNameOf(const QFileInfo& file) {
  QString name = file.fileName();
  int start = 0;
  while (start < name.size() && name.at(start) == QLatin1Char('.'))
    ++start;
  name = name.mid(start);
  return name.left(name.indexOf(QLatin1Char('.')));
}

}  // namespace

VelkBrowserController::PlaylistFileEntries VelkBrowserController::_readPlaylistFile(StateMap* map,
                                                                                    const QStringList& filePatterns,
                                                                                    const QString& fname) {
  PlaylistFileEntries read;
  TagReader reader(map, filePatterns);
  if (!reader.setFile(fname, true))
    return read;
  read.opened = true;
  // The list and its entries are found by their names' bytes, which need not be valid UTF-8.
  read.folderPath = QFileInfo(Velk::canonicalPath(fname)).path();
  for (int index = 0;; ++index) {
    QString entry = reader.readTag(QStringLiteral("FILE"), index);
    if (entry.isEmpty())
      break;
    entry.replace('\\', '/');
    const bool relative = !isAbsoluteEntry(entry);
    if (relative)
      entry = QDir::cleanPath(QDir(read.folderPath).absoluteFilePath(entry));
    read.entries.append({entry, relative, Velk::pathExists(entry)});
  }
  return read;
}

void VelkBrowserController::loadNamedPlaylist(const QString& fname) {
  // Held until the playlist is made, on whichever thread the import ends.
  const auto busy = std::make_shared<BusyGuard>(_busy.get());
  IDataProvider* const provider = providerForPath(QStringLiteral("/PlayLists/"));
  if (!provider) {
    qWarning() << "GUI(Browser):" << Q_FUNC_INFO << "data provider not found";
    return;
  }
  if (!dynamic_cast<IDataStore*>(provider)) {
    qWarning() << "GUI(Browser):" << Q_FUNC_INFO << "data store not implemented";
    return;
  }
  if (fname.isEmpty())
    return;
  const char* const signature = Q_FUNC_INFO;
  StateMap* const map = _stateMap.get();
  const QStringList patterns = _filePatterns;
  // The destructor waits for the job, so the call it queues here never meets a controller that is
  // gone: one that is going drops it unrun.
  _startJob([this, busy, fname, signature, map, patterns] {
    PlaylistFileEntries read = _readPlaylistFile(map, patterns, fname);
    Velk::HandOver::release(_jobHandOver);
    QMetaObject::invokeMethod(
        this,
        [this, busy, fname, signature, read = std::move(read)] {
          Velk::HandOver::acquire(_jobHandOver);
          _makePlaylist(fname, read, signature);
          emit playlistFileLoaded(fname);
        },
        Qt::QueuedConnection);
  });
}

void VelkBrowserController::_makePlaylist(const QString& fname, const PlaylistFileEntries& read,
                                          const char* signature) {
  if (!read.opened)
    return;
  IDataProvider* const provider = providerForPath(QStringLiteral("/PlayLists/"));
  auto* const store = dynamic_cast<IDataStore*>(provider);
  if (!store)
    return;
  const QString name = playlistNameOf(QFileInfo(fname));
  if (name.isEmpty()) {
    qWarning() << "GUI(Browser):" << signature << "the playlist file has no name:" << Velk::shownFileName(fname);
    return;
  }

  const FolderPtr root = provider->findFolder(QStringLiteral("/PlayLists/"));
  if (!root) {
    qDebug() << "GUI(Browser):" << signature << "no playlists in DB!!!";
    return;
  }
  qDebug() << "will create playlist:" << Velk::shownFileName(name) << "path:" << Velk::shownFileName(read.folderPath);
  provider->cd(root);
  // Folder paths are unique: a list imported again fills the playlist it made before.
  const FolderPtr playlist = store->addFolder(root->path() + name);
  if (!playlist) {
    qDebug() << "GUI(Browser):" << signature << "cannot create playlist:" << name;
    return;
  }
  int rootRow = -1;
  for (int at = 0; at < _providers.size() && rootRow < 0; ++at) {
    if (_providers[at]->rootPath() == QLatin1String("/PlayLists/"))
      rootRow = at;
  }
  if (rootRow < 0) {
    qDebug() << "GUI(Browser):" << signature << "playlist data provider not found!!!";
    return;
  }
  const QModelIndex rootIndex = _browserModel->index(rootRow, 0);
  MediaItem* const rootItem = rootIndex.isValid() ? itemFromIndex(rootIndex) : nullptr;
  if (!rootItem) {
    qDebug() << "GUI(Browser):" << signature << "cant find playlist root item";
    return;
  }
  // The root's fetched flag stays as it is: a root not read yet still reads its other playlists
  // when it is expanded, and the model lists this one once.
  _browserModel->insertChild(rootIndex, rootItem->childCount(), playlist, SongPtr(), provider, rootItem);
  emit _browserModel->layoutChanged();
  provider->cd(playlist);

  QVector<SongPtr> songs;
  QVector<SongPtr> missing;
  songs.reserve(read.entries.size());
  for (const PlaylistFileEntries::Entry& entry : read.entries) {
    if (entry.wasRelative)
      qDebug() << "GUI(Browser):" << signature
               << "file name is relative. converted to absolute:" << Velk::shownFileName(entry.path);
    const SongPtr song = SongPtr::create(QStringLiteral("/FileSystem/"), entry.path);
    songs.append(song);
    if (!entry.exists)
      missing.append(song);
  }
  _missingFilesSearch->checkSongs(missing);
  store->addSongs(songs);
  _metadataSpider->getMetaInfo(songs, true, nullptr, SpiderJob::Normal, false);
}
