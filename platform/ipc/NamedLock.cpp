#include "platform/ipc/NamedLock.h"

#include "platform/ipc/CreatorRegistry.h"
#include "platform/ipc/NamedLockBlock.h"
#include "platform/ipc/PosixName.h"
#include "platform/ipc/SharedMemoryMapping.h"
#include "platform/ipc/SystemError.h"

#include <QDebug>

#include <cerrno>

namespace Velk {

namespace {

const char kCreateSignature[] =
    "class Velk::NamedLock *__cdecl Velk::NamedLock::create(const class QString &,class QObject *)";
const char kAttachSignature[] =
    "class Velk::NamedLock *__cdecl Velk::NamedLock::attach(const class QString &,class QObject *)";
const char kLockSignature[] = "bool __thiscall Velk::NamedLock::lock(int)";
const char kUnlockSignature[] = "void __thiscall Velk::NamedLock::unlock(void)";

// Initialises the mutex of a freshly made (zero-filled, not yet shared) block. Returns an errno value.
int initialiseBlock(NamedLockBlock* block) {
  pthread_mutexattr_t attributes;
  int rc = pthread_mutexattr_init(&attributes);
  if (rc != 0)
    return rc;
  rc = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  if (rc == 0)
    rc = pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  if (rc == 0)
    rc = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  if (rc == 0)
    rc = pthread_mutex_init(&block->mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  if (rc == 0)
    block->ready.store(kNamedLockReady, std::memory_order_release);
  return rc;
}

bool isReady(const SharedMemoryMapping& block) {
  return static_cast<const NamedLockBlock*>(block.data())->ready.load(std::memory_order_acquire) == kNamedLockReady;
}

}  // namespace

NamedLock::NamedLock(const QString& name, std::unique_ptr<SharedMemoryMapping> block, QObject* parent)
    : QObject(parent), _name(name), _mapping(std::move(block)) {}

NamedLock::~NamedLock() = default;

NamedLockBlock* NamedLock::_block() const {
  return static_cast<NamedLockBlock*>(_mapping->data());
}

NamedLock* NamedLock::create(const QString& name, QObject* parent) {
  // Held across making and initialising, so that a second create of the name in this process
  // (which only opens) never sees the mutex before it is initialised.
  auto guard = CreatorRegistry::guard();
  auto block = SharedMemoryMapping::createPosix(name, posixIpcName(kLockKind, name), sizeof(NamedLockBlock));
  if (block) {
    if (block->isFreshlyCreated()) {
      const int rc = initialiseBlock(static_cast<NamedLockBlock*>(block->data()));
      if (rc != 0) {
        block.reset();
        errno = rc;
      }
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

bool NamedLock::lock(int /*timeoutMs*/) {
  pthread_mutex_t* mutex = &_block()->mutex;
  const int rc = pthread_mutex_lock(mutex);
  if (rc == 0)
    return true;
  if (rc == EOWNERDEAD) {
    // The previous owner ended while holding it; the mutex is ours now. Mark it consistent so
    // that it stays usable after our unlock. What it guards is a few words that every user
    // range-checks, so there is nothing to repair.
    pthread_mutex_consistent(mutex);
    return true;
  }
  qWarning() << kLockSignature << "Cannot lock mutex" << formatSystemError(rc);
  return false;
}

void NamedLock::unlock() {
  const int rc = pthread_mutex_unlock(&_block()->mutex);
  if (rc != 0)
    qWarning() << kUnlockSignature << "Cannot release mutex" << formatSystemError(rc);
}

}  // namespace Velk
