#pragma once
// One keyboard event as the panel sends it to the engine on pipe 2: five little-endian int32, sent
// as one message behind its length word (20), so that one event takes 24 bytes on the pipe.

#include <cstdint>

namespace Velk {

struct KeyEventRecord {
  // Qt's KeyPress and KeyRelease event types.
  static constexpr std::int32_t kPress = 6;
  static constexpr std::int32_t kRelease = 7;

  std::int32_t eventType;   // kPress or kRelease
  std::int32_t key;         // Qt key code
  std::int32_t scanCode;    // native scan code (the X keycode on xcb)
  std::int32_t reserved;    // 0
  std::int32_t autoRepeat;  // 1 for an auto-repeated press, else 0
};
static_assert(sizeof(KeyEventRecord) == 20, "the engine reads 20-byte records");

}  // namespace Velk
