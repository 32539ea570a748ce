#pragma once
// Reads the chunks of an iPod's music database ("iTunesDB") held in memory: the track list and
// the playlist list. The file comes from a device, so every length and count in it is checked
// against the bytes that are really there: a damaged file yields what could be read before the
// damage and never reads outside the data.
//
// A track or playlist whose chunk is damaged is dropped and reading goes on after it; a damaged
// data-set header ends the data sets (as the end of the file does). A damaged database header or
// list header makes read() throw Velk::VelkException with the chunk's error text.

#include <QByteArray>
#include <cstdint>
#include <vector>

#include "engine/sources/metadata/IPodRecords.h"

class ITunesDbParser {
public:
  explicit ITunesDbParser(const QByteArray& data) : _data(data) {}

  void read(std::vector<IPodTrack>& tracks, std::vector<IPodPlaylistRecord>& playlists);

  /// A chunk identifier as the file holds it: four ASCII letters read as a little-endian int32.
  static constexpr uint32_t chunkId(const char (&name)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(name[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(name[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(name[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(name[3])) << 24;
  }

private:
  struct Chunk {
    uint32_t id = 0;
    int64_t start = 0;
    int32_t headerLength = 0;
    /// Total length with children, or for the two lists their number of children.
    int32_t sizeOrCount = 0;
  };

  Chunk _header(uint32_t id, bool isList);
  int32_t _field(const Chunk& chunk, int offset);
  QString _string(int32_t length);
  void _skipToHeaderEnd(const Chunk& chunk);
  void _skipToChunkEnd(const Chunk& chunk);
  int64_t _boundedCount(int32_t count) const;
  /// A track or playlist cut off by the end of the file is not kept.
  void _requireWhole(const Chunk& chunk) const;
  int32_t _readRaw();

  template <class ReadItem>
  void _readItems(int32_t count, ReadItem readItem);
  void _readTrack(std::vector<IPodTrack>& tracks);
  void _readTrackString(IPodTrack& track);
  void _readPlaylist(std::vector<IPodPlaylistRecord>& playlists);

  const QByteArray& _data;
  int64_t _pos = 0;
};
