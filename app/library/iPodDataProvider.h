#pragma once
// The browser root "/iPod/": every attached iPod is a folder below the root ("/iPod/" + its mount
// path), its playlists are folders below it ("/iPod/" + mount path + "/" + name; the master
// playlist, which holds every track, is not listed), and the tracks of an iPod or a playlist are
// songs whose path is the track's file. Listed songs are matched with the song database.
//
// iPods are discovered at start-up and whenever the drive monitor reports a drive (refreshiPods):
// only the removable mount points of the drive list (below /media/, /run/media/, /mnt/) are
// probed, so a stalled network mount elsewhere never holds a discovery. The watch announces each
// iPod found at start-up (Plugged) and an iPod that a drive report concerns.
//
// Threads: a provider is used by one thread at a time (the GUI thread, or a worker on its clone).
// Discoveries run one at a time on the provider's own pool thread; each builds a new list of iPods
// and hands it to the GUI thread, which swaps it in and then announces. The list is shared with the
// clones under a mutex; an iPod a clone still reads stays alive through its shared pointer.

#include "app/library/IDataProvider.h"
#include "platform/ipod/gpod/IPodLibrary.h"
#include "platform/threads/HandOver.h"

#include <QSharedPointer>
#include <QStringList>
#include <QThreadPool>
#include <QVector>
#include <memory>
#include <mutex>

class DatabaseController;
class DataProviderStateWatch;

class iPodDataProvider : public IDataProvider {
  Q_OBJECT
public:
  using IPodPtr = std::shared_ptr<const Velk::IPod>;

  /// Where a provider looks for iPods, and whether AAC tracks can be played.
  struct Sources {
    /// The mount table read for the drives.
    QString mountInfoPath;
    /// The mount points below these prefixes are the drives probed for iPods.
    QStringList removablePrefixes;
    /// Without QuickTime, tracks of the kind "AAC audio file" are left out of every song list.
    bool quickTimePresent = false;
    /// The program that reads the iPods' databases.
    Velk::IPodReader reader;
    /// The process's mount table, the usual prefixes, the QuickTime layer's answer and the reader
    /// beside the program.
    static Sources ofProcess();
  };

  /// With a parent the provider runs the start-up discovery at once; clones have none.
  iPodDataProvider(const QSharedPointer<DataProviderStateWatch>& stateWatch, DatabaseController* database,
                   QObject* parent = nullptr, const Sources& sources = Sources::ofProcess());
  ~iPodDataProvider() override;

  QString rootPath() const override;
  /// Shares the list of iPods and stands at the same folder and iPod.
  IDataProvider* clone() const override;
  DataProviderStateWatch* stateWatch() const override;
  /// At the root: one folder per iPod, named by its volume label; at an iPod: its playlists; at a
  /// playlist: none. False without a current folder, or below the root without a current iPod.
  bool readSubfolders(QVector<FolderPtr>& folders) override;
  FolderPtr currentFolder() const override;
  /// A folder without a path: the root cannot look folders up by path.
  FolderPtr findFolder(const QString& path) override;
  /// Selects the iPod whose mount path the folder's path names (the last iPod when none does).
  /// Entering the current folder again, also written in other letter case, changes nothing, unless
  /// the path names another iPod exactly. True when an iPod is current.
  bool cd(const FolderPtr& folder) override;
  /// "/iPod/", named "iPod(s)"; it has children when an iPod is known.
  FolderPtr rootFolder() const override;
  /// Up to count tracks following after (count 0: every track, after not looked for), skipped AAC
  /// tracks counted; appended as songs matched with the database. False when none was appended.
  bool readSongs(QVector<SongPtr>& songs, const SongPtr& after, int count) override;
  bool readAllSongs(QVector<SongPtr>& songs) override;
  /// Fills the song from the current iPod's track at the song's path; any other song unchanged.
  SongPtr resolveSong(const SongPtr& song) override;

  /// Fills song from track, with root as its provider root.
  static void fillSong(Song& song, const QString& root, const Velk::IPodTrack& track);
  /// The volume label of the file system mounted at mountPath, trimmed; empty when unknown.
  static QString volumeLabel(const QString& mountPath);

public slots:
  /// Starts a discovery for a drive report (status 1 or 2 with the drive's mount point), or the
  /// start-up discovery (status 0); returns at once.
  void refreshiPods(int status, const QString& mountPoint);

private:
  /// The list of iPods, shared by a provider and its clones.
  struct SharedList {
    // Written by the GUI thread (the swap after a discovery), read by any provider's thread; both
    // under lock, readers take a copy.
    std::mutex lock;
    QVector<IPodPtr> iPods;
  };

  void _discover(int status, const QString& mountPoint);
  QStringList _drives() const;
  QVector<IPodPtr> _iPods() const;
  /// The first iPod whose mount path is relativePath or a parent folder of it; null when none.
  static IPodPtr _iPodNamedBy(const QVector<IPodPtr>& iPods, const QString& relativePath);

  QSharedPointer<DataProviderStateWatch> _stateWatch;
  DatabaseController* _database;
  Sources _sources;
  std::shared_ptr<SharedList> _list;
  FolderPtr _currentFolder;
  IPodPtr _currentIPod;

  // Discoveries: one thread, and the lock a discovery holds for its whole run.
  std::mutex _discoveryLock;
  // The list the last discovery built; guarded by _discoveryLock (the discovery threads only).
  QVector<IPodPtr> _discovered;
  QThreadPool _discoveryPool;
  /// Orders the discovery's hand-overs to the pool and back for the thread sanitizer, which does
  /// not see Qt's own locks. One for all providers: the pool thread takes it before it reads
  /// anything the discovery's function holds, this provider's address too.
  static inline Velk::HandOver::Token _discoveryHandOver;
};
