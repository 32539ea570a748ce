#include "engine/sources/metadata/Mp4Items.h"

#include <taglib/mp4atom.h>
#include <taglib/tfile.h>

#include <QtEndian>
#include <algorithm>

namespace {

/// An item box: size and key (8 bytes), then its child boxes, the first "data" box carrying size,
/// "data", version and type (4 bytes), locale (4 bytes) and the value.
constexpr long kBoxHeader = 8;
constexpr long kDataHeader = 16;

}  // namespace

std::vector<Mp4Item> readMp4Items(TagLib::File& file) {
  std::vector<Mp4Item> items;
  TagLib::MP4::Atoms atoms(&file);
  TagLib::MP4::Atom* list = atoms.find("moov", "udta", "meta", "ilst");
  if (!list)
    return items;
  const long fileLength = file.length();
  for (TagLib::MP4::Atom* atom : list->children) {
    if (atom->offset < 0 || atom->length < kBoxHeader + kDataHeader || atom->offset >= fileLength)
      continue;
    const long wanted =
        std::min<long>({atom->length, kBoxHeader + kDataHeader + kMaxMp4ValueBytes, fileLength - atom->offset});
    file.seek(atom->offset);
    const TagLib::ByteVector box = file.readBlock(static_cast<unsigned long>(wanted));
    const char* bytes = box.data();
    const long size = static_cast<long>(box.size());
    // The declared size bounds the children; what was read bounds the reading.
    const long end = std::min<long>(size, atom->length);
    for (long pos = kBoxHeader; pos + kDataHeader <= end;) {
      const long childSize = qFromBigEndian<uint32_t>(bytes + pos);
      if (childSize < kBoxHeader)
        break;
      if (QByteArray::fromRawData(bytes + pos + 4, 4) == QByteArrayLiteral("data")) {
        Mp4Item item;
        item.key = QByteArray(atom->name.data(), static_cast<int>(atom->name.size()));
        item.dataType = qFromBigEndian<uint32_t>(bytes + pos + 8) & 0x00FFFFFF;
        const long valueEnd = std::min(end, pos + childSize);
        const long valueSize = std::min<long>(valueEnd - (pos + kDataHeader), kMaxMp4ValueBytes);
        item.value = QByteArray(bytes + pos + kDataHeader, static_cast<int>(std::max<long>(valueSize, 0)));
        items.push_back(std::move(item));
        break;
      }
      pos += childSize;
    }
  }
  return items;
}
