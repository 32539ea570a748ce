#pragma once
// iPods for the tests and benchmarks: libgpod itself writes the database into a plain folder, laid
// out as a mounted iPod (<mount>/iPod_Control/iTunes/iTunesDB), with an empty file per track under
// iPod_Control/Music when the track asks for one. Needs libgpod (link the iPod layer, VelkGpod),
// and VELK_GPOD_PARSE defined as the path of the built reader program "VelkGpodParse".

#include <gpod/itdb.h>

#include "platform/ipod/gpod/IPodLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <vector>

namespace TestSupport {

/// One track as the iPod's database holds it.
struct IPodTrackSpec {
  QString title;
  QString artist;
  QString album;
  QString genre;
  /// The file kind, such as "MPEG audio file" or "AAC audio file".
  QString kind = QStringLiteral("MPEG audio file");
  unsigned lengthMs = 0;
  unsigned year = 0;
  unsigned bitrate = 0;
  /// Below iPod_Control/Music, such as "F00/ABCD.mp3".
  QString file;
  /// Whether the (empty) file exists on the iPod.
  bool present = true;
};

/// A playlist: its name and its tracks, as indexes into the track list, in playlist order.
struct IPodPlaylistSpec {
  QString name;
  std::vector<int> tracks;
};

/// The reader program of this build, with the usual time limit.
inline Velk::IPodReader builtIPodReader() {
  Velk::IPodReader reader;
  reader.program = VELK_GPOD_PARSE;
  return reader;
}

/// The full path a track's file has on the iPod at mount.
inline QString iPodTrackFile(const QString& mount, const IPodTrackSpec& track) {
  return mount + QStringLiteral("/iPod_Control/Music/") + track.file;
}

/// Writes an iPod named name at mount (made when missing); false when libgpod fails.
inline bool writeIPod(const QString& mount, const QString& name, const std::vector<IPodTrackSpec>& tracks,
                      const std::vector<IPodPlaylistSpec>& playlists = {}) {
  if (!QDir().mkpath(mount))
    return false;
  const QByteArray mountPath = mount.toUtf8();
  if (!itdb_init_ipod(mountPath.constData(), nullptr, name.toUtf8().constData(), nullptr))
    return false;
  Itdb_iTunesDB* database = itdb_parse(mountPath.constData(), nullptr);
  if (!database)
    return false;
  std::vector<Itdb_Track*> added;
  for (const IPodTrackSpec& spec : tracks) {
    Itdb_Track* track = itdb_track_new();
    track->title = g_strdup(spec.title.toUtf8().constData());
    track->artist = g_strdup(spec.artist.toUtf8().constData());
    track->album = g_strdup(spec.album.toUtf8().constData());
    track->genre = g_strdup(spec.genre.toUtf8().constData());
    track->filetype = g_strdup(spec.kind.toUtf8().constData());
    track->tracklen = gint32(spec.lengthMs);
    track->year = gint32(spec.year);
    track->bitrate = gint32(spec.bitrate);
    QString location = QStringLiteral("/iPod_Control/Music/") + spec.file;
    track->ipod_path = g_strdup(location.replace(QLatin1Char('/'), QLatin1Char(':')).toUtf8().constData());
    itdb_track_add(database, track, -1);
    itdb_playlist_add_track(itdb_playlist_mpl(database), track, -1);
    added.push_back(track);
    if (spec.present) {
      const QString file = iPodTrackFile(mount, spec);
      QDir().mkpath(QFileInfo(file).path());
      QFile(file).open(QIODevice::WriteOnly);
    }
  }
  for (const IPodPlaylistSpec& spec : playlists) {
    Itdb_Playlist* playlist = itdb_playlist_new(spec.name.toUtf8().constData(), false);
    itdb_playlist_add(database, playlist, -1);
    for (int index : spec.tracks)
      itdb_playlist_add_track(playlist, added.at(size_t(index)), -1);
  }
  const bool written = itdb_write(database, nullptr);
  itdb_free(database);
  return written;
}

}  // namespace TestSupport
