#pragma once
// Windows Media audio files: "WMA FILE", claiming ".wma". Only the ASF demuxer may read a file; a
// file with a video stream is refused, and the length is whole seconds of the file's duration ×
// rate. Protected files are refused before they get here (isContentProtected).

#include "platform/decode/FfmpegAudioFormat.h"

namespace Velk {

class WMAAudioFormat : public FfmpegAudioFormat {
public:
  WMAAudioFormat();
};

}  // namespace Velk
