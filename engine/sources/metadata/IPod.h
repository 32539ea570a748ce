#pragma once
// One attached iPod: its root (a mount point), and, once its music database has been read, its
// tracks, playlists and the playlists built from them. A lookup reads the database when no playlist
// has been built yet, so a database that could not be read is tried again at the next lookup.
//
// Threads: not locked; its owner (IPodDatabase) documents who calls it.

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

#include "engine/sources/metadata/IPodRecords.h"

class IPod {
public:
  /// A playlist with its tracks (indexes into tracks()) and, at the same positions, their files.
  struct Playlist {
    QString name;
    std::vector<int> tracks;
    QStringList files;
  };

  /// Entries of all built playlists together at most. A full iPod lists some tens of thousands of
  /// tracks in its master playlist; a damaged database that repeats track ids would list every
  /// track of an id for each item naming it, so the rest are left out (logged).
  static constexpr int64_t kMostEntries = 1000000;

  explicit IPod(const QString& root);

  const QString& root() const { return _root; }
  QString databaseFile() const;

  /// Reads the database file and builds the playlists; the number of built playlists (0 when the
  /// file is missing or damaged, which is logged).
  int readDatabase();

  /// The track of the file at path (which lies below root()), comparing the part below the root
  /// without regard to case; the first playlist that lists it wins. Null when none does.
  const IPodTrack* findTrack(const QString& path);

  const std::vector<IPodTrack>& tracks() const { return _tracks; }
  const std::vector<Playlist>& playlists() const { return _playlists; }

private:
  void _build();
  QString _key(const QString& path) const;

  QString _root;
  std::vector<IPodTrack> _tracks;
  std::vector<IPodPlaylistRecord> _playlistRecords;
  std::vector<Playlist> _playlists;
  /// Case-folded path below the root -> track index, from the first playlist that lists the file.
  QHash<QString, int> _byFile;
};
