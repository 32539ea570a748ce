#include "app/svg/SvgResourceFiles.h"

#include <sys/stat.h>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace Velk {

QString svgConfinedFilePath(const QString& name, const QString& folder) {
  if (folder.isEmpty() || name.isEmpty())
    return QString();
  // Two letters at least, so that a drive-like "c:" is not mistaken for a scheme it could be.
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
  if (scheme.match(name).hasMatch())
    return QString();
  const QString root = QFileInfo(folder).canonicalFilePath();
  if (root.isEmpty())
    return QString();
  const QString path = QFileInfo(QDir(root), name).canonicalFilePath();
  if (path.isEmpty() || !path.startsWith(root + QLatin1Char('/')))
    return QString();
  struct stat status {};
  if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
    return QString();
  return path;
}

}  // namespace Velk
