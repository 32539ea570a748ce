#pragma once
// FFmpeg's own decode loop over a whole file: demux, decode, nothing else. The decoding benchmarks
// measure their layers against it in the same run.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <benchmark/benchmark.h>

#include <string>

namespace BenchDecode {

/// Decodes every audio frame of the file at path; false when it does not open.
inline bool bareDecode(const std::string& path) {
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0)
    return false;
  if (avformat_find_stream_info(input, nullptr) < 0) {
    avformat_close_input(&input);
    return false;
  }
  const AVCodec* codec = nullptr;
  const int stream = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (stream < 0) {
    avformat_close_input(&input);
    return false;
  }
  AVCodecContext* context = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(context, input->streams[stream]->codecpar);
  avcodec_open2(context, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  while (av_read_frame(input, packet) >= 0) {
    if (packet->stream_index == stream && avcodec_send_packet(context, packet) >= 0)
      while (avcodec_receive_frame(context, frame) >= 0)
        benchmark::DoNotOptimize(frame->data[0]);
    av_packet_unref(packet);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  avformat_close_input(&input);
  return true;
}

}  // namespace BenchDecode
