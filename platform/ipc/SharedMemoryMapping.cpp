/*
 * Maps POSIX shared memory objects and ties an object's name to its creators in this process. The
 * public calls derive a POSIX name and go on to createPosix or attachPosix. Creation holds the
 * registry guard from its check to its registration, and the destructor takes the same guard to
 * unregister and unlink, so the two steps cannot interleave. attachPosix does not touch the
 * registry; createPosix registers what it gets back.
 */
#include "platform/ipc/SharedMemoryMapping.h"

#include "platform/ipc/CreatorRegistry.h"
#include "platform/ipc/PosixName.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Velk {

namespace {

// Closes a descriptor without letting close() overwrite the errno a caller is about to report.
void closeKeepingErrno(int fd) {
  const int saved = errno;
  ::close(fd);
  errno = saved;
}

void* mapShared(int fd, std::size_t size) {
  // Failure is reported as MAP_FAILED, which is not null, so it is turned into null for callers to
  // test.
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return data == MAP_FAILED ? nullptr : data;
}

}  // namespace

SharedMemoryMapping::SharedMemoryMapping(const QString& name, const QByteArray& posixName, int fd, void* data,
                                         std::size_t size, Origin origin)
    : _name(name), _posixName(posixName), _fd(fd), _data(data), _size(size), _origin(origin) {}

SharedMemoryMapping::~SharedMemoryMapping() {
  munmap(_data, _size);
  ::close(_fd);
  // An attached mapping was never registered, so it must not take a creator away. Unlinking
  // removes only the name; mappings still open keep their memory.
  if (_origin != Origin::Attached) {
    auto guard = CreatorRegistry::guard();
    if (CreatorRegistry::removeCreator(_posixName))
      shm_unlink(_posixName.constData());
  }
}

std::unique_ptr<SharedMemoryMapping> SharedMemoryMapping::create(const QString& name, std::size_t size) {
  return createPosix(name, posixIpcName(kMappingKind, name), size);
}

std::unique_ptr<SharedMemoryMapping> SharedMemoryMapping::attach(const QString& name, std::size_t size) {
  return attachPosix(name, posixIpcName(kMappingKind, name), size, Origin::Attached);
}

std::unique_ptr<SharedMemoryMapping> SharedMemoryMapping::createPosix(const QString& name, const QByteArray& posixName,
                                                                      std::size_t size) {
  if (size == 0) {
    errno = EINVAL;
    return nullptr;
  }
  auto guard = CreatorRegistry::guard();
  if (CreatorRegistry::isCreated(posixName)) {
    // The object keeps its first size: asking 8192 bytes of one made with 4096 fails with EINVAL.
    auto mapping = attachPosix(name, posixName, size, Origin::OpenedByCreator);
    if (mapping)
      CreatorRegistry::addCreator(posixName);
    return mapping;
  }

  // Whatever holds the name now is left from an earlier run (or an attacher that outlived its
  // creator): the creating side starts from a fresh, zero-filled object.
  shm_unlink(posixName.constData());
  // O_EXCL makes this fail if another process takes the name after the unlink, so a foreign object
  // never passes for a fresh one.
  const int fd = shm_open(posixName.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return nullptr;
  void* data = nullptr;
  // A new object has length zero and must be extended before its memory can be touched.
  if (ftruncate(fd, static_cast<off_t>(size)) == 0)
    data = mapShared(fd, size);
  if (!data) {
    // Both cleanup calls may overwrite errno.
    const int saved = errno;
    shm_unlink(posixName.constData());
    ::close(fd);
    errno = saved;
    return nullptr;
  }
  // Registered only after every step succeeded, so a failed creation leaves no creator behind.
  CreatorRegistry::addCreator(posixName);
  return std::unique_ptr<SharedMemoryMapping>(
      new SharedMemoryMapping(name, posixName, fd, data, size, Origin::FreshlyCreated));
}

std::unique_ptr<SharedMemoryMapping> SharedMemoryMapping::attachPosix(const QString& name, const QByteArray& posixName,
                                                                      std::size_t size, Origin origin) {
  if (size == 0) {
    errno = EINVAL;
    return nullptr;
  }
  const int fd = shm_open(posixName.constData(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0)
    return nullptr;
  // Mapping past the object's end would fault (SIGBUS) on the first touch.
  struct stat status;
  if (fstat(fd, &status) != 0) {
    closeKeepingErrno(fd);
    return nullptr;
  }
  if (status.st_size < 0 || static_cast<std::size_t>(status.st_size) < size) {
    ::close(fd);
    // Set after close, which could overwrite it.
    errno = EINVAL;
    return nullptr;
  }
  void* data = mapShared(fd, size);
  if (!data) {
    closeKeepingErrno(fd);
    return nullptr;
  }
  return std::unique_ptr<SharedMemoryMapping>(new SharedMemoryMapping(name, posixName, fd, data, size, origin));
}

}  // namespace Velk
