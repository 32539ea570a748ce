#pragma once
// One root of the music browser (the file system, the playlists, the crates, the song database,
// the iTunes library, attached iPods, the snapshots, the desktop, the music folder), presented as a
// tree of folders with songs in them. The browser's models, the job queue and the workers read any
// root through this interface. Callers move a provider to a folder with cd first; the reads work on
// the current folder.
//
// Threads: the browser's own providers live on the GUI thread and are used there only. Another
// thread works on a clone made for it on the GUI thread, which it deletes when done.

#include "app/library/Folder.h"
#include "app/library/Song.h"

#include <QObject>
#include <QString>
#include <QVector>

class DatabaseController;
class DataProviderStateWatch;

class IDataProvider : public QObject {
  Q_OBJECT
public:
  explicit IDataProvider(QObject* parent = nullptr);
  ~IDataProvider() override;

  /// The root prefix, such as "/FileSystem/".
  virtual QString rootPath() const = 0;
  /// A new provider of the same kind over the same source, standing at the same current folder,
  /// without Qt parent; the caller owns it.
  virtual IDataProvider* clone() const = 0;
  /// The watch of the provider's source, or null; not owned by the caller.
  virtual DataProviderStateWatch* stateWatch() const = 0;
  /// Appends the subfolders of the current folder; false on failure.
  virtual bool readSubfolders(QVector<FolderPtr>& folders) = 0;
  /// The current folder; null when none.
  virtual FolderPtr currentFolder() const = 0;
  /// The folder at that browser path; null when there is none.
  virtual FolderPtr findFolder(const QString& path) = 0;
  /// Makes the folder the current one.
  virtual bool cd(const FolderPtr& folder) = 0;
  /// The root folder (the root prefix or the place it stands for, with the display name).
  virtual FolderPtr rootFolder() const = 0;
  /// Appends at most count songs of the current folder that follow after (from the first song when
  /// after is null). This base cannot continue a listing: with after set it appends nothing and
  /// answers false; without, it answers readAllSongs.
  virtual bool readSongs(QVector<SongPtr>& songs, const SongPtr& after, int count);
  /// Appends all songs of the current folder.
  virtual bool readAllSongs(QVector<SongPtr>& songs) = 0;
  /// The provider's complete record of a song the caller holds; this base answers the song itself.
  virtual SongPtr resolveSong(const SongPtr& song);
  /// The number of songs of the current folder; -1 when the provider does not count.
  virtual int songCount();

  /// For the roots whose songs come from outside the database (file system, iTunes, iPod): puts
  /// each song in the database in one unit of work. A stored song is replaced in songs by its
  /// stored record (its id and fields), any other is inserted. Nothing happens for no songs.
  static void syncSongsWithDatabase(DatabaseController* database, QVector<SongPtr>& songs);
};
