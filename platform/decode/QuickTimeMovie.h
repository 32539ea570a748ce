#pragma once
// What the FFmpeg input layer reads of a file as QuickTime would open it (the MP4 family and raw
// AAC): whether it opens, whether it holds sound, its bit rate, and its "com.apple.quicktime.*"
// metadata (the keyed items that a "keys" box names) in the file's order, as UTF-8 text items.

#include <QString>
#include <cstdint>
#include <vector>

#include "platform/decode/Mp4Items.h"

namespace Velk {

struct QuickTimeMovie {
  bool opened = false;
  /// The file holds an audio stream.
  bool hasAudio = false;
  /// Bit/s of the first audio stream, else of the whole file; 0 when the file does not say.
  int64_t bitRate = 0;
  std::vector<Mp4Item> keys;
};

QuickTimeMovie readQuickTimeMovie(const QString& path);

}  // namespace Velk
