#pragma once
// File names as bytes and as text. The file system holds bytes; Qt decodes them as UTF-8 and drops
// or garbles a name that is no valid UTF-8 (a Latin-1 "Caf\xe9.mp3"), so that such a file can be
// neither listed nor opened. These functions turn a native name or path into a QString and back
// without losing a byte, and give the form to show.
//
// Each byte that is not part of valid UTF-8 is kept as one character of the private-use block
// U+EF80..U+EFFF (the byte plus 0xEF00). Private-use characters, unlike the lone surrogates other
// schemes use, are valid in UTF-8, SQLite text, XML and the engine's state strings, so a kept name
// travels everywhere a path does. A valid name that itself holds characters of that block keeps
// their bytes the same way, so every decoded name stands for exactly one byte string.

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace Velk {

/// The text of a native name or path: valid UTF-8 decoded, every other byte kept as its
/// private-use character.
QString decodeFileName(const QByteArray& native);

/// The bytes to open for a name or path: decodeFileName's bytes back. A name that holds kept
/// characters but did not come from decodeFileName (a path typed, dropped or stored as plain
/// UTF-8) names its file by its UTF-8 bytes: those are taken when they exist and the kept bytes do
/// not.
QByteArray encodeFileName(const QString& name);

/// The name as the user sees it: each kept byte that is no valid UTF-8 shown as U+FFFD.
QString shownFileName(const QString& name);

/// The file:// URL of an absolute path, whose escapes are the path's bytes (encodeFileName): a
/// program the URL is dropped on opens the very file. A name that is valid UTF-8 gets
/// QUrl::fromLocalFile's URL.
QUrl fileUrl(const QString& path);

/// The path of a file:// URL (dropped, pasted, offered by another program), read from its escapes
/// as bytes (decodeFileName): fileUrl's inverse. QUrl::toLocalFile decodes the escapes as UTF-8 and
/// so names another file when they are not. Empty for a URL that names no local file.
QString localFileOf(const QUrl& url);

/// Whether the name or path names a regular file (following links), found through its bytes.
bool isRegularFile(const QString& name);

/// Whether the name or path names a folder (following links), found through its bytes.
bool isFolder(const QString& name);

}  // namespace Velk
