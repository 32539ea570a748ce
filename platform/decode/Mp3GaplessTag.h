#pragma once
// The gapless data an MP3 encoder leaves in its first frame: the Xing/Info header's frame count and
// the encoder tag's delay and padding. With them a file's exact length is known without reading
// it: frames × samples per frame − delay − padding.

#include <cstdint>
#include <optional>
#include <string>

namespace Velk {

struct Mp3GaplessTag {
  int64_t frames = 0;       // MPEG frames of audio, the tag's own frame not counted
  int samplesPerFrame = 0;  // 1152 (MPEG 1) or 576 (MPEG 2 and 2.5)
  int delay = 0;            // encoder delay in samples
  int padding = 0;          // samples added at the end
  int64_t length() const { return frames * samplesPerFrame - delay - padding; }
};

/// The tag of the MP3 file at path (UTF-8), when its first frame carries a frame count and an
/// encoder tag; nothing for other files, damaged ones included.
std::optional<Mp3GaplessTag> readMp3GaplessTag(const std::string& path);

}  // namespace Velk
