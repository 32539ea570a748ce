/*
 * Shows the mounted iPods as folders, their playlists as subfolders and their tracks as songs. A
 * discovery runs on a pool thread: it takes the removable mount points, opens the iPods on them
 * and queues the result to the provider's own thread, which swaps it into a list shared with the
 * clones and then announces it through the state watch. The folder and song calls work from the
 * folder and iPod that cd chose, so cd has to come before them. Discovery state and the shared
 * list have a lock each.
 */
#include "app/library/iPodDataProvider.h"

#include "app/library/DataProviderStateWatch.h"
#include "app/library/MountTableWatcher.h"
#include "app/library/QuickTime.h"
#include "app/library/SongLength.h"
#include "platform/mounts/MountTable.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QStorageInfo>
#include <functional>

namespace {

// Folder paths are this prefix, the mount path and, for a playlist, a slash and its name:
// "/iPod//media/IPOD/Party".
const QString kRoot = QStringLiteral("/iPod/");
// Compared whole with the track's own type text in readSongs, so it must match that text letter
// for letter.
const QString kAacKind = QStringLiteral("AAC audio file");

QString fromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), int(text.size()));
}

/// The browser path without the root prefix; only the leading one goes, as a mount path may hold
/// "/iPod/" itself.
QString relativePath(const QString& browserPath) {
  // "/iPod//media/IPOD" becomes "/media/IPOD": the second slash belongs to the mount path and
  // stays.
  return browserPath.startsWith(kRoot) ? browserPath.mid(kRoot.size()) : browserPath;
}

}  // namespace

iPodDataProvider::Sources iPodDataProvider::Sources::ofProcess() {
  Sources sources;
  sources.mountInfoPath = Velk::processMountInfoPath();
  sources.removablePrefixes = MountTableWatcher::defaultRemovablePrefixes();
  sources.quickTimePresent = isQuickTimePresent();
  sources.reader = Velk::IPodReader::ofProcess();
  return sources;
}

iPodDataProvider::iPodDataProvider(const QSharedPointer<DataProviderStateWatch>& stateWatch,
                                   DatabaseController* database, QObject* parent, const Sources& sources)
    : IDataProvider(parent),
      _stateWatch(stateWatch),
      _database(database),
      _sources(sources),
      _list(std::make_shared<SharedList>()) {
  // One thread runs the discoveries in the order they were queued, so an older scan cannot replace
  // the result of a newer one.
  _discoveryPool.setMaxThreadCount(1);
  if (_sources.quickTimePresent)
    qDebug() << "iPod data provider: QT present";
  // A clone is made without a parent and so starts no scan of its own; it takes over the shared
  // list instead.
  if (parent)
    refreshiPods(0, QString());
}

iPodDataProvider::~iPodDataProvider() {
  // A running discovery uses this provider's members; its hand-over to the GUI thread, queued on
  // this object, is dropped with it.
  _discoveryPool.clear();
  // Clearing the pool drops only discoveries that have not started; a running one has to be waited
  // for.
  _discoveryPool.waitForDone();
  // The last discovery let go of the lock as its last step: taking it once orders that end before
  // the members go also for the thread sanitizer, which does not see the pool's own wait.
  const std::lock_guard<std::mutex> lastDiscovery(_discoveryLock);
}

QString iPodDataProvider::rootPath() const {
  return kRoot;
}

IDataProvider* iPodDataProvider::clone() const {
  auto* copy = new iPodDataProvider(_stateWatch, _database, nullptr, _sources);
  copy->_list = _list;
  copy->_currentIPod = _currentIPod;
  copy->_currentFolder = _currentFolder;
  // With the folder already copied, this changes something only when a newer discovery has made
  // another object for the same iPod: the copy then moves to that one. If the iPod is gone from
  // the list, the copy keeps the old object.
  copy->cd(_currentFolder);
  return copy;
}

DataProviderStateWatch* iPodDataProvider::stateWatch() const {
  return _stateWatch.data();
}

// ---- Discovery -----------------------------------------------------------------------------------

void iPodDataProvider::refreshiPods(int status, const QString& mountPoint) {
  std::function<void()> discovery = [this, status, mountPoint] {
    Velk::HandOver::acquire(_discoveryHandOver);
    _discover(status, mountPoint);
  };
  Velk::HandOver::release(_discoveryHandOver);
  _discoveryPool.start(std::move(discovery));
}

