/*
 * Keeps playlists as folders one level below a fixed root and mirrors them into M3U files. The
 * database comes first: adding songs commits them, reads the whole playlist back and rewrites its
 * file, and a rename moves the file only after the database step has succeeded. The folder for the
 * files arrives through an observed property, and until then no file is touched. Songs go to the
 * current folder, so the cd made beforehand decides where they land.
 */
#include "app/library/PlayListProvider.h"

#include "app/library/DatabaseController.h"
#include "common/state/translators/StringTranslator.h"
#include "platform/decode/PlaylistFile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTime>

namespace {

const QString& playlistsRoot() {
  static const QString root = QStringLiteral("/PlayLists/");
  return root;
}

const char kPlaylistPath[] = "/Engine/Locations/PlaylistPath";

/// The last component of a folder path, one trailing '/' left out.
QString playlistName(QString path) {
  if (path.endsWith('/'))
    path.chop(1);
  // With no slash in the text lastIndexOf gives -1, so mid(0) returns all of it.
  return path.mid(path.lastIndexOf('/') + 1);
}

/// Whole seconds of a length text ("m:s", or "h:m:s" when longer than 5 characters); -1, the M3U
/// convention for an unknown length, when the text is no time.
int lengthSeconds(const QString& length) {
  const QTime time = QTime::fromString(length, length.size() > 5 ? QStringLiteral("h:m:s") : QStringLiteral("m:s"));
  if (!time.isValid())
    return -1;
  // "3:25" gives 3 * 60 + 25 = 205; "1:12:30" gives 3600 + 720 + 30 = 4350.
  return time.hour() * 3600 + time.minute() * 60 + time.second();
}

}  // namespace

PlayListProvider::PlayListProvider(StateMap* stateMap, DatabaseController* database, QObject* parent, DateSource today)
    : SqlDataProvider(database, parent), _stateMap(stateMap), _today(std::move(today)) {
  openRoot(QT_TRANSLATE_NOOP("Browser", "Playlists"));
  // Without this test each clone would add one more numbered session playlist to the library.
  if (parent)
    _chooseSessionPlaylist();
  if (rootFolder())
    rootFolder()->setHasChildren(true);
}

bool PlayListProvider::reopenRoot() {
  if (!SqlDataProvider::reopenRoot())
    return false;
  if (parent())
    _chooseSessionPlaylist();
  rootFolder()->setHasChildren(true);
  return true;
}

PlayListProvider::~PlayListProvider() {
  // The property may outlive this provider; it must not call a freed observer.
  if (_playlistPathProperty)
    _playlistPathProperty->removeObserver(this);
}

QString PlayListProvider::rootPath() const {
  return playlistsRoot();
}

IDataProvider* PlayListProvider::clone() const {
  auto* copy = new PlayListProvider(_stateMap.get(), database(), nullptr, _today);
  copy->_sessionPlaylist = _sessionPlaylist;
  copy->_playlistFolder = _playlistFolder;
  // The editing calls take their target from the current folder, so the copy must stand where this
  // provider stands.
  copy->cd(currentFolder());
  return copy;
}

// Tries names until one is free. The first of a day has no number, the next ends in (001), then
// (002), padded to three digits. The two-argument arg fills %1 and %2 in one pass and leaves %3
// for the number.
void PlayListProvider::_chooseSessionPlaylist() {
  const QString day = _today().toString(QStringLiteral("MM-dd-yy"));
  for (int number = 0;; ++number) {
    const QString candidate =
        number == 0
            ? QStringLiteral("%1Session Playlist %2").arg(playlistsRoot(), day)
            : QStringLiteral("%1Session Playlist %2 (%3)").arg(playlistsRoot(), day).arg(number, 3, 10, QChar('0'));
    if (!findFolder(candidate)) {
      _sessionPlaylist = addFolder(candidate);
      return;
    }
  }
}

// ---- The playlist folder --------------------------------------------------------------------------

void PlayListProvider::attach(StateMap* stateMap) {
  if (!stateMap)
    return;
  // Drops the earlier registration, so only the property of the map attached last can change the
  // folder.
  if (_playlistPathProperty)
    _playlistPathProperty->removeObserver(this);
  _playlistPathProperty = stateMap->getProperty(kPlaylistPath);
  _playlistPathProperty->addObserver(this);
}

