#pragma once
// Song rows for the browser tests: songs of the file system with their fields set, wrapped in rows.

#include "app/browser/HashedMediaList.h"

#include <QString>
#include <QStringList>

/// A file-system song at "/music/<name>" with its metadata read from the database.
inline SongPtr songAt(const QString& name) {
  const SongPtr song = SongPtr::create(QStringLiteral("/FileSystem/"), QStringLiteral("/music/") + name);
  song->setMetainfoState(Song::ReadFromDatabase);
  return song;
}

inline MediaItemPtr rowOf(const SongPtr& song) {
  return MediaItemPtr(new MediaItem(FolderPtr(), song, nullptr, nullptr));
}

inline MediaItemPtr rowAt(const QString& name) {
  return rowOf(songAt(name));
}

/// Rows of the names, in order.
inline HashedMediaList rowsAt(const QStringList& names) {
  HashedMediaList list;
  for (const QString& name : names)
    list.append(rowAt(name));
  return list;
}

/// The file names of the rows, in order.
inline QStringList namesOf(const HashedMediaList& list) {
  QStringList names;
  for (const MediaItemPtr& item : list.list())
    names << item->name();
  return names;
}
