#pragma once
// The browser's handling of songs whose files are gone. Missing songs are collected and the user
// is asked once, in a "Files not found" box, what to do with all that are waiting: leave them
// (Ignore), search the user's folders and drives for a file of the same name (Autoscan, one
// SongAutosearch each on this object's own pool), or pick each file in the open-file dialog
// (Manual, one SongManualSearch each). Songs that come while the question is open join its answer;
// a song once decided is never asked about again while this object lives. A file found by either
// search replaces the old song in every playlist and crate of the song database, in one unit of
// work, and is reported by fileFound.
//
// Threads: GUI thread. The automatic searches run on the pool and report back by queued signals.

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVector>

#include "app/library/Song.h"
#include "common/state/Property.h"
#include "common/state/RefCounted.h"

class DatabaseController;
class DeclarativeMessageBox;
class SongAutosearch;
class VelkScriptRoot;

class MissingFilesSearch : public QObject {
  Q_OBJECT
public:
  /// root shows the boxes; database takes the found files; filePatterns (not owned, may be null)
  /// filters the manual search; busy ("/Engine/Browser/Busy") is held for this object's life;
  /// owner, the browser controller, is the parent of this object and of the manual searches.
  MissingFilesSearch(VelkScriptRoot* root, DatabaseController* database, const QStringList* filePatterns,
                     Property* busy, QObject* owner);
  /// Cancels the automatic searches, answering their open questions with "No", and waits for them.
  ~MissingFilesSearch() override;

  /// Adds the songs not decided yet and not already waiting, and asks unless the question is open.
  void checkSongs(const QVector<SongPtr>& songs);
  void checkSong(const SongPtr& song);

  /// The folders the automatic searches walk, in that order; empty (the default) for
  /// defaultSearchRoots of this machine at each search's start.
  void setSearchRoots(const QStringList& roots) { _searchRoots = roots; }
  /// The user's home folder, then the removable mount points of mountInfo (below /media/,
  /// /run/media/ and /mnt/), each once, leaving out those inside a root before them.
  static QStringList defaultSearchRoots(const QString& home, const QByteArray& mountInfo);

signals:
  /// A found file replaced the song at oldPath below provider in the database.
  void fileFound(const QString& provider, const QString& oldPath, const QString& newPath);
  /// Emitted by the destructor only.
  void cancelAutosearch();
  /// Each folder an automatic search enters; emitted on the pool thread.
  void searchingFolder(const QString& folder);

private slots:
  void missingFilesDialogFinished(int choice);
  void onFileFound(const QString& provider, const QString& oldFullPath, const QString& foundFullPath);

private:
  void _showQuestion();
  /// Closes the question without an answer; its songs are forgotten, not decided.
  void _dropQuestion(const char* why);
  void _startAutosearch(const SongPtr& song);
  void _startManualSearch(const SongPtr& song);
  /// Points every playlist and crate entry of the song at oldPath to the song at foundPath (stored
  /// if new) and cleans up; all or nothing.
  bool _replaceInDatabase(const QString& provider, const QString& oldPath, const QString& foundPath);

  // Songs waiting for the answer, in arrival order, with their locations for the look-up (a list
  // of thousands of missing entries is checked song by song), and the locations answered already;
  // with _dialogOpen under _mutex. The mutex is let go while a song is handled, as a manual
  // search's modal dialog runs the event loop, through which more songs may come.
  QList<SongPtr> _pending;
  QSet<QString> _pendingLocations;
  QSet<QString> _decided;
  QMutex _mutex;
  bool _dialogOpen = false;
  // The question on screen, until it is answered or gone.
  DeclarativeMessageBox* _questionBox = nullptr;

  VelkScriptRoot* const _root;
  DatabaseController* const _database;
  const QStringList* const _filePatterns;
  const ilx::RefPtr<Property> _busy;
  QObject* const _owner;
  QStringList _searchRoots;
  // The automatic searches not deleted yet; each deletes itself on this thread after its run.
  QList<QPointer<SongAutosearch>> _searches;
  QThreadPool _pool;
};
