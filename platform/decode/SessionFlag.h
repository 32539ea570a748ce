#pragma once
// Whether one of the engine's decoding sessions exists: raised at start-up (setting FFmpeg up
// first), lowered at shut-down, both on the engine thread; read by any thread that opens a file.

#include <atomic>

#include "platform/decode/FfmpegInput.h"

namespace Velk {

class SessionFlag {
public:
  void raise() {
    Ffmpeg::setUpOnce();
    _up.store(true, std::memory_order_release);
  }
  void lower() { _up.store(false, std::memory_order_release); }
  bool isUp() const { return _up.load(std::memory_order_acquire); }

private:
  std::atomic<bool> _up{false};
};

}  // namespace Velk
