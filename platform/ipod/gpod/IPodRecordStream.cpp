/*
 * Turns a database's records into a byte stream and back. After the magic, the writer sends frames
 * made of a kind byte, a length and a payload. Tracks and playlists may come in any number, and an
 * end frame with their counts, or a failure frame, must come last. Reading walks the frames in one
 * pass, bounds each payload by its own length and refuses the whole stream at the first mismatch.
 * The order of values in the writer's methods and in readTrack and readPlaylist must stay the
 * same.
 */
#include "platform/ipod/gpod/IPodRecordStream.h"

#include <cstddef>
#include <cstring>

namespace Velk {
namespace Gpod {

namespace {

// Lowest byte first, whatever the machine's own order: 300 (0x12C) becomes 2C 01 00 00.
void appendNumber(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(char((value >> shift) & 0xFF));
}

void appendText(std::string& out, const std::string& text) {
  appendNumber(out, std::uint32_t(text.size()));
  out += text;
}

/// Reads the values of one payload in order; any read past its end leaves it failed.
class PayloadReader {
public:
  // The bytes are borrowed and must outlive the reader.
  PayloadReader(const char* data, std::size_t size) : _data(data), _size(size) {}

  std::uint32_t number() {
    // _at never passes _size, so the subtraction cannot wrap, as a sum with _at might.
    if (_size - _at < 4) {
      _failed = true;
      return 0;
    }
    std::uint32_t value = 0;
    // Goes from the highest byte down: 2C 01 00 00 gives 0, 0, 1, then 1 * 256 + 0x2C = 300. The
    // cast keeps a byte above 0x7F from being sign-extended.
    for (int index = 3; index >= 0; --index)
      value = (value << 8) | std::uint8_t(_data[_at + std::size_t(index)]);
    _at += 4;
    return value;
  }
  std::uint8_t byte() {
    if (_at == _size) {
      _failed = true;
      return 0;
    }
    return std::uint8_t(_data[_at++]);
  }
  std::string text() {
    const std::uint32_t length = number();
    // A failed number() also returns 0, which alone would look like a valid empty text. The length
    // is checked before the string is built, so a false one allocates nothing.
    if (_failed || _size - _at < length) {
      _failed = true;
      return std::string();
    }
    std::string value(_data + _at, length);
    _at += length;
    return value;
  }
  /// Whether every value was there and the payload holds nothing more.
  bool usedExactly() const { return !_failed && _at == _size; }
  std::size_t remaining() const { return _size - _at; }

private:
  const char* _data;
  std::size_t _size;
  std::size_t _at = 0;
  bool _failed = false;
};

// The values are not checked one by one: a failure stays set, so the single test at the end covers
// them all.
bool readTrack(PayloadReader& payload, TrackRecord& track) {
  track.id = payload.number();
  track.lengthMs = payload.number();
  track.year = payload.number();
  track.bitrate = payload.number();
  for (std::string* text : {&track.title, &track.album, &track.artist, &track.genre, &track.fileKind, &track.path})
    *text = payload.text();
  return payload.usedExactly();
}

bool readPlaylist(PayloadReader& payload, PlaylistRecord& playlist) {
  const std::uint8_t master = payload.byte();
  playlist.master = master == 1;
  playlist.name = payload.text();
  // Three ids need exactly 12 bytes after the count; with 14 left, the remainder refuses them.
  // Dividing the bytes avoids multiplying the count, where 0x40000001 * 4 would wrap to 4 in 32
  // bits.
  const std::uint32_t count = payload.number();
  // The count is checked against the payload before anything is reserved for it.
  if (master > 1 || payload.remaining() / 4 != count || payload.remaining() % 4 != 0)
    return false;
  playlist.trackIds.reserve(count);
  for (std::uint32_t index = 0; index < count; ++index)
    playlist.trackIds.push_back(payload.number());
  return payload.usedExactly();
}

}  // namespace

// ---- RecordWriter --------------------------------------------------------------------------------

RecordWriter::RecordWriter(std::FILE* out) : _out(out) {
  _ok = std::fwrite(kStreamMagic, 1, sizeof kStreamMagic, _out) == sizeof kStreamMagic;
}

void RecordWriter::track(const TrackRecord& track) {
  std::string payload;
  for (std::uint32_t number : {track.id, track.lengthMs, track.year, track.bitrate})
    appendNumber(payload, number);
  for (const std::string* text :
       {&track.title, &track.album, &track.artist, &track.genre, &track.fileKind, &track.path})
    appendText(payload, *text);
  _frame(kTrackFrame, payload);
  ++_tracks;
}

void RecordWriter::playlist(const PlaylistRecord& playlist) {
  std::string payload(1, char(playlist.master ? 1 : 0));
  appendText(payload, playlist.name);
  appendNumber(payload, std::uint32_t(playlist.trackIds.size()));
  for (std::uint32_t id : playlist.trackIds)
    appendNumber(payload, id);
  _frame(kPlaylistFrame, payload);
  ++_playlists;
}

// The totals come from the calls made so far, so this must follow the last track and playlist.
// They let the reader notice a missing frame.
void RecordWriter::end() {
  std::string payload;
  appendNumber(payload, _tracks);
  appendNumber(payload, _playlists);
  _frame(kEndFrame, payload);
}

void RecordWriter::failure(const std::string& why) {
  std::string payload;
  appendText(payload, why);
  _frame(kFailureFrame, payload);
}

void RecordWriter::_frame(char kind, const std::string& payload) {
  // A record too large for the reader's bound is refused there; it is not sent cut.
  if (payload.size() > kMaxFrameLength) {
    // This also stops later frames, the end frame included, so the reader sees an incomplete
    // stream rather than one with a silent gap.
    _ok = false;
    return;
  }
  std::string header(1, kind);
  appendNumber(header, std::uint32_t(payload.size()));
  // Once a write has failed, _ok short-circuits the rest and nothing more is sent.
  _ok = _ok && std::fwrite(header.data(), 1, header.size(), _out) == header.size() &&
        std::fwrite(payload.data(), 1, payload.size(), _out) == payload.size();
}

// ---- Reading -------------------------------------------------------------------------------------

bool readRecords(const std::string& stream, DatabaseRecords& records, std::string& error) {
  // Earlier contents are dropped first. After a false result, records may hold the frames read
  // before the error, so the caller must not use them.
  records = DatabaseRecords();
  if (stream.size() < sizeof kStreamMagic || std::memcmp(stream.data(), kStreamMagic, sizeof kStreamMagic) != 0) {
    error = "the stream does not start with the magic";
    return false;
  }
  std::size_t at = sizeof kStreamMagic;
  while (at < stream.size()) {
    const std::string where = "the frame at byte " + std::to_string(at);
    if (stream.size() - at < sizeof(FrameHeader)) {
      error = where + " is cut in its header";
      return false;
    }
    const char kind = stream[at];
    PayloadReader header(stream.data() + at + 1, 4);
    const std::uint32_t length = header.number();
    at += sizeof(FrameHeader);
    if (length > kMaxFrameLength) {
      error = where + " is " + std::to_string(length) + " bytes long, more than a frame may be";
      return false;
    }
    if (stream.size() - at < length) {
      error = where + " is cut: " + std::to_string(stream.size() - at) + " of " + std::to_string(length) + " bytes";
      return false;
    }
    // Confined to this frame, so a wrong text length inside it cannot reach into the next one.
    PayloadReader payload(stream.data() + at, length);
    // Moved on before the payload is parsed, so the end and failure cases can compare it with the
    // stream's size.
    at += length;
    switch (kind) {
      case kTrackFrame: {
        records.tracks.emplace_back();
        if (!readTrack(payload, records.tracks.back())) {
          error = where + " is not a well-formed track";
          return false;
        }
        break;
      }
      case kPlaylistFrame: {
        records.playlists.emplace_back();
        if (!readPlaylist(payload, records.playlists.back())) {
          error = where + " is not a well-formed playlist";
          return false;
        }
        break;
      }
      case kEndFrame: {
        const std::uint32_t tracks = payload.number();
        const std::uint32_t playlists = payload.number();
        if (!payload.usedExactly()) {
          error = where + " is not a well-formed end";
          return false;
        }
        // Catches frames lost or repeated between well-formed ones: an end that counts 3 tracks
        // after 2 came is refused.
        if (tracks != records.tracks.size() || playlists != records.playlists.size()) {
          error = "the end counts " + std::to_string(tracks) + " tracks and " + std::to_string(playlists) +
                  " playlists, but " + std::to_string(records.tracks.size()) + " and " +
                  std::to_string(records.playlists.size()) + " came";
          return false;
        }
        if (at != stream.size()) {
          error = std::to_string(stream.size() - at) + " bytes follow the end";
          return false;
        }
        return true;
      }
      case kFailureFrame: {
        records.failure = payload.text();
        if (!payload.usedExactly() || at != stream.size()) {
          error = where + " is not a well-formed last failure";
          return false;
        }
        // The result is true because the stream itself is well formed; callers must test failed as
        // well.
        records.failed = true;
        return true;
      }
      default:
        error = where + " is of the unknown kind " + std::to_string(int(std::uint8_t(kind)));
        return false;
    }
  }
  // Reached when the stream stops exactly between two frames, or right after the magic, as when
  // the writing program dies early.
  error = "the stream ends without its end frame";
  return false;
}

}  // namespace Gpod
}  // namespace Velk
