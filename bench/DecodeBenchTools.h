#pragma once
// What the decoding benchmarks share: the encoders they make their files with, and FFmpeg's own
// decode loop over a whole file (demux, decode, nothing else), against which they measure their
// layers in the same run.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <benchmark/benchmark.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <string>

namespace BenchDecode {

/// Runs an encoder (sox, lame, ffmpeg) to its end; false when it failed.
inline bool run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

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