// Status 0 or below is a plain scan, which announces each iPod found as plugged. A status above 0
// concerns one mount point, announced only if an iPod is known there: from this scan, or for an
// unplugged one from the scan before.
void iPodDataProvider::_discover(int status, const QString& mountPoint) {
  qDebug() << "ipod status:" << status;
  qDebug() << "mount point:" << mountPoint;
  std::lock_guard<std::mutex> guard(_discoveryLock);
  bool matched = false;
  // Has to run before _discovered is replaced below, as an iPod that was pulled out may be missing
  // from the new scan.
  if (status == DeviceMonitor::Unplugged) {
    for (const IPodPtr& known : _discovered)
      if (fromUtf8(known->path()) == mountPoint) {
        qDebug() << "found";
        matched = true;
      }
  }
  std::vector<std::string> drives;
  for (const QString& drive : _drives())
    drives.push_back(drive.toStdString());
  std::vector<std::string> mountPaths;
  Velk::IPod::Discover(mountPaths, drives);
  QVector<IPodPtr> found;
  for (const std::string& mountPath : mountPaths) {
    // Shared and const: the list, the clones and a provider's current iPod may hold the same
    // object, which lives on after a later scan drops it from the list.
    auto iPod = std::make_shared<const Velk::IPod>(mountPath, _sources.reader);
    const QString path = fromUtf8(mountPath);
    // An unreadable database was logged by the iPod; it is not shown as an empty iPod.
    if (!iPod->isRead())
      continue;
    qDebug() << "ipod name" << volumeLabel(path);
    // Reached only by an iPod that was read, so plugging in an unreadable one is not announced.
    if (path == mountPoint)
      matched = true;
    found.append(iPod);
    qDebug().nospace() << "iPod at " << path << " (" << iPod->TrackCount() << " tracks, " << iPod->PlaylistCount()
                       << " playlists)";
  }
  // The discovery's own copy, under its own lock; browsers read the shared list, which changes
  // only in the queued call below.
  _discovered = found;

  QStringList announced;
  if (status <= 0) {
    for (const IPodPtr& iPod : found)
      announced.append(kRoot + fromUtf8(iPod->path()));
  } else if (matched) {
    announced.append(kRoot + mountPoint);
  }
  const auto announcedStatus = DeviceMonitor::eStatus(status <= 0 ? DeviceMonitor::Plugged : status);
  // The GUI thread swaps the list in before it announces, so a browser that reacts reads the new
  // list; clones take their copies under the list's lock.
  Velk::HandOver::release(_discoveryHandOver);
  QMetaObject::invokeMethod(
      this,
      [this, found, announced, announcedStatus] {
        Velk::HandOver::acquire(_discoveryHandOver);
        {
          // The lock ends with this block, before the signals go out: a slot that calls back into
          // the provider takes the same lock in _iPods and would otherwise block itself.
          std::lock_guard<std::mutex> listGuard(_list->lock);
          _list->iPods = found;
        }
        for (const QString& path : announced)
          emit _stateWatch->dataUpdated(announcedStatus, path);
      },
      Qt::QueuedConnection);
}

QStringList iPodDataProvider::_drives() const {
  QByteArray table;
  if (!Velk::readMountInfo(_sources.mountInfoPath, table)) {
    qWarning().noquote() << "iPod data provider: the mount table" << _sources.mountInfoPath << "cannot be read";
    // The discovery goes on with an empty list of drives.
    return {};
  }
  return MountTableWatcher::removableMountPoints(table, _sources.removablePrefixes);
}

QVector<iPodDataProvider::IPodPtr> iPodDataProvider::_iPods() const {
  // Callers get a snapshot, so they can walk it without the lock while a discovery swaps the list.
  std::lock_guard<std::mutex> guard(_list->lock);
  return _list->iPods;
}

QString iPodDataProvider::volumeLabel(const QString& mountPath) {
  const QStorageInfo storage(mountPath);
  return storage.isValid() ? storage.name().trimmed() : QString();
}

// ---- Folders -------------------------------------------------------------------------------------

iPodDataProvider::IPodPtr iPodDataProvider::_iPodNamedBy(const QVector<IPodPtr>& iPods, const QString& relativePath) {
  // For the bare root the relative path is empty, no mount path matches and the result is null.
  for (const IPodPtr& iPod : iPods) {
    const QString mountPath = fromUtf8(iPod->path());
    // A mount path names a folder only as a whole: "/m/IPOD" is no part of "/m/IPOD2".
    if (relativePath.startsWith(mountPath) &&
        (relativePath.size() == mountPath.size() || relativePath.at(mountPath.size()) == QLatin1Char('/')))
      return iPod;
  }
  return nullptr;
}

