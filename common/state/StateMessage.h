#pragma once
// Byte layout of a state message frame as it crosses a pipe (all integers 32-bit little-endian):
//
//   offset 0       length       bytes that follow this word
//   offset 4       type         StateMessageType
//   offset 8       pathLength   L, path bytes without terminator
//   offset 12      path         L bytes
//   offset 12+L    state type   (types 1, 2, 4 only)
//   offset 16+L    state size   S (types 1, 2, 4 only)
//   offset 20+L    state bytes  S bytes (types 1, 2, 4 only)
//
// The transport strips the length word before the reader sees a message.

#include <cstdint>

enum StateMessageType : int32_t {
  StateMessageSet = 1,
  StateMessageSetViaTranslator = 2,
  StateMessageRequest = 3,
  StateMessageState = 4,
};

namespace StateMessageLayout {
constexpr int kLengthWord = 4;
constexpr int kHeaderAfterLength = 8;  // type, path length
constexpr int kStateHeader = 8;        // state type, state size
constexpr uint32_t kMaxPathLength = 0xFFFF;
constexpr uint32_t kMaxStateSize = 1u << 20;
}  // namespace StateMessageLayout
