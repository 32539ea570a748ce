#pragma once
// The entries of an M3U, M3U8 or PLS playlist file, read by our own parser: playlists never reach
// FFmpeg, whose playlist demuxers would follow their entries. The text's encoding is its
// byte-order mark's (UTF-8, UTF-16LE, UTF-16BE), else UTF-8 when the bytes are valid UTF-8, else
// Windows-1252, the code page old 8-bit playlists were written in. A line ends at CR, LF or CRLF;
// '#' lines are comments; PLS files give their "FileN=" lines; "file://" URLs become paths, their
// escapes the name's bytes. Other entries stay as written. File names are bytes: an entry of an
// 8-bit list that is no valid UTF-8 names the file its own bytes name when read finds that file,
// in the text NativeNames.h keeps such a name in. Bounded against crafted files: entries holding
// NUL or longer than kMaxEntryBytes are dropped, at most kMaxEntries are kept and a file over
// kMaxFileBytes is refused.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Velk::Playlist {

constexpr int kMaxEntryBytes = 4096;
constexpr int kMaxEntries = 100000;
constexpr qint64 kMaxFileBytes = 16 << 20;

/// Whether the path names a playlist file by its extension (".m3u", ".m3u8", ".pls", any case).
bool isPlaylistPath(const QString& path);

/// The entries of the regular file at path (opened by its bytes) into *entries; false (entries
/// empty) when it is no regular file, cannot be read or is larger than kMaxFileBytes. Relative
/// entries are looked up beside the list.
bool read(const QString& path, QStringList* entries);

/// The entries of a playlist's bytes; pls selects the PLS form. No file is looked up: entries of
/// an 8-bit list that is no valid UTF-8 read as Windows-1252.
QStringList parse(const QByteArray& bytes, bool pls);

/// The playlist's bytes as text, in the encoding described above.
QString decodeText(const QByteArray& bytes);

// ---- writing ---------------------------------------------------------------------------------------

/// Text for an "#EXTINF" line (a title, an artist) with every line break and other control
/// character as a space: text from tags can never start a line of its own.
QString infoText(const QString& text);
/// The line (without its end) that names path in an M3U file, read back by parse as exactly path:
/// the path as written, or a "file://" URL with the path percent-encoded when the plain path would
/// read as something else (a line break or other control character in it, a leading '#', white
/// space at either end). A relative path that cannot stand as written keeps to its line, its
/// control characters as spaces.
QString entryLine(const QString& path);

}  // namespace Velk::Playlist
