#pragma once
// What the FFmpeg input layer reads of a file as QuickTime would open it (the MP4 family and raw
// AAC): whether it opens, its bit rate, and its "com.apple.quicktime.*" metadata (the keyed items
// that a "keys" box names) in the file's order, as UTF-8 text items.

#include <QString>
#include <cstdint>
#include <vector>

#include "engine/sources/metadata/Mp4Items.h"

struct QuickTimeMovie {
  bool opened = false;
  /// Bit/s, 0 when the file does not say.
  int64_t bitRate = 0;
  std::vector<Mp4Item> keys;
};

QuickTimeMovie readQuickTimeMovie(const QString& path);
