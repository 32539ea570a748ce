#pragma once

#include <cstdint>

namespace Velk {

// A key typed in the plug-in window (or a caps-lock change), waiting to be reported to the engine
// through the plug-in slot's key fields.
struct KeyRecord {
  bool pressed = false;      // for a caps-lock record: the caps-lock state
  std::int32_t keyCode = 0;  // 1 for a caps-lock record
  std::int32_t scanCode = 0;
  std::int32_t extra = 0;
  bool autoRepeat = false;
  bool capsLock = false;  // set only for a caps-lock record
};

}  // namespace Velk
