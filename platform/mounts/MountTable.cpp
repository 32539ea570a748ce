#include "platform/mounts/MountTable.h"

#include <QFile>
#include <cstring>

namespace Velk {

namespace {

/// The kernel writes blank, tab, line feed and backslash in a path as "\ooo" (three octal digits).
QString unescape(const char* field, int size) {
  if (!memchr(field, '\\', size))
    return QString::fromUtf8(field, size);
  QByteArray out;
  out.reserve(size);
  for (int i = 0; i < size; ++i) {
    const char c = field[i];
    if (c == '\\' && i + 3 < size) {
      const QByteArray digits(field + i + 1, 3);
      bool ok = false;
      const int value = digits.toInt(&ok, 8);
      if (ok && value < 256) {
        out.append(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    out.append(c);
  }
  return QString::fromUtf8(out);
}

}  // namespace

QStringList mountPoints(const QByteArray& mountInfo) {
  // Scanned in place rather than split into fields: the drive monitor reads the whole table again
  // on every change of any mount.
  QStringList points;
  const char* text = mountInfo.constData();
  const int size = mountInfo.size();
  for (int lineStart = 0; lineStart < size;) {
    int lineEnd = mountInfo.indexOf('\n', lineStart);
    if (lineEnd < 0)
      lineEnd = size;
    // The fifth field begins after the fourth blank.
    int fieldStart = lineStart;
    for (int blanks = 0; fieldStart < lineEnd && blanks < 4; ++fieldStart)
      blanks += text[fieldStart] == ' ';
    int fieldEnd = fieldStart;
    while (fieldEnd < lineEnd && text[fieldEnd] != ' ')
      ++fieldEnd;
    if (fieldEnd > fieldStart)
      points.append(unescape(text + fieldStart, fieldEnd - fieldStart));
    lineStart = lineEnd + 1;
  }
  return points;
}

bool readMountInfo(const QString& path, QByteArray& text) {
  // /proc files report a size of 0, so they are read to their end rather than by size.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return false;
  text = file.readAll();
  return file.error() == QFileDevice::NoError;
}

QByteArray processMountInfo() {
  QByteArray text;
  return readMountInfo(processMountInfoPath(), text) ? text : QByteArray();
}

}  // namespace Velk
