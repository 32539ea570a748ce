#include "platform/decode/FfmpegInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/time.h>
#include <libswresample/swresample.h>
}

#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

namespace Velk::Ffmpeg {

namespace {

// FFmpeg calls this from whichever thread decodes; qWarning is safe from any thread.
void logToEngine(void* context, int level, const char* format, va_list arguments) {
  if (level > av_log_get_level())
    return;
  char line[1024];
  int prefix = 1;
  const int length = av_log_format_line2(context, level, format, arguments, line, sizeof line, &prefix);
  // FFmpeg ends its lines itself; the log adds its own line end.
  for (int end = std::min<int>(length, sizeof line - 1); end > 0 && line[end - 1] == '\n'; --end)
    line[end - 1] = '\0';
  qWarning("FFmpeg: %s", line);
}

// The deadline of one input, which FFmpeg's interrupt callback reads before each read of the
// input. Owned by the input; written and read only by the thread that uses the input.
struct Deadline {
  int64_t until = 0;  // av_gettime_relative() microseconds; 0 for none
};

int hasPassed(void* opaque) {
  const auto* deadline = static_cast<const Deadline*>(opaque);
  return deadline->until != 0 && av_gettime_relative() > deadline->until;
}

void arm(Deadline* deadline, double seconds) {
  deadline->until = seconds > 0 ? av_gettime_relative() + int64_t(seconds * 1e6) : 0;
}

}  // namespace

void InputCloser::operator()(AVFormatContext* context) const {
  std::unique_ptr<Deadline> deadline(context ? static_cast<Deadline*>(context->interrupt_callback.opaque) : nullptr);
  avformat_close_input(&context);
}
void CodecCloser::operator()(AVCodecContext* context) const {
  avcodec_free_context(&context);
}
void PacketFreer::operator()(AVPacket* packet) const {
  av_packet_free(&packet);
}
void FrameFreer::operator()(AVFrame* frame) const {
  av_frame_free(&frame);
}
void ResamplerFreer::operator()(SwrContext* context) const {
  swr_free(&context);
}

void setUpOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_level(AV_LOG_WARNING);
    av_log_set_callback(&logToEngine);
    av_max_alloc(kLargestAllocation);
  });
}

std::string errorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

Input openInput(const std::string& path, const char* formatWhitelist, std::string* error) {
  setUpOnce();
  auto deadline = std::make_unique<Deadline>();
  AVFormatContext* context = avformat_alloc_context();
  if (!context) {
    if (error)
      *error = errorText(AVERROR(ENOMEM));
    return nullptr;
  }
  context->interrupt_callback = AVIOInterruptCB{&hasPassed, deadline.get()};
  context->probesize = kProbeBytes;
  context->max_analyze_duration = kAnalyseSeconds * AV_TIME_BASE;
  arm(deadline.get(), kOpenSeconds);
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "format_whitelist", formatWhitelist, 0);
  // The "file:" prefix keeps a path with a colon from naming another protocol.
  const std::string url = "file:" + path;
  int result = avformat_open_input(&context, url.c_str(), nullptr, &options);  // frees context on failure
  av_dict_free(&options);
  if (result < 0) {
    if (error)
      *error = errorText(result);
    return nullptr;
  }
  Input input(context);
  deadline.release();  // the input owns it now
  result = avformat_find_stream_info(context, nullptr);
  if (result < 0) {
    if (error)
      *error = errorText(result);
    return nullptr;
  }
  setDeadline(context, 0);
  return input;
}

void setDeadline(AVFormatContext* input, double seconds) {
  arm(static_cast<Deadline*>(input->interrupt_callback.opaque), seconds);
}

}  // namespace Velk::Ffmpeg
