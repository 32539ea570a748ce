#pragma once
// Text of 8-bit bytes whose encoding nothing names (a playlist without a byte-order mark, a tag
// marked Latin-1): UTF-8 when the bytes are valid UTF-8, as newer tools write, else Windows-1252,
// the code page old 8-bit tags and playlists were written in.

#include <QByteArray>
#include <QString>

namespace Velk {

QString decodeEightBitText(const QByteArray& bytes);

}  // namespace Velk
