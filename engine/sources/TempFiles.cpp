#include "engine/sources/TempFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QtGlobal>
#include <cerrno>
#include <cstring>

#include "platform/files/FileOperations.h"
#include "platform/files/NativeNames.h"

namespace Velk {

namespace {
// Gives up after this many taken names: something is filling the folder.
constexpr int kMaxCandidates = 100000;
}  // namespace

QString privateTempFolder() {
  // The folders are taken as the environment's bytes: a home folder whose name is no valid UTF-8
  // would otherwise be decoded with replacement characters and name a folder that does not exist.
  QString cache = decodeFileName(qgetenv("XDG_CACHE_HOME"));
  if (cache.isEmpty()) {
    const QByteArray home = qgetenv("HOME");
    cache = (home.isEmpty() ? QDir::homePath() : decodeFileName(home)) + QStringLiteral("/.cache");
  }
  const QString parent = cache + QStringLiteral("/Corvane/Velk");
  const QString folder = parent + QStringLiteral("/decoded");
  makeFolders(parent);
  const QByteArray native = encodeFileName(folder);
  const QByteArray shown = shownFileName(folder).toUtf8();
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
    qWarning("Velk: cannot create the folder for decoded files %s: %s", shown.constData(), strerror(errno));
    return QString();
  }
  struct stat info;
  if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    qWarning("Velk: %s is not a private folder of this user; no decoded files are written", shown.constData());
    return QString();
  }
  if ((info.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
    qWarning("Velk: cannot make %s private: %s", shown.constData(), strerror(errno));
    return QString();
  }
  return folder;
}

QString makeTempFilePath(const QString& extension) {
  const QString folder = privateTempFolder();
  if (folder.isEmpty())
    return QString();
  for (int n = 0; n < kMaxCandidates; ++n) {
    const QString path = folder + QLatin1Char('/') + QString::number(n) + extension;
    const int fd = ::open(encodeFileName(path).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) {
      qWarning("Velk: cannot create %s: %s", qUtf8Printable(shownFileName(path)), strerror(errno));
      return QString();
    }
  }
  return QString();
}

}  // namespace Velk
