/*
 * Creates a lock file on construction and unlinks it on destruction. _held links the two: it is
 * set only after a successful create, so an object that gave up does not delete another owner's
 * file. The loop between them waits while the file exists and gives up on repeated other errors.
 */
#include "common/analysis/LockedFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QThread>
#include <QtGlobal>
#include <cerrno>
#include <cstring>

#include "platform/files/NativeNames.h"

namespace {
constexpr qint64 kStaleMs = 1000;
constexpr unsigned long kRetryMs = 100;
constexpr unsigned long kErrorRetryMs = 500;

bool removeLockFile(const QString& path) {
  const QByteArray native = Velk::encodeFileName(path);
  // rmdir covers a directory at the lock path, which unlink refuses; it must be empty.
  return ::unlink(native.constData()) == 0 || ::rmdir(native.constData()) == 0;
}
}  // namespace

LockedFile::LockedFile(const QString& path, bool alreadyLocked) : _lockPath(path + QStringLiteral(".lck")) {
  if (!alreadyLocked)
    _take();
}

LockedFile::~LockedFile() {
  if (_held && ::unlink(Velk::encodeFileName(_lockPath).constData()) != 0)
    qWarning("Error removing lock file %s %s", qUtf8Printable(Velk::shownFileName(_lockPath)), strerror(errno));
}

void LockedFile::_take() {
  const QByteArray native = Velk::encodeFileName(_lockPath);
  QElapsedTimer firstRefusal;
  bool retriedError = false;
  for (;;) {
    const int fd = ::open(native.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      _held = true;
      return;
    }
    if (errno == EEXIST) {
      if (!firstRefusal.isValid()) {
        firstRefusal.start();
      } else if (firstRefusal.elapsed() > kStaleMs) {
        qWarning("Stale lock file: %s", native.constData());
        if (!removeLockFile(_lockPath)) {
          qWarning("Unable to delete it, ignoring...");
          return;
        }
        // Restarts the wait, so a lock another taker creates next gets its own full second.
        firstRefusal.invalidate();
      }
      qDebug("%s(%d) : Waiting for lock file: %s", __FILE__, __LINE__, native.constData());
      QThread::msleep(kRetryMs);
      continue;
    }
    // Saved first, since the logging below may change errno.
    const int error = errno;
    // One retry per call: the second such error returns with _held still false.
    if (retriedError) {
      qWarning("Error getting file lock: %s %s", native.constData(), strerror(error));
      return;
    }
    qWarning("Error getting file lock, retrying: %s %s", native.constData(), strerror(error));
    retriedError = true;
    QThread::msleep(kErrorRetryMs);
  }
}
