#pragma once
// One unit of work on the song database: it holds the database for its whole life and keeps one
// transaction open until commit. Only the operations the data providers call so far are declared;
// the song database implements them.

#include "app/library/Song.h"

#include <QSharedPointer>
#include <QVector>

class DatabaseEngine {
public:
  virtual ~DatabaseEngine() = default;
  /// Looks each song up by path: a stored song replaces the entry (bringing its id and stored
  /// fields), any other song is inserted and gets its id.
  virtual void resolveSongs(QVector<SongPtr>& songs) = 0;
  /// Commits the transaction; false (logged) when it failed.
  virtual bool commit() = 0;
};

using DatabaseEnginePtr = QSharedPointer<DatabaseEngine>;
