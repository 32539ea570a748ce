#include "engine/sources/CdDrive.h"

#include <QFile>
#include <QList>

#include "platform/files/NativeNames.h"

namespace Velk {

namespace {
// mountinfo escapes blanks and a few other bytes as \ooo.
QString unescaped(const QByteArray& field) {
  QByteArray out;
  for (int i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      bool ok = false;
      const int value = field.mid(i + 1, 3).toInt(&ok, 8);
      if (ok) {
        out.append(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    out.append(field[i]);
  }
  // As the paths it is compared with are kept (NativeNames.h): a name that is no valid UTF-8 too.
  return decodeFileName(out);
}

bool contains(const QString& mountPoint, const QString& path) {
  return mountPoint == QLatin1String("/") || path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}
}  // namespace

bool isOnCdDrive(const QByteArray& mountInfo, const QString& path) {
  int bestLength = -1;
  bool cd = false;
  for (const QByteArray& line : mountInfo.split('\n')) {
    // "id parent major:minor root mountpoint options [optional...] - fstype source superoptions"
    const QList<QByteArray> fields = line.split(' ');
    const int separator = fields.indexOf("-");
    if (fields.size() < 5 || separator < 0 || separator + 2 >= fields.size())
      continue;
    const QString mountPoint = unescaped(fields[4]);
    if (!contains(mountPoint, path) || mountPoint.size() <= bestLength)
      continue;
    bestLength = mountPoint.size();
    const QByteArray type = fields[separator + 1];
    const QByteArray source = fields[separator + 2];
    cd = type == "iso9660" || type == "udf" || source.startsWith("/dev/sr");
  }
  return cd;
}

bool isOnCdDrive(const QString& path) {
  QFile mounts(QStringLiteral("/proc/self/mountinfo"));
  return mounts.open(QIODevice::ReadOnly) && isOnCdDrive(mounts.readAll(), path);
}

}  // namespace Velk
