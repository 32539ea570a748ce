#pragma once
// The browser root "/FileSystem/": the drives of the machine and the directories below them, and
// the audio files of one directory as songs. Songs are listed page by page from one listing of the
// directory that is kept between calls, so a caller that asks for the page after the last song it
// was given continues without reading the directory again. Names that are no valid UTF-8 are listed
// too (platform/files keeps their bytes). Every listed song is matched with the
// song database (stored songs come back with their fields, new ones are stored).
//
// On Linux the drives are "/" and the mount points of removable media (below /media/, /run/media/
// and /mnt/), read from the mount table in its order.
//
// Threads: one provider is used by one thread at a time (the GUI thread, or a worker on its own
// clone). The watch is shared by the clones; it runs the subfolder probes on its pool.

#include "app/library/IDataProvider.h"

#include <QSharedPointer>
#include <QStringList>
#include <memory>

class DatabaseController;
class DataProviderStateWatch;

class FSDataProvider : public IDataProvider {
  Q_OBJECT
public:
  /// nameFilters are the audio file patterns ("*.mp3", letter case ignored); the watch should be an
  /// FSStateWatch (subfolder probes are skipped without one); database may be null (nothing is
  /// matched then).
  FSDataProvider(const QStringList& nameFilters, const QSharedPointer<DataProviderStateWatch>& stateWatch,
                 DatabaseController* database, QObject* parent = nullptr);
  ~FSDataProvider() override;

  /// Reads the drives from mountInfoPath instead of the process's mount table, taking those below
  /// removablePrefixes; clones keep it.
  void setMountTable(const QString& mountInfoPath, const QStringList& removablePrefixes);

  QString rootPath() const override;
  /// A provider over the same filters, watch, database and mount table, standing at the same folder
  /// with its listing at the first file.
  IDataProvider* clone() const override;
  DataProviderStateWatch* stateWatch() const override;
  /// At the root: the drives; elsewhere the directory's subfolders that are neither hidden nor
  /// symbolic links, in the file system's order. Each is probed for subfolders of its own.
  bool readSubfolders(QVector<FolderPtr>& folders) override;
  FolderPtr currentFolder() const override;
  /// A folder for an existing directory; a folder without a path when there is none.
  FolderPtr findFolder(const QString& path) override;
  /// Entering the current folder again keeps the listing's place; another folder restarts it.
  bool cd(const FolderPtr& folder) override;
  /// "/FileSystem/", named "Files"; made on the first call.
  FolderPtr rootFolder() const override;
  /// At most count songs (a negative count: all) of the current folder's audio files, following
  /// after: right after it when it is the last song handed out, else from after itself (nothing
  /// when it is not in the directory, and nothing on later calls without a song until the listing
  /// restarts). True when songs were appended.
  bool readSongs(QVector<SongPtr>& songs, const SongPtr& after, int count) override;
  bool readAllSongs(QVector<SongPtr>& songs) override;

  /// Replaces folders by the drives: "/" first, then the removable mount points; each named by its
  /// path, which ends with '/'.
  bool readDrives(QVector<FolderPtr>& folders);

protected:
  const QStringList& nameFilters() const { return _nameFilters; }
  DatabaseController* database() const { return _database; }
  const QSharedPointer<DataProviderStateWatch>& sharedStateWatch() const { return _stateWatch; }

private:
  /// The directory of a browser path: the path without the root prefix.
  QString _localPath(const QString& browserPath) const;
  /// Queues the subfolder probe of folder on the watch, when it is a file-system watch.
  void _probeChildren(const FolderPtr& folder) const;
  /// A new listing of localDirectory at its first file; with after, moved on to that song (the
  /// last location becomes its location, or empty and at the end when it is not there).
  void _resetListing(const QString& localDirectory, const SongPtr& after);
  /// Moves the listing to its next file; an empty path at the end.
  void _advance();

  FolderPtr _currentFolder;
  // "/FileSystem/" + path of the last song handed out; empty when none.
  QString _lastLocation;
  // The listed files' paths, read whole by _resetListing, and the next one to hand out.
  QStringList _files;
  int _nextFile = 0;
  // False until the first listing.
  bool _listed = false;
  // The file the listing stands on; empty at the end.
  QString _currentFile;
  QSharedPointer<DataProviderStateWatch> _stateWatch;
  QStringList _nameFilters;
  DatabaseController* _database;
  QString _mountInfoPath;
  QStringList _removablePrefixes;
  mutable FolderPtr _rootFolder;
};
