#pragma once
// The base of the roots kept in the song database: browsing a root's folders and songs, and
// editing them, each call one unit of work of its own. Subclasses give the root prefix and root
// folder, the clone and the state watch, and what removing and adding means for their root.
//
// Threads: one provider is used by one thread at a time (workers use clones); no call is made
// while the calling thread holds an engine, as the database's mutex is not recursive.

#include "app/library/IDataProvider.h"
#include "app/library/IDataStore.h"

#include <functional>

class DatabaseController;
class DatabaseEngine;

class SqlDataProvider : public IDataProvider, public IDataStore {
  Q_OBJECT
public:
  SqlDataProvider(DatabaseController* database, QObject* parent = nullptr);
  ~SqlDataProvider() override;

  // ---- Browsing ---------------------------------------------------------------------------------

  bool readSubfolders(QVector<FolderPtr>& folders) override;
  /// Every folder below the current one, each followed by those below it, with their
  /// has-children flags: what a walk of readSubfolders and cd gives, in one read. False without a
  /// current folder.
  bool readFolderTree(QVector<FolderPtr>& folders);
  FolderPtr currentFolder() const override { return _currentFolder; }
  FolderPtr findFolder(const QString& path) override;
  /// Enters a stored folder; a folder built from a path only is looked up by its path (null when
  /// not stored). A folder outside the root is logged and entered all the same.
  bool cd(const FolderPtr& folder) override;
  FolderPtr rootFolder() const override { return _rootFolder; }
  bool readSongs(QVector<SongPtr>& songs, const SongPtr& after, int count) override;
  bool readAllSongs(QVector<SongPtr>& songs) override;
  int songCount() override;

  // ---- Editing ----------------------------------------------------------------------------------

  /// A path without the root prefix is logged and given it.
  FolderPtr addFolder(const QString& path) override;
  FolderPtr uniqueFolderName(const QString& path) override;
  bool renameFolder(const FolderPtr& folder, const QString& path) override;
  /// Moving down lands the song just after target (one place further with oneFurther), moving up
  /// just before it (just after it with oneFurther).
  bool moveSong(const SongPtr& target, const SongPtr& song, bool oneFurther) override;
  void updateSongs(const QVector<SongPtr>& songs) override;

  /// Whether the folder holds at least one song.
  bool hasSongs(const FolderPtr& folder);
  /// Once a new library was started in place of a refused one: the root is stored in it, the root
  /// record (the one rootFolder gave all along) takes its id, and it is entered. False when the
  /// database still cannot store it.
  virtual bool reopenRoot();

protected:
  DatabaseController* database() const { return _database; }
  /// Runs step on every folder below idFolder and then on idFolder, deepest first, in engine's
  /// unit of work; false at the first step or read that fails. Each folder is taken once, and the
  /// root never, wherever a damaged file places them.
  bool forFolderTree(DatabaseEngine& engine, int idFolder, const std::function<bool(int idFolder)>& step) const;
  void setRootFolder(const FolderPtr& folder) { _rootFolder = folder; }
  /// For a subclass's constructor: the root folder is rootPath's, stored when the database lacks
  /// it, named with the translation of displayName in the context "Browser", and entered. When the
  /// database cannot be used, the root is a record of the path alone (id 0) that is not entered.
  void openRoot(const char* displayName);

private:
  /// Inserts path under the current folder and reads it back, committed; null on failure.
  FolderPtr _storeFolder(const QString& path);

  DatabaseController* _database;
  FolderPtr _rootFolder;
  FolderPtr _currentFolder;
};