void PlayListProvider::detach(StateMap* /*stateMap*/) {
  if (!_playlistPathProperty)
    return;
  // With the pointer cleared as well, stateChanged turns away any property. The folder already
  // received stays in use.
  _playlistPathProperty->removeObserver(this);
  _playlistPathProperty = nullptr;
}

void PlayListProvider::stateChanged(Property* property) {
  if (!property || property != _playlistPathProperty.get())
    return;
  const ilx::RefPtr<StringTranslator> translator = property->stringTranslator();
  if (!translator)
    return;
  QString folder = translator->string();
  // An empty text is no folder: "/" would put the files at the file system's root.
  if (folder.isEmpty())
    return;
  // "C:\Lists" becomes "C:/Lists/". The closing slash is needed because the file name is later
  // appended directly.
  folder.replace('\\', '/');
  if (!folder.endsWith('/'))
    folder += '/';
  _playlistFolder = folder;
}

// ---- M3U files ------------------------------------------------------------------------------------

QByteArray PlayListProvider::m3uText(const QVector<SongPtr>& songs) {
  QString text = QStringLiteral("#EXTM3U\n");
  for (const SongPtr& song : songs) {
    // An untitled song is listed by its file name up to the last dot: "/music/a.b.mp3" gives
    // "a.b".
    const QString title = song->title().isEmpty() ? QFileInfo(song->path()).completeBaseName() : song->title();
    // An entry is two lines: "#EXTINF:205,Artist - Title", then the location. Without an artist
    // the title follows the comma directly.
    text += QStringLiteral("#EXTINF:%1,").arg(lengthSeconds(song->length()));
    // Tags and file names may hold line breaks: each would start a line, an entry of its own.
    if (!song->artist().isEmpty())
      text += Velk::Playlist::infoText(song->artist()) + QStringLiteral(" - ");
    text += Velk::Playlist::infoText(title) + '\n' + Velk::Playlist::entryLine(song->path()) + '\n';
  }
  // UTF-8 on every locale: the C locale's codec would turn every other letter into '?'.
  return text.toUtf8();
}

void PlayListProvider::exportPlaylist(const QString& name, const QVector<SongPtr>& songs) {
  if (_playlistFolder.isEmpty()) {
    qDebug().noquote() << "PlayListProvider::exportPlaylist(). The playlist folder is not known yet; no file for"
                       << name;
    return;
  }
  QSaveFile file(_playlistFolder + name + QStringLiteral(".M3U"));
  // The first failing step ends the chain. Without a commit QSaveFile drops its temporary file, so
  // the earlier playlist file survives.
  if (!file.open(QIODevice::WriteOnly) || file.write(m3uText(songs)) < 0 || !file.commit())
    qWarning().noquote() << "PlayListProvider::exportPlaylist(). Cannot write" << file.fileName() << ":"
                         << file.errorString();
}

void PlayListProvider::_exportStored(const FolderPtr& playlist) {
  QVector<SongPtr> songs;
  // Reads the playlist back instead of using the songs just added, since the file must list all of
  // them in stored order. When the reading fails the file is left alone.
  if (!database()->createEngine()->readAllSongs(playlist, songs))
    return;
  exportPlaylist(playlistName(playlist->path()), songs);
}

// ---- Playlists ------------------------------------------------------------------------------------

FolderPtr PlayListProvider::_createUnderRoot(const QString& path,
                                             const std::function<FolderPtr(const QString&)>& create) {
  // Any levels in between are dropped: "/PlayLists/Sets/House" becomes "/PlayLists/House".
  const QString name = QDir(path).dirName();
  if (name.isEmpty())
    return FolderPtr();
  const FolderPtr previous = currentFolder();
  if (rootFolder() && previous != rootFolder())
    cd(rootFolder());
  const FolderPtr folder = create(playlistsRoot() + name);
  // Done whether or not create gave a folder, so a failed creation does not change where the next
  // songs go.
  cd(previous);
  return folder;
}

FolderPtr PlayListProvider::addFolder(const QString& path) {
  // The root itself is stored before there is a root to stand in.
  if (path == playlistsRoot())
    return SqlDataProvider::addFolder(path);
  // The base is named explicitly: a plain addFolder would come back to this override and never
  // end.
  return _createUnderRoot(path, [this](const QString& full) { return SqlDataProvider::addFolder(full); });
}

FolderPtr PlayListProvider::uniqueFolderName(const QString& path) {
  return _createUnderRoot(path, [this](const QString& full) { return SqlDataProvider::uniqueFolderName(full); });
}

