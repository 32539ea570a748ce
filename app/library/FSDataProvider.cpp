/*
 * Lists drives, subfolders and audio files as browser folders and songs. cd chooses the folder and
 * reads its file names into _files; readSongs then hands them out page by page, with _currentFile
 * as the next one to give and _lastLocation as the mark by which a following call is recognised.
 * Browser paths are the root prefix joined to an absolute local path, hence the double slash in
 * "/FileSystem//home/u". Listed subfolders and drives go to the state watch, which finds out in
 * the background whether they can be expanded.
 */
#include "app/library/FSDataProvider.h"

#include "app/library/FSStateWatch.h"
#include "app/library/MountTableWatcher.h"
#include "app/library/ProviderRoots.h"
#include "platform/files/FolderListing.h"
#include "platform/files/NativeNames.h"
#include "platform/mounts/MountTable.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <limits>

namespace {
// Songs keep this root under every file-system root, so that a file has one location.
const QString kFileSystemRoot = QStringLiteral("/FileSystem/");
}  // namespace

FSDataProvider::FSDataProvider(const QStringList& nameFilters, const QSharedPointer<DataProviderStateWatch>& stateWatch,
                               DatabaseController* database, QObject* parent)
    : IDataProvider(parent),
      _stateWatch(stateWatch),
      _nameFilters(nameFilters),
      _database(database),
      _mountInfoPath(Velk::processMountInfoPath()),
      _removablePrefixes(MountTableWatcher::defaultRemovablePrefixes()) {}

FSDataProvider::~FSDataProvider() = default;

void FSDataProvider::setMountTable(const QString& mountInfoPath, const QStringList& removablePrefixes) {
  _mountInfoPath = mountInfoPath;
  _removablePrefixes = removablePrefixes;
}

QString FSDataProvider::rootPath() const {
  return kFileSystemRoot;
}

// The copy has no parent, so the caller owns it. It shares the watch, the database and the current
// folder object, but cd reads a listing of its own; without a current folder, cd refuses and the
// copy stands nowhere either.
IDataProvider* FSDataProvider::clone() const {
  auto* copy = new FSDataProvider(_nameFilters, _stateWatch, _database);
  copy->setMountTable(_mountInfoPath, _removablePrefixes);
  copy->cd(_currentFolder);
  return copy;
}

DataProviderStateWatch* FSDataProvider::stateWatch() const {
  return _stateWatch.data();
}

bool FSDataProvider::readSubfolders(QVector<FolderPtr>& folders) {
  if (!_currentFolder)
    return false;
  // Only this branch empties folders first, through readDrives; the directory branch below appends
  // to what the caller passed.
  if (_currentFolder->path() == kFileSystemRoot) {
    const bool read = readDrives(folders);
    for (const FolderPtr& drive : folders)
      _probeChildren(drive);
    return read;
  }
  // Directories only, without hidden ones and links, in the file system's order; the name filters
  // are for files. Names that are no valid UTF-8 are listed too.
  const QString local = QDir(_localPath(_currentFolder->path())).absolutePath();
  // The check keeps "/" from becoming "//" before the name is added.
  const QString parent = local.endsWith(QLatin1Char('/')) ? local : local + QLatin1Char('/');
  for (const QString& name : Velk::listFolder(local, Velk::FolderEntries::Folders)) {
    auto folder = FolderPtr::create(rootPath() + parent + name);
    folder->setKind(Folder::FileSystemFolder);
    folders.append(folder);
    // Probed last, once kind is set, because the probe may change the folder from a pool thread at
    // once.
    _probeChildren(folder);
  }
  return true;
}

bool FSDataProvider::readDrives(QVector<FolderPtr>& folders) {
  folders.clear();
  QStringList drives;
  for (const QFileInfo& drive : QDir::drives())
    drives.append(drive.absoluteFilePath());
  QByteArray table;
  // A mount table that cannot be read is no failure: the list then holds just what QDir::drives()
  // gave. The added slash makes "/media/u/STICK" into "/media/u/STICK/", the form that
  // FSStateWatch::refreshFS reports for the same drive.
  if (Velk::readMountInfo(_mountInfoPath, table))
    for (const QString& point : MountTableWatcher::removableMountPoints(table, _removablePrefixes))
      drives.append(point.endsWith(QLatin1Char('/')) ? point : point + QLatin1Char('/'));
  // Keeps the first of equal entries, so the order stays as it was collected.
  drives.removeDuplicates();
  for (const QString& drive : drives) {
    qDebug().noquote() << "root" << drive;
    auto folder = FolderPtr::create(rootPath() + drive);
    folder->setName(drive);
    folder->setKind(Folder::Drive);
    folders.append(folder);
  }
  return true;
}

