/*
 * Walks the child objects of an ASF header, from one 24-byte object head to the next, until an
 * encryption identifier turns up. The walk is bounded by both the claimed child count and the
 * claimed header size; a failed read or an impossible size ends it with false.
 */
#include "platform/decode/ContentProtection.h"

#include <cstdio>
#include <cstring>

#include "platform/decode/AsfLayout.h"
#include "platform/files/StdioFile.h"

namespace Velk {

namespace {

uint64_t littleEndian(const uint8_t* p, int bytes) {
  uint64_t value = 0;
  // Runs from the last byte down, since the first is the least significant: 1E 00 gives 30.
  for (int i = bytes - 1; i >= 0; --i)
    value = (value << 8) | p[i];
  return value;
}

bool is(const uint8_t* bytes, const Asf::Guid& guid) {
  return std::memcmp(bytes, guid.data(), guid.size()) == 0;
}

}  // namespace

bool isContentProtected(const std::string& path) {
  StdioFile file(std::fopen(path.c_str(), "rb"));
  uint8_t header[Asf::kHeaderObjectSize];
  if (!file || std::fread(header, 1, sizeof header, file.get()) != sizeof header || !is(header, Asf::kHeaderObject))
    return false;
  const uint64_t headerSize = littleEndian(header + 16, 8);
  const uint64_t children = littleEndian(header + Asf::kChildCountOffset, 4);
  uint64_t at = Asf::kHeaderObjectSize;
  // Sizes come from the file: every step is checked to stay inside the header and to move on.
  for (uint64_t child = 0; child < children && at + Asf::kObjectHeaderSize <= headerSize; ++child) {
    uint8_t object[Asf::kObjectHeaderSize];
    if (std::fseek(file.get(), long(at), SEEK_SET) != 0 ||
        std::fread(object, 1, sizeof object, file.get()) != sizeof object)
      return false;
    if (is(object, Asf::kContentEncryptionObject) || is(object, Asf::kExtendedContentEncryptionObject))
      return true;
    const uint64_t size = littleEndian(object + 16, 8);
    // at never exceeds headerSize here, so the subtraction cannot wrap, while at + size could. A
    // size of zero would leave the walk on the same object.
    if (size < Asf::kObjectHeaderSize || size > headerSize - at)
      return false;
    at += size;
  }
  return false;
}

}  // namespace Velk
