#pragma once
// The records of one iPod database as the reader program "VelkGpodParse" sends them to the panel
// over its standard output, and the panel's check of them. libgpod crashes on some damaged
// databases, so it runs only in that program; whatever arrives here is checked frame by frame.
//
// The stream: the magic "VGP1", then frames, each a FrameHeader and `length` bytes of payload. All
// numbers are little-endian; a text is a 32-bit byte count and that many UTF-8 bytes.
//   'T' a track:    id, length in ms, year, bit rate (32 bits each), then the texts title, album,
//                   artist, genre, file kind and the track's file path;
//   'P' a playlist: one byte (1 for the master playlist), the name, a 32-bit count and that many
//                   32-bit track ids in playlist order;
//   'E' the end:    the number of tracks and of playlists sent (32 bits each);
//   'F' a failure:  the text of why the database cannot be read.
// A stream ends with exactly one 'E' or 'F' frame; nothing follows it.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Velk {
namespace Gpod {

constexpr char kStreamMagic[4] = {'V', 'G', 'P', '1'};
/// The largest payload of one frame: a playlist of four million tracks.
constexpr std::uint32_t kMaxFrameLength = 16u << 20;

#pragma pack(push, 1)
struct FrameHeader {
  char kind;
  std::uint32_t length;  // little-endian
};
#pragma pack(pop)
static_assert(sizeof(FrameHeader) == 5, "a frame header is a kind byte and a 32-bit length");

enum FrameKind : char { kTrackFrame = 'T', kPlaylistFrame = 'P', kEndFrame = 'E', kFailureFrame = 'F' };

struct TrackRecord {
  std::uint32_t id = 0;
  std::uint32_t lengthMs = 0;
  std::uint32_t year = 0;
  std::uint32_t bitrate = 0;
  std::string title;
  std::string album;
  std::string artist;
  std::string genre;
  std::string fileKind;
  std::string path;
};

struct PlaylistRecord {
  bool master = false;
  std::string name;
  std::vector<std::uint32_t> trackIds;
};

/// What a whole stream says: the records, or why the database could not be read.
struct DatabaseRecords {
  std::vector<TrackRecord> tracks;
  std::vector<PlaylistRecord> playlists;
  /// Set when the stream ended with a failure frame.
  bool failed = false;
  std::string failure;
};

/// Writes a stream to a file (the reader program's standard output).
class RecordWriter {
public:
  /// Writes the magic.
  explicit RecordWriter(std::FILE* out);
  void track(const TrackRecord& track);
  void playlist(const PlaylistRecord& playlist);
  /// The end frame with the counts written so far.
  void end();
  void failure(const std::string& why);
  /// Whether every byte was written.
  bool ok() const { return _ok; }

private:
  void _frame(char kind, const std::string& payload);

  std::FILE* _out;
  std::uint32_t _tracks = 0;
  std::uint32_t _playlists = 0;
  bool _ok = true;
};

/// Reads a whole stream. False, with error saying what is wrong, for a stream that is malformed
/// anywhere: a wrong magic, a frame cut short or longer than kMaxFrameLength, an unknown kind, a
/// payload that is not used exactly, an end whose counts differ from what came, bytes after the
/// end, or no end at all.
bool readRecords(const std::string& stream, DatabaseRecords& records, std::string& error);

}  // namespace Gpod
}  // namespace Velk
