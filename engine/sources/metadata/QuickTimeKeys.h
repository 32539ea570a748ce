#pragma once
// The "com.apple.quicktime.*" metadata of a QuickTime or MP4 file (the keyed items that a "keys"
// box names), as the FFmpeg input layer reads them, in the file's order, as UTF-8 text items.

#include <QString>
#include <vector>

#include "engine/sources/metadata/Mp4Items.h"

/// The file's QuickTime keys; empty when it has none or the file does not open as QuickTime/MP4.
std::vector<Mp4Item> readQuickTimeKeys(const QString& path);
