#pragma once
// The process's AAC/MP4 decoding set-up, a start-up singleton of the engine. FFmpeg needs no
// version check, so the session is always usable while it exists.

namespace Velk {

class QuickTimeSession {
public:
  /// Created and destroyed on the engine thread at start-up and shut-down.
  static void createInstance();
  static void destroyInstance();
  /// Whether AAC, MP4 and M4A files can be decoded; any thread.
  static bool isUsable();
};

}  // namespace Velk
