#pragma once
// The metadata items of an MP4-family file ("moov/udta/meta/ilst"), in the order the file lists
// them: each with its four-byte key, the data type of its first "data" box and the start of its
// value. The box tree comes from TagLib; the item boxes are read here, within the lengths the file
// really has.

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace TagLib {
class File;
}

struct Mp4Item {
  /// The key's bytes as stored (0xA9 "nam" is A9 6E 61 6D).
  QByteArray key;
  /// 0 binary, 1 UTF-8, 2 UTF-16 (big-endian), others as the file says.
  uint32_t dataType = 0;
  /// The value's first bytes (at most kMaxValueBytes).
  QByteArray value;
};

/// Enough of a value for the 255 bytes of text a field keeps, in any of the text encodings.
constexpr int kMaxMp4ValueBytes = 1024;

/// The items of an open MP4 file; empty when it has none or its box tree is damaged.
std::vector<Mp4Item> readMp4Items(TagLib::File& file);
