#pragma once

#include <cstddef>
#include <cstdint>

// Byte layout of a slot ring in shared memory, shared byte for byte by the engine and the plug-in
// host program. A ring of n = count + 1 slots of S bytes each:
//
//   offset               width    field
//   0                    int32    current: index (0 to n-1) of the slot holding the newest record
//   4 + i * (S + 4)      int32    reference count of slot i
//   8 + i * (S + 4)      S bytes  data of slot i
//
// Total (count + 1) * (S + 4) + 4 bytes. All words are little-endian and changed only by atomic
// read-modify-write operations; the ring starts at a 4-byte-aligned address and S is a multiple of
// 4, so every word is aligned.
namespace Velk::SlotRingLayout {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "ring words are little-endian");

using Word = std::int32_t;
static_assert(sizeof(Word) == 4, "ring words are 32 bits");

inline constexpr std::size_t kWordSize = sizeof(Word);
inline constexpr std::size_t kCurrentOffset = 0;

// Offset of slot i's reference count.
constexpr std::size_t refCountOffset(int slot, int slotSize) {
  return kWordSize + std::size_t(slot) * (std::size_t(slotSize) + kWordSize);
}

// Offset of slot i's first data byte.
constexpr std::size_t dataOffset(int slot, int slotSize) {
  return refCountOffset(slot, slotSize) + kWordSize;
}

// Bytes taken by a ring of count + 1 slots.
constexpr std::size_t ringSize(int count, int slotSize) {
  return refCountOffset(count + 1, slotSize);
}

static_assert(ringSize(2, 8356) == 25084 && ringSize(2, 9400) == 28216, "the plug-in exchange's two rings");

}  // namespace Velk::SlotRingLayout