bool PlayListProvider::removeFolders(const QVector<FolderPtr>& folders, QVector<FolderPtr>& removed) {
  const DatabaseEnginePtr engine = database()->createEngine();
  for (const FolderPtr& folder : folders) {
    // Compared by path, not by pointer, so another object for the same folder is caught too.
    // Skipped folders are not an error.
    if (!folder || folder->path() == playlistsRoot() ||
        (_sessionPlaylist && folder->path() == _sessionPlaylist->path()))
      continue;
    const int idFolder = static_cast<int>(folder->id());
    // Only a folder that was both emptied and deleted is listed in removed.
    if (engine->clearFolder(idFolder) && engine->deleteFolder(idFolder))
      removed.append(folder);
  }
  // One clean-up and one commit serve the whole batch. The result can be true with some folders
  // skipped, so removed has to be read to learn which ones went.
  return engine->cleanUpSongs() && engine->commit();
}

bool PlayListProvider::renameFolder(const FolderPtr& folder, const QString& path) {
  // Both values are taken before the rename, after which the folder may carry the new path.
  const QString oldPath = folder ? folder->path() : QString();
  const bool wasSession = _sessionPlaylist && folder && oldPath == _sessionPlaylist->path();
  if (!SqlDataProvider::renameFolder(folder, path))
    return false;  // The file stays with the name the database still holds.
  // Looked up again under the new path, because removeFolders and later renames recognise the
  // session playlist by its path.
  if (wasSession)
    _sessionPlaylist = findFolder(path);
  if (_playlistFolder.isEmpty())
    return true;
  const QString from = _playlistFolder + playlistName(oldPath) + QStringLiteral(".M3U");
  const QString to = _playlistFolder + playlistName(path) + QStringLiteral(".M3U");
  // A missing file is no error. QFile::rename does not overwrite, so an existing target makes it
  // fail; that is only logged, since the database already holds the new name.
  if (QFile::exists(from) && !QFile::rename(from, to))
    qDebug().noquote() << "PlayListProvider::renameFolder(). Cannot rename" << from << "to" << to;
  return true;
}

// ---- Songs ----------------------------------------------------------------------------------------

FolderPtr PlayListProvider::_target() const {
  const FolderPtr current = currentFolder();
  // The result is null when no folder is current, or when the root is current and there is no
  // session playlist; callers check for it.
  if (current && current->path() == playlistsRoot())
    return _sessionPlaylist;
  return current;
}

void PlayListProvider::addSongs(const QVector<SongPtr>& songs) {
  const FolderPtr target = _target();
  if (!target)
    return;
  {
    // The block lets go of this engine before _exportStored creates its own, and the commit inside
    // it comes before that reading.
    const DatabaseEnginePtr engine = database()->createEngine();
    engine->insertSongs(songs);
    engine->appendSongs(target, songs);
    if (!engine->commit())
      return;
  }
  _exportStored(target);
}

SongPtr PlayListProvider::addSong(const QString& location) {
  const FolderPtr target = _target();
  if (!target)
    return SongPtr();
  const SongPtr song = SongPtr::create(location);
  {
    const DatabaseEnginePtr engine = database()->createEngine();
    const int idStored = engine->songIdByPath(song->path());
    // -1 stands for "not found" in both calls. A song stored for another playlist passes this test
    // and is appended; only one already in the target is refused.
    if (idStored != -1 && engine->songPosition(static_cast<int>(target->id()), idStored) != -1) {
      engine->commit();
      return SongPtr();
    }
    engine->insertSongs({song});
    engine->appendSongs(target, {song});
    // Asked again after the insert, since a new song had no stored id before it.
    const int id = engine->songIdByPath(song->path());
    if (id == -1 || !engine->commit())
      return SongPtr();
    song->setId(id);
  }
  _exportStored(target);
  return song;
}

bool PlayListProvider::removeSongs(const QVector<SongPtr>& songs) {
  // Unlike adding, this does not turn to the session playlist when the root is current.
  const FolderPtr current = currentFolder();
  if (!current)
    return false;
  const DatabaseEnginePtr engine = database()->createEngine();
  for (const SongPtr& song : songs) {
    // The first failure leaves without a commit and without trying the remaining songs.
    if (!engine->removeSongFromFolder(static_cast<int>(current->id()), static_cast<int>(song->id()),
                                      song->providerRoot()))
      return false;
  }
  return engine->cleanUpSongs(songs) && engine->commit();
}
