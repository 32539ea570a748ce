#include "engine/sources/metadata/IPod.h"

#include <QFile>
#include <QtGlobal>
#include <algorithm>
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
    _tracks.clear();
    _playlistRecords.clear();
    return 0;
  }
  _build();
  return static_cast<int>(_playlists.size());
}

void IPod::_build() {
  std::unordered_multimap<int32_t, int> byId;
  byId.reserve(_tracks.size());
  for (int i = 0; i < static_cast<int>(_tracks.size()); ++i)
    byId.emplace(_tracks[i].id, i);
  const QString prefix = _root.endsWith(QLatin1Char('/')) ? _root : _root + QLatin1Char('/');
  for (const IPodPlaylistRecord& record : _playlistRecords) {
    Playlist playlist;
    playlist.name = record.name;
    for (int32_t id : record.trackIds) {
      // Every track with the id, in database order.
      std::vector<int> matches;
      const auto range = byId.equal_range(id);
      for (auto it = range.first; it != range.second; ++it)
        matches.push_back(it->second);
      std::sort(matches.begin(), matches.end());
      for (int index : matches) {
        playlist.tracks.push_back(index);
        playlist.files.append(prefix + _tracks[index].location);
        const QString key = _tracks[index].location.toCaseFolded();
        if (!_byFile.contains(key))
          _byFile.insert(key, index);
      }
    }
    _playlists.push_back(std::move(playlist));
  }
}

QString IPod::_key(const QString& path) const {
  QString rest = path.mid(_root.size());
  while (rest.startsWith(QLatin1Char('/')))
    rest.remove(0, 1);
  return rest.toCaseFolded();
}

const IPodTrack* IPod::findTrack(const QString& path) {
  if (_playlists.empty())
    readDatabase();
  const auto it = _byFile.constFind(_key(path));
  return it == _byFile.constEnd() ? nullptr : &_tracks[*it];
}
