#pragma once
// Songs for the library benchmarks: file-system songs with distinct paths in one music folder.

#include "app/library/Song.h"

#include <QString>
#include <QVector>

/// count songs at "/music/<folder>/<number> - Track.mp3", numbered from 0.
inline QVector<SongPtr> fileSongs(int count, const QString& folder) {
  QVector<SongPtr> songs;
  songs.reserve(count);
  for (int i = 0; i < count; ++i)
    songs << SongPtr::create(QStringLiteral("/FileSystem/"),
                             QStringLiteral("/music/%1/%2 - Track.mp3").arg(folder).arg(i, 6, 10, QLatin1Char('0')));
  return songs;
}
