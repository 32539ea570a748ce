#pragma once
// The process's MP3 (and other WAV) decoding set-up, a start-up singleton of the engine: it sets
// FFmpeg up once, and readers are created only while it exists.

namespace Velk {

class FModSession {
public:
  /// Created and destroyed on the engine thread at start-up and shut-down.
  static void createInstance();
  static void destroyInstance();
  /// Whether the session exists; any thread.
  static bool isReady();
};

}  // namespace Velk
