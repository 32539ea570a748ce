/*
 * Reads one iPod's database into track and playlist records, then joins them into playlists of
 * files and an index from case-folded path to track. A lookup reduces a full path to the same kind
 * of key and probes that index. Each reading empties all containers first, so the track indexes
 * held by playlists and index refer to the current track list.
 */
#include "engine/sources/metadata/IPod.h"

#include <QFile>
#include <QtGlobal>
#include <unordered_map>

#include "engine/core/VelkException.h"
#include "engine/sources/metadata/ITunesDbParser.h"
#include "platform/ipod/IPodMounts.h"

IPod::IPod(const QString& root) : _root(root) {}

QString IPod::databaseFile() const {
  return Velk::iPodDatabaseFile(_root);
}

int IPod::readDatabase() {
  _tracks.clear();
  _playlistRecords.clear();
  _playlists.clear();
  _byFile.clear();
  QFile file(databaseFile());
  if (!file.open(QIODevice::ReadOnly))
    return 0;
  const QByteArray data = file.readAll();
  file.close();
  try {
    ITunesDbParser(data).read(_tracks, _playlistRecords);
  } catch (const Velk::VelkException& error) {
    qWarning("%s", error.what());
    // Drops whatever was read before the throw, so a failed reading leaves all four containers
    // empty.
    _tracks.clear();
    _playlistRecords.clear();
    return 0;
  }
  _build();
  return static_cast<int>(_playlists.size());
}

void IPod::_build() {
  // Each track's file and lookup key are made once and shared (QString is implicitly shared) by
  // every entry that lists it, and the tracks of each id are gathered once, in database order.
  const QString prefix = _root.endsWith(QLatin1Char('/')) ? _root : _root + QLatin1Char('/');
  std::vector<QString> files;
  files.reserve(_tracks.size());
  std::unordered_map<int32_t, std::vector<int>> byId;
  for (int i = 0; i < static_cast<int>(_tracks.size()); ++i) {
    files.push_back(prefix + _tracks[i].location);
    byId[_tracks[i].id].push_back(i);
  }
  std::vector<bool> keyed(_tracks.size(), false);
  int64_t entries = 0;
  bool cut = false;
  for (const IPodPlaylistRecord& record : _playlistRecords) {
    Playlist playlist;
    playlist.name = record.name;
    for (int32_t id : record.trackIds) {
      const auto found = byId.find(id);
      if (found == byId.end())
        continue;
      // Every track with the id: ids repeated in a damaged database multiply the entries.
      for (int index : found->second) {
        if (entries == kMostEntries) {
          // This leaves only the loop over one id's tracks: later ids stop at the same test, and
          // later playlists are still added, with a name but no entries.
          cut = true;
          break;
        }
        ++entries;
        playlist.tracks.push_back(index);
        playlist.files.append(files[index]);
        if (!keyed[index]) {
          keyed[index] = true;
          const QString key = _tracks[index].location.toCaseFolded();
          // Two tracks can have locations that are equal or differ only in case; the one listed
          // first keeps the key.
          if (!_byFile.contains(key))
            _byFile.insert(key, index);
        }
      }
    }
    _playlists.push_back(std::move(playlist));
  }
  if (cut)
    qWarning("The iPod database %s lists more than %lld playlist entries; the rest are left out",
             qUtf8Printable(databaseFile()), static_cast<long long>(kMostEntries));
}

QString IPod::_key(const QString& path) const {
  // The path must begin with the root, since only the root's length is cut off. With root
  // /media/ipod, /media/ipod/Music/A.mp3 becomes music/a.mp3, the form _build stores.
  QString rest = path.mid(_root.size());
  while (rest.startsWith(QLatin1Char('/')))
    rest.remove(0, 1);
  return rest.toCaseFolded();
}

const IPodTrack* IPod::findTrack(const QString& path) {
  if (_playlists.empty())
    readDatabase();
  const auto it = _byFile.constFind(_key(path));
  // The pointer goes into _tracks, so the next readDatabase invalidates it.
  return it == _byFile.constEnd() ? nullptr : &_tracks[*it];
}
