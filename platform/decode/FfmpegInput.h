#pragma once
// Opening a local audio file with FFmpeg, and owning what that opens. Every input is restricted to
// the "file" protocol and to the demuxers the caller names, so that a crafted file can neither
// make FFmpeg follow a playlist, URL or concatenation nor be read by a demuxer the layer did not
// ask for. The process-wide FFmpeg set-up (its warnings go to the engine log) happens on first use.

#include <memory>
#include <string>

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwrContext;

namespace Velk::Ffmpeg {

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
/// engine log, nothing more verbose.
void setUpOnce();

/// Opens the file at path (UTF-8) with one of the demuxers of formatWhitelist ("mp3,wav") and reads
/// its stream information. Null on failure, with the reason in *error when given.
Input openInput(const std::string& path, const char* formatWhitelist, std::string* error = nullptr);

/// FFmpeg's text for an error code.
std::string errorText(int code);

}  // namespace Velk::Ffmpeg
