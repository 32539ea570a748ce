/*
 * Gives the base class a layer limited to ASF, with video refused and the length in whole seconds.
 */
#include "platform/decode/WMAAudioFormat.h"

namespace Velk {

namespace {
FfmpegDecoder::Layer wmaLayer() {
  FfmpegDecoder::Layer layer{"asf"};
  layer.refuseVideo = true;
  layer.wholeSeconds = true;
  return layer;
}
}  // namespace

WMAAudioFormat::WMAAudioFormat() : FfmpegAudioFormat("WMA FILE", {".wma"}, "wma", wmaLayer(), true) {}

}  // namespace Velk
