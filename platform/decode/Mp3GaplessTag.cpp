#include "platform/decode/Mp3GaplessTag.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/files/StdioFile.h"

namespace Velk {

namespace {

constexpr size_t kFrameWindow = 4096;  // the first frame and its tag fit in this

uint32_t bigEndian32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

std::optional<Mp3GaplessTag> readMp3GaplessTag(const std::string& path) {
  StdioFile file(std::fopen(path.c_str(), "rb"));
  if (!file)
    return std::nullopt;
  uint8_t id3[10];
  long start = 0;
  // ID3v2 tags (possibly several) precede the first frame; their sizes are sync-safe integers.
  while (std::fseek(file.get(), start, SEEK_SET) == 0 && std::fread(id3, 1, 10, file.get()) == 10 &&
         std::memcmp(id3, "ID3", 3) == 0) {
    if ((id3[6] | id3[7] | id3[8] | id3[9]) & 0x80)
      return std::nullopt;
    const long size = (long(id3[6]) << 21) | (long(id3[7]) << 14) | (long(id3[8]) << 7) | id3[9];
    start += 10 + size + ((id3[5] & 0x10) ? 10 : 0);
  }
  std::vector<uint8_t> data(kFrameWindow);
  if (std::fseek(file.get(), start, SEEK_SET) != 0)
    return std::nullopt;
  const size_t size = std::fread(data.data(), 1, data.size(), file.get());
  // The first frame header: sync, layer III.
  size_t at = 0;
  while (at + 4 <= size && !(data[at] == 0xFF && (data[at + 1] & 0xE0) == 0xE0 && ((data[at + 1] >> 1) & 3) == 1))
    ++at;
  if (at + 4 > size)
    return std::nullopt;
  const int version = (data[at + 1] >> 3) & 3;  // 3: MPEG 1, 2: MPEG 2, 0: MPEG 2.5
  if (version == 1)
    return std::nullopt;
  const bool mono = ((data[at + 3] >> 6) & 3) == 3;
  const bool mpeg1 = version == 3;
  const size_t sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  size_t p = at + 4 + sideInfo;
  if (p + 8 > size || (std::memcmp(&data[p], "Xing", 4) != 0 && std::memcmp(&data[p], "Info", 4) != 0))
    return std::nullopt;
  const uint32_t flags = bigEndian32(&data[p + 4]);
  p += 8;
  if (!(flags & 1))
    return std::nullopt;
  Mp3GaplessTag tag;
  tag.samplesPerFrame = mpeg1 ? 1152 : 576;
  tag.frames = bigEndian32(&data[p]);
  p += 4;
  if (flags & 2)
    p += 4;  // byte count
  if (flags & 4)
    p += 100;  // seek table
  if (flags & 8)
    p += 4;  // quality
  // The encoder tag: a nine-character encoder name, then delay and padding (12 bits each) at 21.
  if (p + 24 > size || !(std::memcmp(&data[p], "LAME", 4) == 0 || std::memcmp(&data[p], "Lavc", 4) == 0 ||
                         std::memcmp(&data[p], "Lavf", 4) == 0))
    return std::nullopt;
  const uint8_t* gap = &data[p + 21];
  tag.delay = (gap[0] << 4) | (gap[1] >> 4);
  tag.padding = ((gap[1] & 0x0F) << 8) | gap[2];
  if (tag.length() <= 0)
    return std::nullopt;
  return tag;
}

}  // namespace Velk
