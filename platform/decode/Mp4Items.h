#pragma once
// The metadata items of an MP4-family file ("moov/udta/meta/ilst"), in the order the file lists
// them: each with its key, the data type of its first "data" box and the start of its value. Items
// that a "keys" box names are keyed items, read with their names by readQuickTimeMovie, and none
// of them is given here. The box tree comes from TagLib; the item boxes are read here, within the
// lengths the file really has.

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace TagLib {
class File;
}

namespace Velk {

struct Mp4Item {
  /// The key's bytes as stored (0xA9 "nam" is A9 6E 61 6D); a freeform item ("----") is named by
  /// its "mean" and "name" boxes: "----:com.apple.iTunes:iTunNORM".
  QByteArray key;
  /// 0 binary, 1 UTF-8, 2 UTF-16 (big-endian), others as the file says.
  uint32_t dataType = 0;
  /// The value's first bytes (at most kMaxMp4ValueBytes).
  QByteArray value;
};

/// Enough of a value for the 255 bytes of text a field keeps, in any of the text encodings; the
/// "mean" and "name" of a freeform item are kept to the same length.
constexpr int kMaxMp4ValueBytes = 1024;

/// The items of an open MP4 file; empty when it has none or its box tree is damaged.
std::vector<Mp4Item> readMp4Items(TagLib::File& file);

}  // namespace Velk
