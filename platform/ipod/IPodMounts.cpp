#include "platform/ipod/IPodMounts.h"

#include <QFile>
#include <QFileInfo>

namespace Velk {

namespace {

/// The kernel writes blank, tab, line feed and backslash in a path as "\ooo" (three octal digits).
QString unescape(const QByteArray& field) {
  QByteArray out;
  out.reserve(field.size());
  for (int i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if (c == '\\' && i + 3 < field.size()) {
      const QByteArray digits = field.mid(i + 1, 3);
      bool ok = false;
      const int value = digits.toInt(&ok, 8);
      if (ok && digits.size() == 3 && value < 256) {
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
  QStringList points;
  for (const QByteArray& line : mountInfo.split('\n')) {
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() < 5 || fields[4].isEmpty())
      continue;
    points.append(unescape(fields[4]));
  }
  return points;
}

QByteArray processMountInfo() {
  // /proc files report a size of 0, so they are read to their end rather than by size.
  QFile file(QStringLiteral("/proc/self/mountinfo"));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool holdsIPodDatabase(const QString& mountPoint) {
  return QFileInfo(iPodDatabaseFile(mountPoint)).isFile();
}

}  // namespace Velk
