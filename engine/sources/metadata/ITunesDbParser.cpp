/*
 * Walks the chunk tree of the database with one read position, _pos, shared by the methods. The
 * readers check a chunk with _header, pick fields by their offset from its start, enter its
 * children with _skipToHeaderEnd and leave with _skipToChunkEnd. Both skips move only forward, so
 * a wrong length cannot send the walk backwards. Damage travels as an exception: the track and
 * playlist readers first move past their chunk, and _readItems then goes on with the next item.
 */
#include "engine/sources/metadata/ITunesDbParser.h"

#include <QtEndian>
#include <algorithm>

#include "engine/core/VelkException.h"

namespace {

// chunkId puts the first letter in the lowest byte, so "mhbd" is 0x6462686D, the value _readRaw
// gives for those four bytes of the file.
constexpr uint32_t kDatabase = ITunesDbParser::chunkId("mhbd");
constexpr uint32_t kDataSet = ITunesDbParser::chunkId("mhsd");
constexpr uint32_t kTrackList = ITunesDbParser::chunkId("mhlt");
constexpr uint32_t kPlaylistList = ITunesDbParser::chunkId("mhlp");
constexpr uint32_t kTrack = ITunesDbParser::chunkId("mhit");
constexpr uint32_t kString = ITunesDbParser::chunkId("mhod");
constexpr uint32_t kPlaylist = ITunesDbParser::chunkId("mhyp");
constexpr uint32_t kPlaylistItem = ITunesDbParser::chunkId("mhip");

constexpr int32_t kTracksDataSet = 1;
constexpr int32_t kPlaylistsDataSet = 2;
/// A chunk header: identifier, header length, size or count.
constexpr int64_t kChunkHeaderBytes = 12;
/// String objects hold their text from this offset on.
constexpr int kStringOffset = 40;
/// Longer strings are not read (their field stays empty).
constexpr int32_t kLongestString = 254;

// Values of the type field at offset 12 of a string chunk; Title also marks the name of a
// playlist.
enum StringType { Title = 1, Location = 2, Album = 3, Artist = 4, Genre = 5, Comment = 8 };

[[noreturn]] void fail(const char* what, uint32_t id) {
  throw Velk::VelkException(QString::fromLatin1(what) + QString::number(static_cast<int32_t>(id)));
}

}  // namespace

void ITunesDbParser::read(std::vector<IPodTrack>& tracks, std::vector<IPodPlaylistRecord>& playlists) {
  _pos = 0;
  _skipToHeaderEnd(_header(kDatabase, false));
  for (;;) {
    // Declared outside the try block because the rest of the pass needs them. The block covers
    // only the set's header and type, so damage there ends the loop, while a bad list header
    // further down leaves read().
    Chunk dataSet;
    int32_t type = 0;
    try {
      dataSet = _header(kDataSet, false);
      type = _field(dataSet, 12);
    } catch (const Velk::VelkException&) {
      break;  // also the end of the file
    }
    if (type == 0)
      break;
    _skipToHeaderEnd(dataSet);
    if (type == kTracksDataSet) {
      const Chunk list = _header(kTrackList, true);
      _skipToHeaderEnd(list);
      _readItems(list.sizeOrCount, [&] { _readTrack(tracks); });
    } else if (type == kPlaylistsDataSet) {
      const Chunk list = _header(kPlaylistList, true);
      _skipToHeaderEnd(list);
      _readItems(list.sizeOrCount, [&] { _readPlaylist(playlists); });
    }
    // Skips by the set, since a list's third number is a count and not a length. This also passes
    // over sets of other types and items left unread.
    _skipToChunkEnd(dataSet);
  }
}

int32_t ITunesDbParser::_readRaw() {
  // A read past the end gives 0, which every header check refuses.
  if (_pos + 4 > _data.size()) {
    // With the position at the end, later reads give 0 as well and the loop in _readItems stops.
    _pos = _data.size();
    return 0;
  }
  const int32_t value = qFromLittleEndian<int32_t>(_data.constData() + _pos);
  _pos += 4;
  return value;
}

