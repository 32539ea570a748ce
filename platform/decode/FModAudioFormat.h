#pragma once
// MP3 files, and WAV files JUCE's own reader declines (ADPCM and other codecs): "FMOD FILE". It
// claims ".mp3", ".wma", ".m3u" and ".wav"; a playlist is refused before anything is opened, and
// only the MP3 and WAV demuxers may read a file. Lengths are exact: the encoder's gapless data,
// else a count of the packets.

#include "platform/decode/FfmpegAudioFormat.h"

namespace Velk {

class FModAudioFormat : public FfmpegAudioFormat {
public:
  FModAudioFormat();

protected:
  bool _accepts() override;
};

}  // namespace Velk
