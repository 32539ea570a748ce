#pragma once
// The browser's song database: the one connection to "Velk.db" and the mutex that makes each
// DatabaseEngine the only user of that connection while it lives. Opening checks the file before
// anything is written to it, so a damaged or foreign file is refused and left exactly as it was.
//
// Threads: openAt, startNewLibrary and the destructor run on the thread that owns the controller
// (the GUI thread); openAt takes the mutex, so it waits for the engine that lives. createEngine
// may be called from any thread; the engines serialise on the mutex.

#include "app/library/DatabaseEngine.h"

#include <QMutex>
#include <QSqlDatabase>
#include <QString>

class DatabaseController {
public:
  DatabaseController();
  virtual ~DatabaseController();
  DatabaseController(const DatabaseController&) = delete;
  DatabaseController& operator=(const DatabaseController&) = delete;

  /// Opens (or creates) "Velk.db" in folder, checks it, sets its journal and pragmas and adds the
  /// tables and indexes of a new file; false when any step failed or the file was refused. A
  /// refused file is left as it was, and a copy of it is kept beside it (refusedCopy).
  bool openAt(const QString& folder);
  /// Why the last openAt failed, in words for the user ("the file is damaged", "its folder does
  /// not exist", ...); empty when it opened.
  const QString& refusalReason() const { return _refusalReason; }
  /// The copy of the file the last openAt refused, beside it; empty when none was refused or the
  /// copy could not be made.
  const QString& refusedCopy() const { return _refusedCopy; }
  /// Whether the last openAt refused a file that a new library may replace: a regular file the
  /// program could read.
  bool canStartNewLibrary() const { return _replaceable; }
  /// After a refusal: moves the refused file (and its journal files) aside under a name of its own,
  /// never over another file, and opens a new empty library in its place. False, with nothing
  /// moved, when the last openAt refused nothing replaceable or the move failed.
  bool startNewLibrary();

  /// A new unit of work on the connection, with its transaction open. Blocks while another engine
  /// lives on any thread; a thread must not ask while it holds one itself.
  DatabaseEnginePtr createEngine();

  /// Runs one statement once; on failure logs description, "error: " and the driver's text.
  bool execute(const QString& statement, const QString& description);

  /// The Songs statement, assembled from the field table.
  static QString songsTableStatement();

private:
  friend class DatabaseEngine;

  /// Why the file at path cannot be opened at all (not a regular file, no folder); empty when it
  /// can be.
  static QString _checkPlace(const QString& path);
  /// Why the file's content is refused, in words for the user, and what SQLite or the check
  /// found in detail; empty when it is taken.
  QString _checkFile(const QString& path, QString& detail);
  /// Why the folder tree cannot be walked: a folder that is its own ancestor; empty when it can.
  QString _checkFolderTree();
  bool _setJournal(const QString& path);
  bool _createSchema();
  /// Closes the connection, tells why and keeps a copy of the file beside it.
  void _refuse(const QString& path, const QString& reason, const QString& detail = QString());
  /// An unused name beside path, "<path>.<what>-<date and time>" with a number when taken.
  static QString _besideName(const QString& path, const QString& what);

  // Used by the owning thread in openAt and the destructor, and by engines while they hold _mutex.
  QSqlDatabase _database;
  // Held by each engine from its construction to its destruction; not recursive.
  QMutex _mutex;
  // Written and read by the owning thread only.
  QString _refusalReason;
  QString _refusedCopy;
  QString _folder;
  bool _replaceable = false;
};
