#include "platform/ipc/NamedLock.h"

#include "platform/ipc/CreatorRegistry.h"
#include "platform/ipc/FileLock.h"
#include "platform/ipc/NamedLockBlock.h"
#include "platform/ipc/PosixName.h"
#include "platform/ipc/SharedMemoryMapping.h"
#include "platform/ipc/SystemError.h"

#include <QDebug>

#include <cerrno>
#include <chrono>

namespace Velk {

namespace {

const char kCreateSignature[] =
    "class Velk::NamedLock *__cdecl Velk::NamedLock::create(const class QString &,class QObject *)";
const char kAttachSignature[] =
    "class Velk::NamedLock *__cdecl Velk::NamedLock::attach(const class QString &,class QObject *)";
const char kLockSignature[] = "bool __thiscall Velk::NamedLock::lock(int)";
const char kUnlockSignature[] = "void __thiscall Velk::NamedLock::unlock(void)";

bool isReady(const SharedMemoryMapping& block) {
  return static_cast<const NamedLockBlock*>(block.data())->ready.load(std::memory_order_acquire) == kNamedLockReady;
}

}  // namespace

NamedLock::NamedLock(const QString& name, std::unique_ptr<SharedMemoryMapping> block, QObject* parent)
    : QObject(parent),
      _name(name),
      _mapping(std::move(block)),
      _lock(std::make_unique<FileLock>(_mapping->descriptor())) {}

NamedLock::~NamedLock() = default;

NamedLock* NamedLock::create(const QString& name, QObject* parent) {
  // Held across making and marking ready, so that a second create of the name in this process
  // (which only opens) never sees the object before it is ready.
  auto guard = CreatorRegistry::guard();
  auto block = SharedMemoryMapping::createPosix(name, posixIpcName(kLockKind, name), sizeof(NamedLockBlock));
  if (block) {
    if (block->isFreshlyCreated()) {
      static_cast<NamedLockBlock*>(block->data())->ready.store(kNamedLockReady, std::memory_order_release);
    } else if (!isReady(*block)) {
      block.reset();
      errno = EAGAIN;
    }
  }
  if (!block) {
    qWarning() << kCreateSignature << "Cannot create mutex" << formatLastSystemError();
    return nullptr;
  }
  return new NamedLock(name, std::move(block), parent);
}

NamedLock* NamedLock::attach(const QString& name, QObject* parent) {
  auto block = SharedMemoryMapping::attachPosix(name, posixIpcName(kLockKind, name), sizeof(NamedLockBlock),
                                                SharedMemoryMapping::Origin::Attached);
  if (block && !isReady(*block)) {
    // The creator has not finished making it: as good as not there yet.
    block.reset();
    errno = EAGAIN;
  }
  if (!block) {
    qWarning() << kAttachSignature << "Cannot attach mutex" << formatLastSystemError();
    return nullptr;
  }
  return new NamedLock(name, std::move(block), parent);
}

bool NamedLock::lock(int timeoutMs) {
  // A holder that ended without unlocking took the kernel's lock with it, so there is nothing to
  // repair: what the lock guards is a few words that every user range-checks.
  if (_lock->lockFor(std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs)))
    return true;
  if (errno != ETIMEDOUT)
    qWarning() << kLockSignature << "Cannot lock mutex" << formatLastSystemError();
  return false;
}

void NamedLock::unlock() {
  if (!_lock->unlock())
    qWarning() << kUnlockSignature << "Cannot release mutex" << formatSystemError(EPERM);
}

}  // namespace Velk
