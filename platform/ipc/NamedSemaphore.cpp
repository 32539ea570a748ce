#include "platform/ipc/NamedSemaphore.h"

#include "platform/ipc/CreatorRegistry.h"
#include "platform/ipc/PosixName.h"
#include "platform/ipc/SystemError.h"

#include <QDebug>

#include <cerrno>
#include <ctime>

#include <fcntl.h>

namespace Velk {

namespace {

const char kSemaphoreCreateSignature[] =
    "class Velk::NamedSemaphore *__cdecl Velk::NamedSemaphore::create(const class QString &,class QObject *)";
const char kSemaphoreAttachSignature[] =
    "class Velk::NamedSemaphore *__cdecl Velk::NamedSemaphore::attach(const class QString &,class QObject *)";
const char kSemaphoreLockSignature[] = "bool __thiscall Velk::NamedSemaphore::lock(int)";
const char kWakeSignature[] = "void __thiscall Velk::NamedSemaphore::wake(void)";

timespec monotonicDeadline(int timeoutMs) {
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += timeoutMs / 1000;
  deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return deadline;
}

}  // namespace

NamedSemaphore::NamedSemaphore(const QString& name, const QByteArray& posixName, sem_t* handle, bool creator,
                               QObject* parent)
    : QObject(parent), _name(name), _posixName(posixName), _handle(handle), _creator(creator) {}

NamedSemaphore::~NamedSemaphore() {
  sem_close(_handle);
  if (_creator) {
    auto guard = CreatorRegistry::guard();
    if (CreatorRegistry::removeCreator(_posixName))
      sem_unlink(_posixName.constData());
  }
}

NamedSemaphore* NamedSemaphore::create(const QString& name, QObject* parent) {
  const QByteArray posixName = posixIpcName(kSemaphoreKind, name);
  auto guard = CreatorRegistry::guard();
  sem_t* handle = SEM_FAILED;
  if (CreatorRegistry::isCreated(posixName)) {
    handle = sem_open(posixName.constData(), 0);
  } else {
    // A semaphore of this name now is left from an earlier run: start from a fresh one.
    sem_unlink(posixName.constData());
    handle = sem_open(posixName.constData(), O_CREAT | O_EXCL, 0600, 0u);
  }
  if (handle == SEM_FAILED) {
    qWarning() << kSemaphoreCreateSignature << "Couldn't create semaphore:" << formatLastSystemError();
    return nullptr;
  }
  CreatorRegistry::addCreator(posixName);
  return new NamedSemaphore(name, posixName, handle, true, parent);
}

NamedSemaphore* NamedSemaphore::attach(const QString& name, QObject* parent) {
  const QByteArray posixName = posixIpcName(kSemaphoreKind, name);
  sem_t* handle = sem_open(posixName.constData(), 0);
  if (handle == SEM_FAILED) {
    qWarning() << kSemaphoreAttachSignature << "Couldn't open semaphore:" << formatLastSystemError();
    return nullptr;
  }
  return new NamedSemaphore(name, posixName, handle, false, parent);
}

bool NamedSemaphore::lock(int timeoutMs) {
  // Signals interrupt the wait (EINTR); the wait goes on towards the same deadline. A POSIX
  // semaphore has no owner, so a wait never ends "abandoned".
  if (timeoutMs < 0) {
    int rc;
    do {
      rc = sem_wait(_handle);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
  }
  if (lockUntil(monotonicDeadline(timeoutMs)))
    return true;
  if (errno == ETIMEDOUT)
    qWarning() << kSemaphoreLockSignature << "Timeout while waiting for semaphore";
  return false;
}

bool NamedSemaphore::lockUntil(const timespec& deadline) {
  int rc;
  do {
    rc = sem_clockwait(_handle, CLOCK_MONOTONIC, &deadline);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

void NamedSemaphore::wake() {
  // The maximum is checked before posting. Two processes waking at the same moment may both pass
  // the check, so the count can exceed the maximum by the number of concurrent wakers; the
  // callers wake once per block and only need "not without bound".
  int value = 0;
  if (sem_getvalue(_handle, &value) == 0 && value >= kMaximumCount)
    errno = EOVERFLOW;
  else if (sem_post(_handle) == 0)
    return;
  qWarning() << kWakeSignature << "Couldn't signal semaphore:" << formatLastSystemError();
}

}  // namespace Velk
