#include "platform/decode/Mp4Items.h"

#include <taglib/mp4atom.h>
#include <taglib/tfile.h>

#include <QtEndian>
#include <algorithm>

namespace Velk {

namespace {

/// An item box: size and key (8 bytes), then its child boxes. The first "data" box carries size,
/// "data", version and type (4 bytes), locale (4 bytes) and the value; a freeform item's "mean"
/// and "name" boxes carry size, type, version and flags (4 bytes) and their text.
constexpr long kBoxHeader = 8;
constexpr long kDataHeader = 16;
constexpr long kNameHeader = 12;
const QByteArray kFreeform = QByteArrayLiteral("----");

}  // namespace

std::vector<Mp4Item> readMp4Items(TagLib::File& file) {
  std::vector<Mp4Item> items;
  TagLib::MP4::Atoms atoms(&file);
  TagLib::MP4::Atom* list = atoms.find("moov", "udta", "meta", "ilst");
  // Beside a "keys" box the items are named by their index into it: they are keyed items, which
  // the input layer reads with their names.
  if (!list || atoms.find("moov", "udta", "meta", "keys"))
    return items;
  const long fileLength = file.length();
  for (TagLib::MP4::Atom* atom : list->children) {
    if (atom->offset < 0 || atom->length < kBoxHeader + kDataHeader || atom->offset >= fileLength)
      continue;
    const QByteArray key(atom->name.data(), static_cast<int>(atom->name.size()));
    const bool freeform = key == kFreeform;
    // A freeform item's data box follows its two names.
    const long names = freeform ? 2 * (kNameHeader + kMaxMp4ValueBytes) : 0;
    const long wanted =
        std::min<long>({atom->length, kBoxHeader + names + kDataHeader + kMaxMp4ValueBytes, fileLength - atom->offset});
    file.seek(atom->offset);
    const TagLib::ByteVector box = file.readBlock(static_cast<unsigned long>(wanted));
    const char* bytes = box.data();
    const long size = static_cast<long>(box.size());
    // The declared size bounds the children; what was read bounds the reading.
    const long end = std::min<long>(size, atom->length);
    QByteArray mean;
    QByteArray name;
    for (long pos = kBoxHeader; pos + kNameHeader <= end;) {
      const long childSize = qFromBigEndian<uint32_t>(bytes + pos);
      if (childSize < kBoxHeader)
        break;
      const long childEnd = std::min(end, pos + childSize);
      const QByteArray type = QByteArray::fromRawData(bytes + pos + 4, 4);
      if (freeform && (type == "mean" || type == "name")) {
        const long textSize = std::min<long>(childEnd - (pos + kNameHeader), kMaxMp4ValueBytes);
        (type == "mean" ? mean : name) =
            QByteArray(bytes + pos + kNameHeader, static_cast<int>(std::max<long>(textSize, 0)));
      } else if (type == "data" && pos + kDataHeader <= end) {
        Mp4Item item;
        item.key = freeform ? kFreeform + ':' + mean + ':' + name : key;
        item.dataType = qFromBigEndian<uint32_t>(bytes + pos + 8) & 0x00FFFFFF;
        const long valueSize = std::min<long>(childEnd - (pos + kDataHeader), kMaxMp4ValueBytes);
        item.value = QByteArray(bytes + pos + kDataHeader, static_cast<int>(std::max<long>(valueSize, 0)));
        items.push_back(std::move(item));
        break;
      }
      pos += childSize;
    }
  }
  return items;
}

}  // namespace Velk