// Leaves the position 12 bytes after the chunk's start. A refused identifier still uses up 4
// bytes, so the next attempt starts further on and cannot stall.
ITunesDbParser::Chunk ITunesDbParser::_header(uint32_t id, bool isList) {
  Chunk chunk;
  chunk.id = id;
  chunk.start = _pos;
  if (static_cast<uint32_t>(_readRaw()) != id)
    fail("Couldn't read IpodDB chunk name for", id);
  chunk.headerLength = _readRaw();
  if (chunk.headerLength <= 0)
    fail("Couldn't read IpodDB chunk header size for", id);
  chunk.sizeOrCount = _readRaw();
  // An empty list is a list; a chunk without length is damage.
  if (chunk.sizeOrCount < 0 || (chunk.sizeOrCount == 0 && !isList))
    fail("Couldn't read IpodDB chunk size for", id);
  return chunk;
}

// Reads relative to the chunk's start, whatever the position is, so fields may be read in any
// order. The position only grows: offset 16 moves it to at least 20 bytes after the start.
int32_t ITunesDbParser::_field(const Chunk& chunk, int offset) {
  const int64_t at = chunk.start + offset;
  if (at + 4 > _data.size())
    fail("IpodDB chunk cut short for", chunk.id);
  _pos = std::max(_pos, at + 4);
  return qFromLittleEndian<int32_t>(_data.constData() + at);
}

QString ITunesDbParser::_string(int32_t length) {
  // Too long a string is passed over by the chunk skip that follows.
  if (length <= 0 || length > kLongestString)
    return QString();
  if (_pos + length > _data.size())
    throw Velk::VelkException(QStringLiteral("IpodDB string cut short"));
  QString text;
  text.reserve(length / 2);
  const char* bytes = _data.constData() + _pos;
  // The text is UTF-16 in little-endian order, two bytes a unit; zero units are left out, and an
  // odd last byte is passed over without being decoded.
  for (int i = 0; i + 1 < length; i += 2) {
    const quint16 unit = qFromLittleEndian<quint16>(bytes + i);
    if (unit != 0)
      text.append(QChar(unit));
  }
  _pos += length;
  return text;
}

void ITunesDbParser::_skipToHeaderEnd(const Chunk& chunk) {
  // The maximum keeps bytes already read behind us: with a chunk at 100, a header length of 4 and
  // the position at 112, it stays at 112.
  _pos = std::max(_pos, std::min<int64_t>(chunk.start + chunk.headerLength, _data.size()));
}

void ITunesDbParser::_skipToChunkEnd(const Chunk& chunk) {
  _pos = std::max(_pos, std::min<int64_t>(chunk.start + chunk.sizeOrCount, _data.size()));
}

// With 120 bytes left a count of 1000 becomes 10, and a negative count becomes 0.
int64_t ITunesDbParser::_boundedCount(int32_t count) const {
  // Every chunk takes at least its 12 header bytes, so a count beyond that is damage.
  return std::min<int64_t>(std::max(count, 0), (_data.size() - _pos) / kChunkHeaderBytes);
}

// Dropped items use up the count too. An item reader that knows its chunk's length must move past
// the chunk before it throws, or the next item would be looked for inside the damaged one.
template <class ReadItem>
void ITunesDbParser::_readItems(int32_t count, ReadItem readItem) {
  const int64_t bounded = _boundedCount(count);
  for (int64_t i = 0; i < bounded && _pos < _data.size(); ++i) {
    try {
      readItem();
    } catch (const Velk::VelkException&) {
      // The damaged item is dropped; the next one is read from here.
    }
  }
}

void ITunesDbParser::_requireWhole(const Chunk& chunk) const {
  if (chunk.start + chunk.sizeOrCount > _data.size())
    fail("IpodDB chunk cut short for", chunk.id);
}

