#include "platform/decode/PlaylistFile.h"

#include <algorithm>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextCodec>
#include <QUrl>

#include "platform/decode/EightBitText.h"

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
    entry = QUrl::fromPercentEncoding(rest.toUtf8());
  }
  if (entry.isEmpty() || entry.contains(QChar(0)) || entry.toUtf8().size() > kMaxEntryBytes)
    return {};
  return entry;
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
  QStringList entries;
  const QString text = decodeText(bytes);
  const QChar* const units = text.constData();
  const int size = text.size();
  // Lines are cut by hand and comments skipped before any copy: a list of millions of comment
  // lines took seconds through a regular expression and a string per line.
  for (int start = 0; start < size;) {
    int end = start;
    while (end < size && units[end] != QLatin1Char('\r') && units[end] != QLatin1Char('\n'))
      ++end;
    const QStringView line = QStringView(units + start, end - start).trimmed();
    start = end + (end + 1 < size && units[end] == QLatin1Char('\r') && units[end + 1] == QLatin1Char('\n') ? 2 : 1);
    if (line.isEmpty() || line.front() == QLatin1Char('#'))
      continue;
    const QString entry = entryOf(line.toString(), pls);
    if (entry.isNull())
      continue;
    if (entries.size() == kMaxEntries)
      break;
    entries.append(entry);
  }
  return entries;
}

bool read(const QString& path, QStringList* entries) {
  entries->clear();
  const QFileInfo info(path);
  if (!info.isFile() || info.size() > kMaxFileBytes)
    return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return false;
  // The file may have grown since its size was asked.
  const QByteArray bytes = file.read(kMaxFileBytes + 1);
  if (bytes.size() > kMaxFileBytes)
    return false;
  *entries = parse(bytes, info.suffix().compare(QLatin1String("pls"), Qt::CaseInsensitive) == 0);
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
  const bool plain = !path.isEmpty() && !path.startsWith('#') && !path.front().isSpace() && !path.back().isSpace() &&
                     std::none_of(path.begin(), path.end(), [](QChar c) { return c.unicode() < 0x20; });
  if (plain)
    return path;
  if (path.startsWith('/'))
    return QStringLiteral("file://") + QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
  // A URL would make a relative path absolute (the reader takes what follows "file://" up to the
  // first '/' as a host name): such a path keeps one line, and a '#' in front reads as no comment.
  const QString line = infoText(path);
  return line.startsWith('#') ? QStringLiteral("./") + line : line;
}

}  // namespace Velk::Playlist
