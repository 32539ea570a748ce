#pragma once
// The decoders as the format reader chain reaches them: the WMA, FMOD and QuickTime slots, the
// QuickTime session's usability and the WMA protection test. The engine's start-up creates the
// sessions and registers this for the process; shut-down clears it before the sessions go.

namespace Velk {

class DecodingServices {
public:
  /// Start-up and shut-down, on the engine thread.
  static void createInstance();
  static void destroyInstance();
};

}  // namespace Velk
