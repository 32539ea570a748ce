#pragma once

// The record of one key press or release typed in a window of ours and forwarded to the engine's
// keyboard assignments: five little-endian int32 fields, 20 bytes, as the panel sends it on its
// pipe and as the plug-in host reports a key typed in the plug-in window.

#include <cstdint>

namespace Velk {

struct KeyEventRecord {
  static constexpr std::int32_t kPress = 6;
  static constexpr std::int32_t kRelease = 7;

  std::int32_t type = kPress;   // kPress or kRelease
  std::int32_t keyCode = 0;     // Qt's key numbering
  std::int32_t scanCode = 0;    // native scan code
  std::int32_t reserved = 0;    // always 0
  std::int32_t autoRepeat = 0;  // 1 when the event repeats a held key
};

static_assert(sizeof(KeyEventRecord) == 20, "the record crosses a process boundary as 20 bytes");

}  // namespace Velk
