#pragma once
// Text of 8-bit bytes whose encoding nothing names (a playlist without a byte-order mark, a tag
// marked Latin-1): UTF-8 when the bytes are valid UTF-8, as newer tools write, else Windows-1252,
// the code page old 8-bit tags and playlists were written in.

#include <QByteArray>
#include <QString>

namespace Velk {

QString decodeEightBitText(const QByteArray& bytes);

/// Whether the bytes are valid UTF-8 as a whole.
bool isValidUtf8(const QByteArray& bytes);

/// The bytes as Windows-1252 text.
QString decodeWindows1252(const QByteArray& bytes);

}  // namespace Velk