bool iPodDataProvider::readSubfolders(QVector<FolderPtr>& folders) {
  if (!_currentFolder)
    return false;
  const QVector<IPodPtr> iPods = _iPods();
  // The root lists the iPods from the snapshot and needs no current iPod, unlike the levels below
  // it.
  if (_currentFolder->path() == kRoot) {
    folders.clear();
    for (const IPodPtr& iPod : iPods) {
      const QString mountPath = fromUtf8(iPod->path());
      auto folder = FolderPtr::create(kRoot + mountPath);
      folder->setName(volumeLabel(mountPath));
      folders.append(folder);
    }
  } else {
    if (!_currentIPod)
      return false;
    const QString mountPath = fromUtf8(_currentIPod->path());
    // Playlists hold no folders of their own.
    if (relativePath(_currentFolder->path()) == mountPath) {
      for (unsigned index = 0; index < _currentIPod->PlaylistCount(); ++index) {
        const Velk::IPodPlaylist playlist = _currentIPod->PlaylistByIndex(index);
        // The master playlist gets no folder, and readSongs passes over it too when it looks up a
        // name.
        if (playlist.isMaster())
          continue;
        const QString name = fromUtf8(playlist.GetText(1));
        auto folder = FolderPtr::create(kRoot + mountPath + QLatin1Char('/') + name);
        folder->setName(name);
        folders.append(folder);
      }
    }
  }
  for (const FolderPtr& folder : folders) {
    const QString relative = relativePath(folder->path());
    bool iPodFolder = false;
    for (const IPodPtr& iPod : iPods)
      iPodFolder = iPodFolder || relative == fromUtf8(iPod->path());
    // Only a path that is exactly a mount path counts as an iPod: "/iPod//m/IPOD" has children,
    // "/iPod//m/IPOD/Party" has none. An iPod is marked so even when it holds no playlists.
    folder->setHasChildren((folder->path() == kRoot && !iPods.isEmpty()) || iPodFolder);
  }
  return true;
}

FolderPtr iPodDataProvider::currentFolder() const {
  return _currentFolder;
}

FolderPtr iPodDataProvider::findFolder(const QString&) {
  // Folders are not looked up here: whatever the argument, the answer is a folder with an empty
  // path, not null.
  return FolderPtr::create(QString());
}

bool iPodDataProvider::cd(const FolderPtr& folder) {
  // A null folder is no move and no failure: folder and iPod stay as they are.
  if (!folder)
    return true;
  qDebug() << "iPod selecting new path" << folder->path();
  const QVector<IPodPtr> iPods = _iPods();
  const IPodPtr named = _iPodNamedBy(iPods, relativePath(folder->path()));
  // The same folder in other letter case is no move, but mount paths differ in case alone
  // ("/m/iPod" and "/m/IPOD"): a path that names another iPod exactly is one.
  if (_currentFolder && _currentFolder->path().toLower() == folder->path().toLower() &&
      (!named || named == _currentIPod))
    return true;
  _currentFolder = folder;
  // A path that names no iPod, such as the bare root, falls back to the last one in the list.
  // Without iPods the result is false, yet the folder has already become the current one.
  _currentIPod = named ? named : (iPods.isEmpty() ? nullptr : iPods.last());
  return _currentIPod != nullptr;
}

FolderPtr iPodDataProvider::rootFolder() const {
  auto folder = FolderPtr::create(kRoot);
  folder->setName(QCoreApplication::translate("Browser", "iPod(s)"));
  // The folder is built anew on each call, so this reflects the list at that moment.
  folder->setHasChildren(!_iPods().isEmpty());
  return folder;
}

// ---- Songs ---------------------------------------------------------------------------------------

