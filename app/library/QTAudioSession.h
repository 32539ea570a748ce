#pragma once
// The sound of one AAC, MP4 or M4A file as 16-bit stereo PCM, extracted from any frame
// sample-accurately for the tag reader's track analysis. Each sample comes in the upper half of an
// int32 with the lower half zero, left and right in two arrays. Frames count at the destination
// rate from the first frame the encoder meant to be heard; frames the file does not deliver (past
// its end, past the extraction's end, a damaged stretch) are zeros.
//
// Threads: one thread at a time (the tag reader serialises its readers).

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace Velk {
class FfmpegDecoder;
}

class QTAudioSession {
public:
  /// A sound format: FourCC, channel count, bits per sample, frames per second.
  struct Format {
    uint32_t format = 0;
    int channels = 0;
    int sampleSize = 0;
    int sampleRate = 0;
  };

  /// The most one read may ask for: 16 Mi frames.
  static constexpr int kMaxReadBytes = 64 << 20;

  QTAudioSession();
  ~QTAudioSession();
  QTAudioSession(const QTAudioSession&) = delete;
  QTAudioSession& operator=(const QTAudioSession&) = delete;

  /// Closes what is open; the session is as new.
  void reset();
  /// Closes what is open, opens the file (a path QFile takes) and reads its first sound track's
  /// format; false (the session as new) when the file does not open, holds no sound or does not
  /// decode.
  bool open(const QString& path);
  /// Starts extracting count frames from start (the next read's position); kQTBadArgument without
  /// an open file or with a negative start or count.
  int beginExtraction(int64_t start, int64_t count);
  /// Where the next read starts.
  void setPosition(int64_t frame);
  /// Reads byteCount ÷ 4 frames from the position into left and right and moves the position on.
  /// A byte count ≤ 0 or above kMaxReadBytes, a missing array or no extraction gives
  /// kQTBadArgument and writes nothing; kQTCannotDecode when the file cannot be positioned any more,
  /// with zeros written. last marks the extraction's final read; nothing is held back for it.
  int read(int byteCount, bool last, int32_t* left, int32_t* right);
  /// Ends the extraction; the file stays open for another.
  void endExtraction();
  /// Closes the file.
  void close();

  const Format& source() const { return _source; }
  const Format& destination() const { return _destination; }
  int channels() const { return _destination.channels; }
  int sampleSize() const { return _destination.sampleSize; }
  /// The file's length in destination frames.
  int64_t sampleCount() const { return _frameCount; }
  /// The decoder's address during an extraction, null otherwise; only to tell sessions apart.
  const void* converterAddress() const { return _extracting ? _decoder.get() : nullptr; }

private:
  Format _source;
  Format _destination;
  int64_t _frameCount = 0;
  std::unique_ptr<Velk::FfmpegDecoder> _decoder;
  bool _extracting = false;
  int64_t _position = 0;
  int64_t _end = 0;  // the extraction's end frame
  // Decoded float samples of one step of a read, per channel.
  std::vector<float> _pcm[2];
  QString _path;
};
