#pragma once
// Opening a local audio file with FFmpeg, and owning what that opens. Every input is restricted to
// the "file" protocol and to the demuxers the caller names, so that a crafted file can neither
// make FFmpeg follow a playlist, URL or concatenation nor be read by a demuxer the layer did not
// ask for. Opening is bounded: the demuxer probes at most kProbeBytes and kAnalyseSeconds of the
// file, no allocation of FFmpeg's exceeds kLargestAllocation, and every read of the input gives up
// once the input's deadline passed, so that a crafted header can neither keep a loader busy nor
// fill the memory. The process-wide FFmpeg set-up (its warnings go to the engine
// log) happens on first use.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwrContext;

namespace Velk::Ffmpeg {

/// Bytes and seconds of the file the demuxer may read to learn its streams.
constexpr int64_t kProbeBytes = 1 << 20;
constexpr int64_t kAnalyseSeconds = 5;
/// How long opening an input may take (reading the header and probing the streams).
constexpr double kOpenSeconds = 2.0;
/// The largest single block FFmpeg may allocate in this process. A header's sizes are claims: a
/// 60-byte WAV whose INFO list claims a 1.4 GB tag would otherwise have FFmpeg zero 1.4 GB before it
/// finds the file ends. An audio file's real needs (frames, a long file's packet index, cover
/// art) stay far below it.
constexpr size_t kLargestAllocation = size_t(64) << 20;

struct InputCloser {
  void operator()(AVFormatContext* context) const;
};
struct CodecCloser {
  void operator()(AVCodecContext* context) const;
};
struct PacketFreer {
  void operator()(AVPacket* packet) const;
};
struct FrameFreer {
  void operator()(AVFrame* frame) const;
};
struct ResamplerFreer {
  void operator()(SwrContext* context) const;
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;
using Codec = std::unique_ptr<AVCodecContext, CodecCloser>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;
using Frame = std::unique_ptr<AVFrame, FrameFreer>;
using Resampler = std::unique_ptr<SwrContext, ResamplerFreer>;

/// Sets FFmpeg up once for the process (idempotent, any thread): its warnings and errors go to the
/// engine log, nothing more verbose, and no single allocation exceeds kLargestAllocation.
void setUpOnce();

/// Opens the file at path (UTF-8) with one of the demuxers of formatWhitelist ("mp3,wav") and reads
/// its stream information, within kOpenSeconds. Null on failure, with the reason in *error when
/// given. The input comes back without a deadline.
Input openInput(const std::string& path, const char* formatWhitelist, std::string* error = nullptr);

/// From now on every read of input fails once seconds have passed; 0 lifts the deadline. The
/// thread that uses the input sets it.
void setDeadline(AVFormatContext* input, double seconds);

/// FFmpeg's text for an error code.
std::string errorText(int code);

}  // namespace Velk::Ffmpeg
