#pragma once
// The parts of the ASF container the protection test reads: object identifiers (GUIDs stored with
// their first three fields little-endian) and the header object's layout. Every object starts
// with its identifier and its size in bytes (both fields included), little-endian.

#include <array>
#include <cstdint>

namespace Velk::Asf {

using Guid = std::array<uint8_t, 16>;

/// The stored bytes of the GUID d1-d2-d3-d4 (d4 the last eight bytes, in order).
constexpr Guid guid(uint32_t d1, uint16_t d2, uint16_t d3, uint64_t d4) {
  Guid g{};
  for (int i = 0; i < 4; ++i)
    g[i] = uint8_t(d1 >> (8 * i));
  g[4] = uint8_t(d2);
  g[5] = uint8_t(d2 >> 8);
  g[6] = uint8_t(d3);
  g[7] = uint8_t(d3 >> 8);
  for (int i = 0; i < 8; ++i)
    g[8 + i] = uint8_t(d4 >> (8 * (7 - i)));
  return g;
}

constexpr Guid kHeaderObject = guid(0x75B22630, 0x668E, 0x11CF, 0xA6D900AA0062CE6CULL);
constexpr Guid kContentEncryptionObject = guid(0x2211B3FB, 0xBD23, 0x11D2, 0xB4B700A0C955FC6EULL);
constexpr Guid kExtendedContentEncryptionObject = guid(0x298AE614, 0x2622, 0x4C17, 0xB935DAE07EE9289CULL);

constexpr int kObjectHeaderSize = 24;  // identifier, size
constexpr int kHeaderObjectSize = 30;  // identifier, size, child count (4), two reserved bytes
constexpr int kChildCountOffset = 24;

}  // namespace Velk::Asf
