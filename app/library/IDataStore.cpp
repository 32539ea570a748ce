/*
 * Builds the single-song calls on the list calls by passing a one-element vector.
 */
#include "app/library/IDataStore.h"

IDataStore::~IDataStore() = default;

SongPtr IDataStore::addSong(const QString& location) {
  const SongPtr song = SongPtr::create(location);
  addSongs({song});
  return song;
}

void IDataStore::updateSong(const SongPtr& song) {
  updateSongs({song});
}
