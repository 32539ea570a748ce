#pragma once
// AAC, MP4 and M4A files: "QT File", declaring ".aac" and claiming ".aac", ".mp3", ".mp4" and
// ".m4a". Only the MP4 and ADTS demuxers may read a file. Output rates outside the layer's table
// (8000 to 48000 Hz) are converted to 44100; the length is the stream's duration in output frames,
// with the edit list's priming dropped.

#include "platform/decode/FfmpegAudioFormat.h"

namespace Velk {

class QTAudioFormat : public FfmpegAudioFormat {
public:
  QTAudioFormat();
};

}  // namespace Velk
