/*
 * Hands the base class its name, extensions and the shared QuickTime layer.
 */
#include "platform/decode/QTAudioFormat.h"

#include "platform/decode/QuickTimeLayer.h"

namespace Velk {

QTAudioFormat::QTAudioFormat() : FfmpegAudioFormat("QT File", {".aac"}, "aac;mp3;mp4;m4a", kQuickTimeLayer, false) {}

}  // namespace Velk