void ITunesDbParser::_readTrack(std::vector<IPodTrack>& tracks) {
  // Outside the try block: when the header itself is refused there is no length to skip by.
  const Chunk chunk = _header(kTrack, false);
  try {
    _requireWhole(chunk);
    IPodTrack track;
    const int32_t strings = _field(chunk, 12);
    track.id = _field(chunk, 16);
    track.lengthMs = _field(chunk, 40);
    track.trackNumber = QString::number(_field(chunk, 44));
    track.year = QString::number(_field(chunk, 52));
    track.bitrate = QString::number(_field(chunk, 56));
    _skipToHeaderEnd(chunk);
    const int64_t bounded = _boundedCount(strings);
    for (int64_t i = 0; i < bounded; ++i)
      _readTrackString(track);
    // Reached only when no field or string threw, so a half-filled track is never added.
    tracks.push_back(std::move(track));
  } catch (const Velk::VelkException&) {
    // Its length is known, so the next track starts where this one ends.
    _skipToChunkEnd(chunk);
    throw;
  }
  _skipToChunkEnd(chunk);
}

void ITunesDbParser::_readTrackString(IPodTrack& track) {
  const Chunk chunk = _header(kString, false);
  const int32_t type = _field(chunk, 12);
  _pos = std::max(_pos, chunk.start + kStringOffset);
  QString* field = nullptr;
  switch (type) {
    case Title:
      field = &track.title;
      break;
    case Location:
      field = &track.location;
      break;
    case Album:
      field = &track.album;
      break;
    case Artist:
      field = &track.artist;
      break;
    case Genre:
      field = &track.genre;
      break;
    case Comment:
      field = &track.comment;
      break;
    default:
      break;
  }
  if (field) {
    *field = _string(chunk.sizeOrCount - kStringOffset);
    if (type == Location) {
      // ":iPod_Control:Music:F00:ABCD.mp3" names iPod_Control/Music/F00/ABCD.mp3.
      field->replace(QLatin1Char(':'), QLatin1Char('/'));
      // Drops the slash made from the leading colon; on an empty string this does nothing.
      field->remove(0, 1);
    }
  }
  _skipToChunkEnd(chunk);
}

void ITunesDbParser::_readPlaylist(std::vector<IPodPlaylistRecord>& playlists) {
  const Chunk chunk = _header(kPlaylist, false);
  try {
    _requireWhole(chunk);
    IPodPlaylistRecord playlist;
    const int32_t strings = _field(chunk, 12);
    const int32_t items = _field(chunk, 16);
    _skipToHeaderEnd(chunk);
    const int64_t boundedStrings = _boundedCount(strings);
    for (int64_t i = 0; i < boundedStrings; ++i) {
      const Chunk string = _header(kString, false);
      if (_field(string, 12) == Title) {
        _pos = std::max(_pos, string.start + kStringOffset);
        playlist.name = _string(string.sizeOrCount - kStringOffset);
      }
      _skipToChunkEnd(string);
    }
    const int64_t boundedItems = _boundedCount(items);
    for (int64_t i = 0; i < boundedItems; ++i) {
      const Chunk item = _header(kPlaylistItem, false);
      const int32_t children = _field(item, 12);
      // The id is stored as read; nothing here checks that a track with it exists.
      playlist.trackIds.push_back(_field(item, 24));
      _skipToHeaderEnd(item);
      const int64_t boundedChildren = _boundedCount(children);
      for (int64_t j = 0; j < boundedChildren; ++j)
        _skipToChunkEnd(_header(kString, false));
      // Works whether or not the item's length includes its children: if it does not, the position
      // is already past that end and stays.
      _skipToChunkEnd(item);
    }
    playlists.push_back(std::move(playlist));
  } catch (const Velk::VelkException&) {
    _skipToChunkEnd(chunk);
    throw;
  }
  _skipToChunkEnd(chunk);
}
