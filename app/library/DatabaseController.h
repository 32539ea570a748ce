#pragma once
// The browser's song database: the one connection to "Velk.db" and the mutex that makes each
// DatabaseEngine the only user of that connection while it lives. Opening checks the file before
// anything is written to it, so a damaged or foreign file is refused and left exactly as it was.
//
// Threads: openAt and the destructor run on the thread that owns the controller (the GUI thread),
// while no engine lives. createEngine may be called from any thread; the engines serialise on the
// mutex.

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
  /// missing tables and indexes; false when any step failed or the file was refused.
  bool openAt(const QString& folder);
  /// Why the last openAt refused the file ("not an SQLite database", "damaged ...", "not a Velk
  /// song database", "cannot be written"); empty when it was not refused.
  const QString& refusalReason() const { return _refusalReason; }

  /// A new unit of work on the connection, with its transaction open. Blocks while another engine
  /// lives on any thread; a thread must not ask while it holds one itself.
  DatabaseEnginePtr createEngine();

  /// Runs one statement once; on failure logs description, "error: " and the driver's text.
  bool execute(const QString& statement, const QString& description);

  /// The Songs statement, assembled from the field table.
  static QString songsTableStatement();

private:
  friend class DatabaseEngine;

  QString _checkFile(const QString& path);
  bool _setJournal(const QString& path);
  bool _createSchema();
  void _refuse(const QString& path, const QString& reason);

  // Used by the owning thread in openAt and the destructor, and by engines while they hold _mutex.
  QSqlDatabase _database;
  // Held by each engine from its construction to its destruction; not recursive.
  QMutex _mutex;
  // Written and read by the owning thread only.
  QString _refusalReason;
};
