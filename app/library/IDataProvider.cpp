/*
 * Supplies fallbacks for roots that neither page, count nor look up songs, and a shared step that
 * stores songs in the database.
 */
#include "app/library/IDataProvider.h"

#include "app/library/DatabaseController.h"

#include <QDebug>

IDataProvider::IDataProvider(QObject* parent) : QObject(parent) {}

IDataProvider::~IDataProvider() = default;

bool IDataProvider::readSongs(QVector<SongPtr>& songs, const SongPtr& after, int) {
  if (after)
    return false;
  return readAllSongs(songs);
}

SongPtr IDataProvider::resolveSong(const SongPtr& song) {
  return song;
}

int IDataProvider::songCount() {
  return -1;
}

void IDataProvider::syncSongsWithDatabase(DatabaseController* database, QVector<SongPtr>& songs) {
  if (songs.isEmpty())
    return;
  // A null database gives a null engine, so both failures end in the one warning and leave songs
  // unchanged.
  const DatabaseEnginePtr engine = database ? database->createEngine() : DatabaseEnginePtr();
  if (!engine) {
    qWarning() << "IDataProvider::syncSongsWithDatabase(). No song database; songs not stored:" << songs.size();
    return;
  }
  engine->resolveSongs(songs);
  engine->commit();
}
