#pragma once
// One keyboard event as the panel sends it to the engine on pipe 2: five little-endian int32, sent
// as one message behind its length word (20), so that one event takes 24 bytes on the pipe.

#include <cstdint>

struct KeyEventRecord {
  int32_t eventType;   // 6 press, 7 release (Qt's KeyPress and KeyRelease)
  int32_t key;         // Qt key code
  int32_t scanCode;    // native scan code (the X keycode on xcb)
  int32_t reserved;    // 0
  int32_t autoRepeat;  // 1 for an auto-repeated press, else 0
};
static_assert(sizeof(KeyEventRecord) == 20, "the engine reads 20-byte records");
