/*
 * Answers the browser's folder and song requests from the reader the watch currently holds.
 * Listing folders or songs first waits for that reader's parse to end, then branches on a corrupt
 * library, a missing current folder, the root or a playlist. The folder set by cd decides which
 * playlist is read, so cd must come first.
 */
#include "app/library/iTunesDataProvider.h"

#include "app/library/iTunesStateWatch.h"

#include <QCoreApplication>
#include <limits>

namespace {
const QString kITunesRoot = QStringLiteral("/iTunes/");
}  // namespace

iTunesDataProvider::iTunesDataProvider(const QSharedPointer<iTunesStateWatch>& watch, DatabaseController* database,
                                       QObject* parent)
    : IDataProvider(parent), _watch(watch), _database(database) {}

iTunesDataProvider::~iTunesDataProvider() = default;

QString iTunesDataProvider::rootPath() const {
  return kITunesRoot;
}

IDataProvider* iTunesDataProvider::clone() const {
  // Made without a parent, so the caller owns the copy.
  auto* copy = new iTunesDataProvider(_watch, _database);
  copy->cd(_currentFolder);
  return copy;
}

DataProviderStateWatch* iTunesDataProvider::stateWatch() const {
  return _watch.data();
}

bool iTunesDataProvider::readSubfolders(QVector<FolderPtr>& folders) {
  // The local shared pointer keeps this reader alive during the wait, even if the watch replaces
  // it.
  const QSharedPointer<iTunesLibraryReader> reader = _watch ? _watch->reader() : nullptr;
  if (!reader)
    return false;
  // Blocks until the parse ends or is stopped; a missing file is not Corrupt and simply lists no
  // playlists.
  if (reader->waitForEnd() == iTunesLibraryReader::Corrupt) {
    auto marker = FolderPtr::create(kITunesRoot + QStringLiteral("<corrupt>"));
    marker->setName(QCoreApplication::translate("Browser", "iTunes library corrupt"));
    folders.append(marker);
    return true;
  }
  if (!_currentFolder)
    return false;
  if (_currentFolder->path() == kITunesRoot)
    return reader->readPlaylistFolders(folders);
  return true;
}

FolderPtr iTunesDataProvider::currentFolder() const {
  return _currentFolder;
}

FolderPtr iTunesDataProvider::findFolder(const QString&) {
  return FolderPtr::create(QString());
}

bool iTunesDataProvider::cd(const FolderPtr& folder) {
  _currentFolder = folder;
  return true;
}

FolderPtr iTunesDataProvider::rootFolder() const {
  if (!_root) {
    _root = FolderPtr::create(kITunesRoot);
    _root->setName(QCoreApplication::translate("Browser", "iTunes"));
    const QSharedPointer<iTunesLibraryReader> reader = _watch ? _watch->reader() : nullptr;
    // Does not wait for the parse, and the cached folder keeps this answer afterwards.
    _root->setHasChildren(reader && (reader->hasPlaylists() || reader->status() == iTunesLibraryReader::Corrupt));
  }
  return _root;
}

bool iTunesDataProvider::readSongs(QVector<SongPtr>& songs, const SongPtr& after, int count) {
  const QSharedPointer<iTunesLibraryReader> reader = _watch ? _watch->reader() : nullptr;
  if (!reader)
    return false;
  if (reader->waitForEnd() == iTunesLibraryReader::Corrupt)
    return true;
  if (!_currentFolder)
    return false;
  if (_currentFolder->path() == kITunesRoot)
    return true;
  // Collected apart, so that only the new songs are matched, not those already in the caller's
  // list.
  QVector<SongPtr> listed;
  // The reader compares this exactly with playlist names; the first of two equal names wins.
  if (!reader->readPlaylistSongs(listed, _currentFolder->relativePath(), after, count))
    return false;
  syncSongsWithDatabase(_database, listed);
  songs += listed;
  return true;
}

bool iTunesDataProvider::readAllSongs(QVector<SongPtr>& songs) {
  return readSongs(songs, SongPtr(), std::numeric_limits<int>::max());
}
