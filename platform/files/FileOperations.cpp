/*
 * Runs each operation as POSIX calls on the bytes encodeFileName gives for a name. A failure is
 * told by the return value, with the reason left in errno, so clean-up after a failed call has to
 * put errno back. Copying is the one operation with several stages: it opens both files, streams
 * the content through a fixed buffer, and unlinks its target when a stage after the target's
 * creation fails.
 */
#include "platform/files/FileOperations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files/NativeNames.h"

namespace {

/// Closes the descriptor and keeps the errno of the failure that came before it.
void closeKeepingError(int descriptor) {
  const int error = errno;
  ::close(descriptor);
  errno = error;
}

// One write may take fewer bytes than asked, so the rest is offered again until nothing is left; a
// signal that interrupts the call only repeats it.
bool writeAll(int descriptor, const char* data, ssize_t size) {
  while (size > 0) {
    const ssize_t written = ::write(descriptor, data, size_t(size));
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

/// Copies the open source's content into the open target.
bool copyContent(int source, int target) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(source, buffer, sizeof buffer);
    if (got == 0)
      return true;
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    if (!writeAll(target, buffer, got))
      return false;
  }
}

}  // namespace

namespace Velk {

bool pathExists(const QString& name) {
  // lstat looks at the link itself, which is why a broken link still counts as existing.
  struct stat info {};
  return !name.isEmpty() && ::lstat(encodeFileName(name).constData(), &info) == 0;
}

QString canonicalPath(const QString& name) {
  if (name.isEmpty())
    return QString();
  // With a null buffer realpath allocates the result, which must go back through free once
  // decoded.
  char* resolved = ::realpath(encodeFileName(name).constData(), nullptr);
  if (resolved == nullptr)
    return QString();
  const QString path = decodeFileName(QByteArray(resolved));
  ::free(resolved);
  return path;
}

bool makeFolders(const QString& folder) {
  if (folder.isEmpty()) {
    errno = ENOENT;
    return false;
  }
  const QByteArray native = encodeFileName(folder);
  // Each parent from the root down; one that exists already is no failure.
  for (int slash = native.indexOf('/', 1); slash > 0; slash = native.indexOf('/', slash + 1)) {
    // For "/a/b/c" the search from index 1 finds the slashes at 2 and 4, so "/a" and "/a/b" are
    // made here and the full path after the loop.
    if (::mkdir(native.left(slash).constData(), 0777) != 0 && errno != EEXIST)
      return false;
  }
  if (::mkdir(native.constData(), 0777) != 0 && errno != EEXIST)
    return false;
  // EEXIST also comes when a plain file has the name, so the status decides; stat follows links,
  // and a link to a folder passes.
  struct stat info {};
  if (::stat(native.constData(), &info) != 0)
    return false;
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

bool renameFile(const QString& from, const QString& to) {
  return ::rename(encodeFileName(from).constData(), encodeFileName(to).constData()) == 0;
}

bool copyFile(const QString& from, const QString& to) {
  const int source = ::open(encodeFileName(from).constData(), O_RDONLY | O_CLOEXEC);
  if (source < 0)
    return false;
  struct stat info {};
  if (::fstat(source, &info) != 0) {
    closeKeepingError(source);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(source);
    // No call has failed at this point, so errno is set by hand.
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  const QByteArray target = encodeFileName(to);
  // O_EXCL makes the open fail when the target exists, so the unlink further down can only hit a
  // file this call created.
  const int copy = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777);
  if (copy < 0) {
    closeKeepingError(source);
    return false;
  }
  bool copied = copyContent(source, copy);
  closeKeepingError(source);
  // close can report a write error that was held back until now, so its result counts as part of
  // the copy.
  if (::close(copy) != 0)
    copied = false;
  if (!copied) {
    // unlink may change errno, and the caller needs the reason the copy failed.
    const int error = errno;
    ::unlink(target.constData());
    errno = error;
  }
  return copied;
}

bool removeFile(const QString& name) {
  return ::unlink(encodeFileName(name).constData()) == 0;
}

bool createFile(const QString& name) {
  const int descriptor = ::open(encodeFileName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  return descriptor >= 0 && ::close(descriptor) == 0;
}

}  // namespace Velk