bool iPodDataProvider::readSongs(QVector<SongPtr>& songs, const SongPtr& after, int count) {
  if (!_currentIPod || !_currentFolder)
    return false;
  QElapsedTimer timer;
  timer.start();
  const Velk::IPod& iPod = *_currentIPod;
  const QString mountPath = fromUtf8(iPod.path());
  const QString relative = relativePath(_currentFolder->path());

  // The tracks walked: the iPod's own, or a playlist's in its order.
  Velk::IPodPlaylist playlist;
  const bool wholeIPod = relative == mountPath;
  if (!wholeIPod) {
    const QString prefix = mountPath + QLatin1Char('/');
    // For the mount path "/m/IPOD", "/m/IPOD/Party" gives the name "Party".
    const QString name = relative.startsWith(prefix) ? relative.mid(prefix.size()) : relative;
    // Stops at the first match, so among playlists of the same name the first is read.
    for (unsigned index = 0; index < iPod.PlaylistCount() && !playlist.isValid(); ++index) {
      const Velk::IPodPlaylist candidate = iPod.PlaylistByIndex(index);
      if (!candidate.isMaster() && fromUtf8(candidate.GetText(1)) == name) {
        playlist = candidate;
        qDebug().nospace() << "Playlist " << index << ": '" << name << "' (" << playlist.TrackItemCount() << " tracks)";
      }
    }
  }
  const unsigned walked = wholeIPod ? iPod.TrackCount() : playlist.TrackItemCount();

  // -1 while waiting for the start song; count 0 takes everything and looks for no start song. A
  // start song read from this listing goes on after its place, not after the first track with its
  // path, which a playlist may hold twice.
  const bool placed = count != 0 && after && after->listIndex() >= 0;
  qint64 remaining = -1;
  // Each track takes at most one from this number, so it cannot run out before the last track. As
  // it is not -1, a start song is ignored.
  if (count == 0)
    remaining = walked;
  else if (!after || placed)
    remaining = count;
  // A start song at place 4 resumes at 5. The limit keeps a place beyond the end from starting
  // past it: the loop then does not run.
  for (unsigned index = placed ? unsigned(qMin<qint64>(after->listIndex() + 1, walked)) : 0; index < walked; ++index) {
    // A playlist item holds only a track's ID, so the track itself is looked up on the iPod.
    const Velk::IPodTrack track =
        wholeIPod ? iPod.TrackByIndex(index) : iPod.TrackByTrackID(playlist.TrackItemByIndex(index).GetAttribute(4002));
    // Skipped before the counting, so a missing track does not use up the count, though it keeps
    // its place in the list.
    if (!track.isValid())
      continue;
    const QString key = fromUtf8(track.GetText(3000));
    // The start song only ends the search and is not returned itself. If it is never met, no song
    // is added.
    if (after && remaining == -1) {
      if (after->path() == key)
        remaining = count;
      continue;
    }
    if (remaining <= 0)
      break;
    // Without QuickTime these tracks are left out but still counted: with count 3, the tracks MP3,
    // AAC, MP3, MP3 take the number to 2, 1 and 0, and two songs are added.
    if (!_sources.quickTimePresent && fromUtf8(track.GetText(6)) == kAacKind) {
      if (--remaining == 0)
        break;
      continue;
    }
    auto song = SongPtr::create(kRoot, key);
    fillSong(*song, kRoot, track);
    // The place in the list walked, with skipped tracks included, which lets a later call resume
    // after this song.
    song->setListIndex(index);
    songs.append(song);
    if (--remaining == 0)
      break;
  }
  qDebug() << "ipod read" << songs.size() << "tracks in" << timer.elapsed() << "ms";
  syncSongsWithDatabase(_database, songs);
  return !songs.isEmpty();
}

bool iPodDataProvider::readAllSongs(QVector<SongPtr>& songs) {
  // Count 0 without a start song reads the whole current folder.
  return readSongs(songs, SongPtr(), 0);
}

SongPtr iPodDataProvider::resolveSong(const SongPtr& song) {
  if (!song || !_currentIPod)
    return song;
  // Looks in the current iPod only, by the path without the root prefix.
  const int index = _currentIPod->TrackIndexByPath(relativePath(song->location()).toStdString());
  // A song that is not found comes back unchanged; one that is found is filled in place, so other
  // holders of it see the new values.
  if (index >= 0)
    fillSong(*song, kRoot, _currentIPod->TrackByIndex(unsigned(index)));
  return song;
}

void iPodDataProvider::fillSong(Song& song, const QString& root, const Velk::IPodTrack& track) {
  // The same text serves as the key in readSongs, which compares it with the start song's path.
  song.setSource(root, fromUtf8(track.GetText(3000)));
  song.setTitle(fromUtf8(track.GetText(1)));
  song.setArtist(fromUtf8(track.GetText(4)));
  song.setAlbum(fromUtf8(track.GetText(3)));
  // A number becomes text as it is, so 0 gives "0" and not an empty field.
  song.setYear(QString::number(track.GetAttribute(2011)));
  // Emptied, not skipped, as resolveSong refills a song that may already hold values; label, BPM
  // and key below are treated alike.
  song.setTrack(QString());
  song.setGenre(fromUtf8(track.GetText(5)));
  song.setType(fromUtf8(track.GetText(6)));
  song.setLabel(QString());
  song.setLength(songLengthText(track.GetAttribute(2008)));
  song.setBitrate(QString::number(track.GetAttribute(2012)));
  song.setBpm(QString());
  song.setKey(QString());
  song.setMetainfoState(Song::ReadFromSource);
}
