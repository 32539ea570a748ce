#pragma once
// The editing side of the roots whose content lives in the song database (the database, crates
// and playlists): folders added, renamed and removed, songs added, removed, moved and rewritten.
// The browser reaches it by a dynamic cast of a provider; a root without it cannot be edited.
//
// Threads: as the provider it belongs to: one thread at a time.

#include "app/library/Folder.h"
#include "app/library/Song.h"

#include <QString>
#include <QVector>

class IDataStore {
public:
  virtual ~IDataStore();

  /// Makes the folder the current one.
  virtual bool cd(const FolderPtr& folder) = 0;
  /// The folder at path, stored under the current folder when new; null on failure.
  virtual FolderPtr addFolder(const QString& path) = 0;
  /// The first of path, "path (1)" ... "path (100)" not stored yet, stored; null when all are.
  virtual FolderPtr uniqueFolderName(const QString& path) = 0;
  /// Removes the folders; those removed are appended to removed.
  virtual bool removeFolders(const QVector<FolderPtr>& folders, QVector<FolderPtr>& removed) = 0;
  /// Gives the folder a new path (and its sub-folders the new prefix); false changes nothing.
  virtual bool renameFolder(const FolderPtr& folder, const QString& path) = 0;
  virtual void addSongs(const QVector<SongPtr>& songs) = 0;
  virtual bool removeSongs(const QVector<SongPtr>& songs) = 0;
  /// Moves song to just before or after target in the current folder (see SqlDataProvider).
  virtual bool moveSong(const SongPtr& target, const SongPtr& song, bool oneFurther) = 0;
  /// A new song at location, handed to addSongs; its id stays -1, as it is not read back.
  virtual SongPtr addSong(const QString& location);
  /// Rewrites the songs' fields by path and renews their timestamps.
  virtual void updateSongs(const QVector<SongPtr>& songs) = 0;

  void updateSong(const SongPtr& song);
};
