#include "platform/decode/PlaylistFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextCodec>

#include "platform/decode/EightBitText.h"
#include "platform/files/FileOperations.h"
#include "platform/files/NativeNames.h"

namespace Velk::Playlist {

namespace {

QString decodeUtf16(const char* codecName, const QByteArray& bytes) {
  QTextCodec* codec = QTextCodec::codecForName(codecName);
  return codec != nullptr ? codec->toUnicode(bytes) : QString();
}

/// The entry a line gives, or a null text when the line gives none.
QString entryOf(const QString& line, bool pls) {
  static const QRegularExpression plsFile(QStringLiteral("^file[0-9]+=(.*)$"),
                                          QRegularExpression::CaseInsensitiveOption);
  QString entry = line.trimmed();
  if (entry.isEmpty() || entry.startsWith('#'))
    return {};
  if (pls) {
    const QRegularExpressionMatch match = plsFile.match(entry);
    if (!match.hasMatch())
      return {};
    entry = match.captured(1).trimmed();
  }
  if (entry.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
    QString rest = entry.mid(7);
    // "file://host/path": the host names this machine; the path starts at its slash.
    if (!rest.startsWith('/'))
      rest = rest.mid(rest.indexOf('/') < 0 ? rest.size() : rest.indexOf('/'));
    // The escapes stand for the name's bytes, which need not be valid UTF-8.
    entry = decodeFileName(QByteArray::fromPercentEncoding(rest.toUtf8()));
  }
  if (entry.isEmpty() || entry.contains(QChar(0)) || entry.toUtf8().size() > kMaxEntryBytes)
    return {};
  return entry;
}

/// Whether the file an entry's own bytes name is there.
using NamesAFile = std::function<bool(const QString& entry)>;

/// Calls take(start, end) with the bounds of each line of units[0, size), cut at CR, LF or CRLF,
/// that is no blank line nor '#' comment, until take returns false. Lines are cut by hand and
/// comments skipped before any copy: a list of millions of comment lines took seconds through a
/// regular expression and a string per line. take trims the line itself.
template <typename Unit, typename Take>
void forEachLine(const Unit* units, int size, const Take& take) {
  for (int start = 0; start < size;) {
    int end = start;
    while (end < size && units[end] != Unit('\r') && units[end] != Unit('\n'))
      ++end;
    int first = start;
    while (first < end && (units[first] == Unit(' ') || units[first] == Unit('\t')))
      ++first;
    const bool skipped = first == end || units[first] == Unit('#');
    const int lineStart = start;
    start = end + (end + 1 < size && units[end] == Unit('\r') && units[end + 1] == Unit('\n') ? 2 : 1);
    if (!skipped && !take(lineStart, end))
      return;
  }
}

/// The entries of the list's bytes. In an 8-bit list that is no valid UTF-8, an entry reads as
/// Windows-1252 text, unless its own bytes name a file that namesAFile finds: a list written on
/// this system names its files by their bytes, whatever they are, and those are taken as they are.
QStringList parseEntries(const QByteArray& bytes, bool pls, const NamesAFile& namesAFile) {
  QStringList entries;
  const auto add = [&entries](const QString& entry) {
    if (entry.isNull())
      return true;
    if (entries.size() == kMaxEntries)
      return false;
    entries.append(entry);
    return true;
  };
  const bool marked = bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
  if (marked || isValidUtf8(bytes)) {
    const QString text = marked ? decodeText(bytes) : QString::fromUtf8(bytes.constData(), bytes.size());
    forEachLine(text.utf16(), text.size(),
                [&](int start, int end) { return add(entryOf(text.mid(start, end - start), pls)); });
    return entries;
  }
  forEachLine(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(), [&](int start, int end) {
    const QByteArray line = bytes.mid(start, end - start);
    const QString text = entryOf(decodeWindows1252(line), pls);
    const QString own = entryOf(decodeFileName(line), pls);
    return add(!own.isNull() && own != text && namesAFile && namesAFile(own) ? own : text);
  });
  return entries;
}

}  // namespace

bool isPlaylistPath(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  return suffix == QLatin1String("m3u") || suffix == QLatin1String("m3u8") || suffix == QLatin1String("pls");
}

QString decodeText(const QByteArray& bytes) {
  if (bytes.startsWith("\xEF\xBB\xBF"))
    return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
  if (bytes.startsWith("\xFF\xFE"))
    return decodeUtf16("UTF-16LE", bytes.mid(2));
  if (bytes.startsWith("\xFE\xFF"))
    return decodeUtf16("UTF-16BE", bytes.mid(2));
  return decodeEightBitText(bytes);
}

QStringList parse(const QByteArray& bytes, bool pls) {
  return parseEntries(bytes, pls, nullptr);
}

bool read(const QString& path, QStringList* entries) {
  entries->clear();
  // Opened by the name's bytes, and only as a regular file: opening a FIFO would block.
  if (!isRegularFile(path))
    return false;
  const int descriptor = ::open(encodeFileName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info {};
  if (descriptor < 0 || ::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxFileBytes) {
    if (descriptor >= 0)
      ::close(descriptor);
    return false;
  }
  QFile file;
  if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(descriptor);
    return false;
  }
  // The file may have grown since its size was asked.
  const QByteArray bytes = file.read(kMaxFileBytes + 1);
  if (bytes.size() > kMaxFileBytes)
    return false;
  // Relative entries, Windows separators and all, name files beside the list.
  const QString folder = QFileInfo(path).path();
  const auto besideTheList = [&folder](const QString& entry) {
    QString name = entry;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return pathExists(name.startsWith(QLatin1Char('/')) ? name : folder + QLatin1Char('/') + name);
  };
  *entries = parseEntries(bytes, QFileInfo(path).suffix().compare(QLatin1String("pls"), Qt::CaseInsensitive) == 0,
                          besideTheList);
  return true;
}

QString infoText(const QString& text) {
  QString line = text;
  for (QChar& c : line) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Separator_Line ||
        c.category() == QChar::Separator_Paragraph || c.unicode() == 0x85)
      c = QLatin1Char(' ');
  }
  return line;
}

QString entryLine(const QString& path) {
  // A name whose bytes are no valid UTF-8 cannot stand in a UTF-8 line as it is: the line would
  // name its kept characters' bytes, another file.
  const bool plain = !path.isEmpty() && !path.startsWith('#') && !path.front().isSpace() && !path.back().isSpace() &&
                     std::none_of(path.begin(), path.end(), [](QChar c) { return c.unicode() < 0x20; }) &&
                     encodeFileName(path) == path.toUtf8();
  if (plain)
    return path;
  // The escapes stand for the file name's own bytes, as the reader takes them.
  if (path.startsWith('/'))
    return QStringLiteral("file://") + QString::fromLatin1(encodeFileName(path).toPercentEncoding("/"));
  // A URL would make a relative path absolute (the reader takes what follows "file://" up to the
  // first '/' as a host name): such a path keeps one line, and a '#' in front reads as no comment.
  const QString line = infoText(path);
  return line.startsWith('#') ? QStringLiteral("./") + line : line;
}

}  // namespace Velk::Playlist
