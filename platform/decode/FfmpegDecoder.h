#pragma once
// One audio file decoded with FFmpeg into float samples, read at any frame: the work behind the
// FMOD, Windows Media and QuickTime layers. Positions count output frames from the first frame the
// encoder meant to be heard (encoder delay and priming dropped, end padding cut), so every seek is
// sample-accurate where the container allows it: the decoder seeks a little early, decodes and
// drops up to the frame (MP3 and ADTS through a packet index, the rest through timestamps).
// Frames the file does not deliver (past its end, a damaged stretch) read as zeros.
//
// Threads: one reader thread at a time; no state is shared with other decoders except the packet
// index of the same file.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/decode/FfmpegInput.h"

struct AVCodec;

namespace Velk {

class PacketIndex;

class FfmpegDecoder {
public:
  /// The sample rates the decoder carries; anything beyond is a damaged or crafted header (a rate
  /// of 2^31 would have the resampler make gigabytes of one frame, one of 2 Hz makes a short file
  /// hours long). The WAV reader of the format chain holds files to the same range.
  static constexpr int kLowestRate = 1000;
  static constexpr int kHighestRate = 768000;

  /// How a layer uses the decoder.
  struct Layer {
    const char* formatWhitelist;  // demuxers the layer may use, for example "mp3,wav"
    bool refuseVideo = false;     // a file with a video stream is not an audio file of this layer
    bool wholeSeconds = false;    // length: whole seconds of the file's duration × rate
    bool rateTable = false;       // output rate: the source's when in the layer's table, else 44100
  };

  /// The decoder of the file at path (UTF-8), or null with the reason in *error. Opening decodes
  /// the first frame, so a file that does not decode is refused here.
  static std::unique_ptr<FfmpegDecoder> open(const std::string& path, const Layer& layer, std::string* error);
  ~FfmpegDecoder();

  double sampleRate() const { return _outRate; }
  int channels() const { return _channels; }
  int64_t length() const { return _length; }

  /// Reads count frames from start into the first channels of destination (a null channel is
  /// skipped). Frames before 0 and from the length on are zeros. False only when the file cannot
  /// be positioned any more; the destination is then zero-filled.
  bool read(float* const* destination, int destinationChannels, int64_t start, int count);

private:
  FfmpegDecoder() = default;
  bool _openStream(const Layer& layer, std::string* error);
  int _openCodec();
  bool _probe(std::string* error);
  bool _findLength(const Layer& layer, std::string* error);
  bool _seek(int64_t frame);
  bool _decodeMore();
  bool _appendFrame();
  bool _appendResamplerTail();
  bool _configureResampler();
  void _store(int produced, int64_t inputStart);

  std::string _path;
  const char* _formatWhitelist = "";
  Ffmpeg::Input _input;
  const AVCodec* _decoder = nullptr;
  Ffmpeg::Codec _codec;
  Ffmpeg::Packet _packet;
  Ffmpeg::Frame _frame;
  Ffmpeg::Resampler _resampler;
  int _resamplerFormat = -1;
  int _resamplerRate = 0;
  int _resamplerChannels = 0;
  int _stream = -1;
  bool _indexed = false;  // MP3, ADTS: positions come from the packet index, not from timestamps
  std::shared_ptr<const PacketIndex> _index;

  int _inRate = 0;
  int _outRate = 0;
  int _channels = 0;
  int64_t _length = 0;
  int64_t _origin = 0;         // input sample (packet count) of output frame 0
  int64_t _firstSample = 0;    // input sample of the first packet
  int64_t _firstPosition = 0;  // byte position of the first packet
  int64_t _firstTimestamp = 0;
  int64_t _decoderSkip = 0;  // samples the decoder asked to drop from the first frame after a seek

  int64_t _nextSample = 0;       // input sample of the next packet, from the running packet durations
  bool _frameFollows = false;    // a frame was decoded since the last seek
  int64_t _nextFrameSample = 0;  // input sample right after it
  bool _draining = false;        // the demuxer ended; the decoder gives what it holds
  bool _ended = false;           // nothing more will come before the next seek
  bool _resampling = false;
  bool _resamplerStarted = false;
  int _packetBudget = 0;         // packets read without a decoded frame before _decodeMore gives up
  int _packetsWithoutFrame = 0;  // since the last decoded frame or seek
  int64_t _resampledNext = 0;    // output frame of the resampler's next output

  // The last decoded chunk, planar: frames [_chunkStart, _chunkStart + _chunkFrames) at
  // _chunkData, which points into _held (a decoded frame kept as it is) or into _chunk (converted).
  Ffmpeg::Frame _held;
  std::vector<float> _chunk[2];
  const float* _chunkData[2] = {nullptr, nullptr};
  int64_t _chunkStart = 0;
  int _chunkFrames = 0;
  bool _chunkValid = false;
};

}  // namespace Velk
