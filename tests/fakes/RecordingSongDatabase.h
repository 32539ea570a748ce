#pragma once
// A song database held in memory for the data providers' tests, until the real one is there: the
// controller makes engines that record their calls in a CallLog ("database.createEngine",
// "engine.resolveSongs <count>", "engine.commit") and resolve songs against the songs stored by
// path, as the database does: a stored song replaces the entry, a new one is stored with the next id.
//
// Threads: one test thread.

#include "app/library/DatabaseController.h"
#include "fakes/CallLog.h"

#include <QHash>

class RecordingSongDatabase : public DatabaseController {
public:
  explicit RecordingSongDatabase(CallLog& log) : _log(log) {}

  /// Stores a song as the database would: with the next id.
  SongPtr store(const SongPtr& song) {
    song->setId(++_lastId);
    _stored.insert(song->path(), song);
    return song;
  }
  /// The stored song of a path; null when none.
  SongPtr stored(const QString& path) const { return _stored.value(path); }

  DatabaseEnginePtr createEngine() override {
    _log.record("database", "createEngine");
    return DatabaseEnginePtr(new Engine(*this));
  }

private:
  class Engine : public DatabaseEngine {
  public:
    explicit Engine(RecordingSongDatabase& database) : _database(database) {}
    void resolveSongs(QVector<SongPtr>& songs) override {
      _database._log.record("engine", "resolveSongs", songs.size());
      for (SongPtr& song : songs) {
        const SongPtr known = _database.stored(song->path());
        song = known ? known : _database.store(song);
      }
    }
    bool commit() override {
      _database._log.record("engine", "commit");
      return true;
    }

  private:
    RecordingSongDatabase& _database;
  };

  CallLog& _log;
  QHash<QString, SongPtr> _stored;
  qint64 _lastId = 0;
};
