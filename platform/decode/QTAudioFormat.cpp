#include "platform/decode/QTAudioFormat.h"

namespace Velk {

namespace {
FfmpegDecoder::Layer quickTimeLayer() {
  FfmpegDecoder::Layer layer{"mov,aac"};
  layer.rateTable = true;
  return layer;
}
}  // namespace

QTAudioFormat::QTAudioFormat() : FfmpegAudioFormat("QT File", {".aac"}, "aac;mp3;mp4;m4a", quickTimeLayer(), false) {}

}  // namespace Velk
