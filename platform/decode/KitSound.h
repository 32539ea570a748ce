#pragma once
// One sound file opened the way the panel's metadata reader opens it: for its tags (the stream
// information only) or also for decoding, on the FFmpeg set-up the engine uses. Tags are looked up
// by the names ID3v2, Vorbis comments and ASF attributes use ("TPE1", "ARTIST", "WM/AlbumTitle"),
// each translated to the key FFmpeg files the tag under. Decoded sound comes as interleaved
// little-endian integers of the source's own width (the PCM width of WAV, AIFF and FLAC, 16 bits
// for compressed sources), so PCM sources give their file's sample values exactly. Playlists never
// reach FFmpeg: they open with our own parser, their entries being the "FILE" tags.
//
// Only regular files are opened, so that a FIFO or a device never blocks the reader.
// Threads: one thread at a time.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Velk {

class FfmpegDecoder;

class KitSound {
public:
  /// The demuxers of the kit's sound types; MP4 and M4A stay with the QuickTime reader.
  static constexpr const char* kFormatWhitelist = "mp3,wav,aiff,asf,aac,flac,ogg";

  /// Sound types, numbered as the reader's table of type names.
  enum SoundType {
    Unknown = 0,
    Aac = 1,
    Aiff = 2,
    Asf = 3,
    Flac = 7,
    Mp3 = 13,
    Ogg = 14,
    Playlist = 15,
    Wav = 20,
  };

  /// The file at path opened for tags, or also for decoding; null with the reason in *error.
  static std::unique_ptr<KitSound> open(const QString& path, bool forDecoding, std::string* error);
  ~KitSound();

  int soundType() const { return _type; }
  int channels() const { return _channels; }
  /// Bits per sample of the decoded data; 0 for a playlist.
  int bits() const { return _bits; }

  /// The index-th value of the tag name into *text: index 0 is the whole value, a higher index
  /// the value's index-th part of a ';'-joined list. False when the file has no such value.
  bool tag(const QString& name, int index, QString* text) const;
  int tagCount() const { return int(_tags.size()); }
  /// The name of the index-th tag, as FFmpeg files it; empty outside the tags.
  QString tagName(int index) const;

  /// Lengths: from the stream information when open for tags, from the decoder when decoding.
  int64_t lengthMs() const;
  int64_t lengthFrames() const;
  int64_t lengthBytes() const;
  int sampleRate() const { return _sampleRate; }

  /// Moves the decoding position; false when not open for decoding.
  bool seekData(int64_t frame);
  /// Decodes up to bytes bytes (whole frames) from the position; the bytes written, 0 at the end,
  /// when not open for decoding and for a source of more than two channels (which channels()
  /// reports as it is, so that callers can refuse it).
  int readData(char* buffer, int bytes);

private:
  KitSound() = default;
  bool _openPlaylist(const QString& path, std::string* error);
  bool _openInput(const QString& path, std::string* error);
  /// Writes frames decoded frames of pcm (one array per channel) as interleaved little-endian
  /// samples of the sound's width at out; the byte after the last written.
  uint8_t* _encode(const float* const* pcm, int frames, uint8_t* out) const;

  int _type = Unknown;
  int _channels = 0;
  int _bits = 0;
  int _sampleRate = 0;
  int64_t _durationMs = 0;  // from the stream information
  std::vector<std::pair<QString, QString>> _tags;
  std::unique_ptr<FfmpegDecoder> _decoder;
  int64_t _position = 0;  // decoding frame
  std::vector<float> _pcm[2];
};

}  // namespace Velk
