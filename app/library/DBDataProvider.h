#pragma once
// The browser root "/Database/": the user's own collection in the song database. Its root folder
// holds every song of the collection and the folders below it group songs, so a song added to any
// folder is also added to the root, and leaves the root only when no folder directly under the
// root holds it any more. The browser also drops all songs of another root through it (the iTunes
// songs when the iTunes library is read again).
//
// Threads: as SqlDataProvider; each editing call is one unit of work, committed only when every
// statement succeeded, and leaves the records in memory as they were when one failed.

#include "app/library/SqlDataProvider.h"

class DBDataProvider : public SqlDataProvider {
  Q_OBJECT
public:
  /// Stores the root folder when the database lacks it, names it and enters it.
  explicit DBDataProvider(DatabaseController* database, QObject* parent = nullptr);
  ~DBDataProvider() override;

  QString rootPath() const override;
  /// Over the same database, standing at the same folder.
  IDataProvider* clone() const override;
  /// None: the database changes only through its providers.
  DataProviderStateWatch* stateWatch() const override { return nullptr; }

  /// Removes the folders with their sub-folders and songs, and the root's songs no other folder
  /// directly under the root holds; the root folder itself is skipped. removed gets each folder
  /// given that went.
  bool removeFolders(const QVector<FolderPtr>& folders, QVector<FolderPtr>& removed) override;
  /// Stores the songs where missing and appends them to the current folder and to the root; nothing
  /// without a current folder.
  void addSongs(const QVector<SongPtr>& songs) override;
  /// With the root current the songs leave the root and every folder directly under it; otherwise
  /// they leave the current folder, and the root where no other folder directly under it holds them.
  bool removeSongs(const QVector<SongPtr>& songs) override;

  /// Drops the root's songs that came from providerRoot (such as "/iTunes/"); the same songs stay in
  /// the folders under the root.
  bool removeProviderSongs(const QString& providerRoot);
};
