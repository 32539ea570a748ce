#pragma once
// How the QuickTime layer (AAC, MP4 and M4A) uses the FFmpeg decoder, shared by the engine's
// format reader and the panel's audio extraction: only the MP4 and ADTS demuxers may read a file,
// and output rates outside the layer's table (8000 to 48000 Hz) are converted to 44100.

#include "platform/decode/FfmpegDecoder.h"

namespace Velk {

inline constexpr FfmpegDecoder::Layer kQuickTimeLayer{"mov,aac", false, false, true};

}  // namespace Velk