FolderPtr FSDataProvider::currentFolder() const {
  return _currentFolder;
}

FolderPtr FSDataProvider::findFolder(const QString& path) {
  const QString local = _localPath(path);
  auto folder = FolderPtr::create(QString());
  // Only an absolute directory: a relative one would name a place below the working directory.
  const QDir directory(local);
  // Tests local as given, since QDir would turn a relative path into an absolute one.
  if (QDir::isAbsolutePath(local) && Velk::isFolder(local)) {
    folder->setPath(rootPath() + directory.absolutePath());
    folder->setName(Velk::shownFileName(directory.absolutePath()));
  }
  return folder;
}

bool FSDataProvider::cd(const FolderPtr& folder) {
  // A folder without a path (findFolder's answer for a missing directory) stands for no directory.
  if (!folder || folder->path().isEmpty())
    return false;
  if (_listed && _currentFolder && _currentFolder->path() == folder->path())
    return true;
  _currentFolder = folder;
  _resetListing(_currentFolder->relativePath(), SongPtr());
  return true;
}

FolderPtr FSDataProvider::rootFolder() const {
  if (!_rootFolder) {
    _rootFolder = FolderPtr::create(kFileSystemRoot);
    _rootFolder->setName(QCoreApplication::translate("Browser", "Files"));
    _rootFolder->setHasChildren(true);
  }
  return _rootFolder;
}

bool FSDataProvider::readSongs(QVector<SongPtr>& songs, const SongPtr& after, int count) {
  if (!_currentFolder)
    return false;
  songs.clear();
  // The listing is read anew when there is none yet, when after is not the last song handed out,
  // or when a caller without a song starts over. With files a, b, c, d and a count of 2, the first
  // call gives a and b; a call after b goes straight on to c and d, while a call after a lists
  // again and starts at a.
  const bool restart =
      !_listed || (after && _lastLocation != after->location()) || (!after && !_lastLocation.isEmpty());
  if (restart)
    _resetListing(_currentFolder->relativePath(), after);
  for (int listed = 0; count < 0 || listed < count; ++listed) {
    if (_currentFile.isEmpty())
      break;
    // Recorded before _advance, which replaces _currentFile. It must be the same string as the
    // song's location(), or the next page would restart the listing.
    _lastLocation = kFileSystemRoot + _currentFile;
    songs.append(SongPtr::create(kFileSystemRoot, _currentFile));
    _advance();
  }
  syncSongsWithDatabase(_database, songs);
  return !songs.isEmpty();
}

bool FSDataProvider::readAllSongs(QVector<SongPtr>& songs) {
  return readSongs(songs, SongPtr(), std::numeric_limits<int>::max());
}

QString FSDataProvider::_localPath(const QString& browserPath) const {
  QString local = browserPath;
  removeProviderRoot(local, rootPath());
  return local;
}

// Without a watch, or with one of another type, the cast gives null and the folder's has-children
// flag stays as it is.
void FSDataProvider::_probeChildren(const FolderPtr& folder) const {
  if (auto* watch = qobject_cast<FSStateWatch*>(_stateWatch.data()))
    watch->searchChildren(folder);
}

void FSDataProvider::_resetListing(const QString& localDirectory, const SongPtr& after) {
  // Files only, without hidden ones, pipes, sockets and devices.
  const QString folder = QDir::cleanPath(localDirectory);
  const QString parent = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
  _files.clear();
  for (const QString& name : Velk::listFolder(folder, Velk::FolderEntries::Files, _nameFilters))
    _files.append(parent + name);
  // _advance has to follow the reset of _nextFile: it puts the first file into _currentFile and
  // leaves _nextFile at 1.
  _nextFile = 0;
  _listed = true;
  _advance();
  if (!after)
    return;
  // Stops on after itself, not behind it, so readSongs gives that song again. If it is not found,
  // the listing stands at its end with an empty last location.
  while (!_currentFile.isEmpty() && kFileSystemRoot + _currentFile != after->location())
    _advance();
  _lastLocation = _currentFile.isEmpty() ? QString() : after->location();
}

// _nextFile is always one past the file in _currentFile until the end, where the empty path tells
// readSongs to stop; further calls change nothing.
void FSDataProvider::_advance() {
  _currentFile = _nextFile < _files.size() ? _files.at(_nextFile++) : QString();
}
