#pragma once
// The browser root "/Crates/": nested crates kept in the song database. A song in a crate is also
// in every crate above it, up to but not including the root, so adding walks up the chain of
// parents and removing takes a song out of the crates below and, where no other child crate keeps
// it, out of the crates above. Removing a sub-crate that holds songs stops and asks the user,
// through the watch and a box on the GUI thread, whether its songs stay in the crates above.
//
// Threads: as SqlDataProvider. The question's answer, its lock and its wait condition are one set
// for the whole program: a removal waits on its pool thread while the browser's own provider takes
// the answer on the GUI thread.

#include "app/library/CrateStateWatch.h"
#include "app/library/SqlDataProvider.h"

#include <QSharedPointer>

class DatabaseEngine;

class CrateProvider : public SqlDataProvider {
  Q_OBJECT
public:
  /// The answers of the removal question; any other value cancels the removal.
  enum RemovalAnswer { TakeOutOfParents = 0, KeepInParents = 1, Cancelled = -1 };

  /// Stores the root folder when the database lacks it, names it and enters it.
  CrateProvider(const QSharedPointer<CrateStateWatch>& watch, DatabaseController* database, QObject* parent = nullptr);
  ~CrateProvider() override;

  QString rootPath() const override;
  /// Over the same database and watch, standing at the same crate.
  IDataProvider* clone() const override;
  DataProviderStateWatch* stateWatch() const override { return _watch.data(); }

  /// Removes the crates with their sub-crates; removed gets each that went. When a sub-crate with
  /// songs is among them, asks first (a pool thread only: on the GUI thread nobody could answer,
  /// so the removal is refused there); a cancelled question removes nothing and answers false.
  bool removeFolders(const QVector<FolderPtr>& folders, QVector<FolderPtr>& removed) override;
  /// Appends the songs to the current crate and every crate above it, storing them where missing;
  /// nothing with the root or no folder current.
  void addSongs(const QVector<SongPtr>& songs) override;
  /// Takes the songs out of the current crate, the crates below it, and the crates above it that no
  /// other child crate keeps them in.
  bool removeSongs(const QVector<SongPtr>& songs) override;
  /// The stored song, with its id; null when the current crate holds it already, when the root or
  /// no crate is current (nothing is stored there), or when storing failed.
  SongPtr addSong(const QString& location) override;

  /// Takes song out of crate and its sub-crates, and withAncestors out of each crate above whose
  /// only child crate holding the song is the one the walk came from; in engine's unit of work.
  bool removeSongFromCrates(DatabaseEngine& engine, const FolderPtr& crate, const SongPtr& song, bool withAncestors);
  /// Takes the crate's songs out as removeSongFromCrates does, drops the songs left in no folder
  /// that are older than two days, and deletes the crate with its sub-crates, deepest first.
  bool removeCrate(const FolderPtr& crate, bool withAncestors);

  /// Ends a removal waiting for the answer with Cancelled (the box closed unanswered, or the browser
  /// goes); does nothing when none waits. Any thread.
  static void cancelRemovalQuestion();
  /// How many removals wait for the answer. Any thread.
  static int waitingRemovals();

public slots:
  /// The answer of the box: wakes every removal that waits for it.
  void onRemoveFolderDialogFinished(int result);

private:
  /// Asks through the watch and waits for the answer; Cancelled on the GUI thread or at shutdown.
  int _askRemovalQuestion();
  /// Appends songs to folder and each folder above it up to the root, storing them first.
  static void _appendToCrates(DatabaseEngine& engine, FolderPtr folder, const QVector<SongPtr>& songs);

  QSharedPointer<CrateStateWatch> _watch;
};
