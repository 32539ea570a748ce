/*
 * Builds one exchange from two semaphores, one shared block and two slot rings, then hands out
 * typed slots from those rings. Both factories work in the same order, semaphores, then mapping,
 * then rings, because the rings need the mapped address. The first failed step logs a warning and
 * returns null. Afterwards a writer takes a slot, fills it and calls the matching release method
 * to publish it, while a reader just takes a slot and has no release call. The slot methods use
 * the rings unchecked, relying on a factory having set both.
 */
#include "common/vstexchange/VstIpcManager.h"

#include "platform/ipc/NamedSemaphore.h"
#include "platform/ipc/SharedMemoryHandler.h"
#include "platform/ipc/SharedMemoryMapping.h"
#include "platform/ipc/SystemError.h"

#include <QDebug>

#include <cerrno>

namespace Velk {

namespace {

const char kAttachSignature[] =
    "class Velk::VstIpcManager *__cdecl Velk::VstIpcManager::attach(const class QString &,class QObject *)";
const char kCreateSignature[] =
    "class Velk::VstIpcManager *__cdecl Velk::VstIpcManager::create(const class QString &,class QObject *)";

}  // namespace

// Works out the names and opens nothing; the factories fill in the rest, so the slot methods must
// not be called on a manager straight from here.
VstIpcManager::VstIpcManager(const QString& uuid, QObject* parent)
    : QObject(parent), _uuid(uuid), _baseName(VstExchange::baseName(uuid)) {}

VstIpcManager::~VstIpcManager() {
  // The rings point into the mapping: let them go first.
  delete _hostRing;
  delete _pluginRing;
}

VstIpcManager* VstIpcManager::attach(const QString& uuid, QObject* parent) {
  using namespace VstExchange;
  // Without a parent the unique_ptr is the sole owner during the build, so each early return below
  // destroys the half-built manager.
  std::unique_ptr<VstIpcManager> manager(new VstIpcManager(uuid, nullptr));

  manager->_hostSemaphore = NamedSemaphore::attach(hostSemaphoreName(uuid), manager.get());
  if (!manager->_hostSemaphore) {
    qWarning() << "VST:" << kAttachSignature << "Cannot attach host semaphore";
    return nullptr;
  }
  manager->_pluginSemaphore = NamedSemaphore::attach(pluginSemaphoreName(uuid), manager.get());
  if (!manager->_pluginSemaphore) {
    qWarning() << "VST:" << kAttachSignature << "Cannot attach plugin semaphore";
    return nullptr;
  }
  manager->_mapping = SharedMemoryMapping::attach(manager->_baseName, kBlockSize);
  if (!manager->_mapping) {
    // A block smaller than the exchange needs is refused before mapping (EINVAL).
    const QString error = formatLastSystemError();
    if (errno == EINVAL)
      qWarning() << "VST:" << kAttachSignature << "Cannot map view of file:" << error;
    else
      qWarning() << "VST:" << kAttachSignature << "Cannot open file mapping object:" << error;
    return nullptr;
  }
  // Both rings share the one mapping. The host ring takes bytes 0 to 25083, which is three slots
  // of 8356 bytes and 16 more; the plug-in ring runs from byte 25084 to the block's end at 53300.
  // create has to use the same slot counts, sizes and offset.
  auto* view = static_cast<unsigned char*>(manager->_mapping->data());
  manager->_hostRing = SharedMemoryHandler::attach(kWriterSlots, kHostSlotSize, view, hostLockName(uuid));
  manager->_pluginRing =
      SharedMemoryHandler::attach(kWriterSlots, kPluginSlotSize, view + kPluginRingOffset, pluginLockName(uuid));
  if (!manager->_hostRing || !manager->_pluginRing) {
    qWarning() << "VST:" << kAttachSignature << "Cannot attach lock for:" << formatLastSystemError();
    return nullptr;
  }
  manager->setParent(parent);
  return manager.release();
}

VstIpcManager* VstIpcManager::create(const QString& uuid, QObject* parent) {
  using namespace VstExchange;
  std::unique_ptr<VstIpcManager> manager(new VstIpcManager(uuid, nullptr));

  manager->_hostSemaphore = NamedSemaphore::create(hostSemaphoreName(uuid), manager.get());
  if (!manager->_hostSemaphore) {
    qWarning() << "VST:" << kCreateSignature << "Cannot create host semaphore";
    return nullptr;
  }
  manager->_pluginSemaphore = NamedSemaphore::create(pluginSemaphoreName(uuid), manager.get());
  if (!manager->_pluginSemaphore) {
    qWarning() << "VST:" << kCreateSignature << "Cannot create plugin semaphore";
    return nullptr;
  }
  // Zero-filled by the system: every slot, index and count starts at 0.
  manager->_mapping = SharedMemoryMapping::create(manager->_baseName, kBlockSize);
  if (!manager->_mapping) {
    qWarning() << "VST:" << kCreateSignature << "Cannot create file mapping object:" << formatLastSystemError();
    return nullptr;
  }
  auto* view = static_cast<unsigned char*>(manager->_mapping->data());
  manager->_hostRing = SharedMemoryHandler::create(kWriterSlots, kHostSlotSize, view, hostLockName(uuid));
  manager->_pluginRing =
      SharedMemoryHandler::create(kWriterSlots, kPluginSlotSize, view + kPluginRingOffset, pluginLockName(uuid));
  if (!manager->_hostRing || !manager->_pluginRing) {
    qWarning() << "VST:" << kCreateSignature << "Cannot create lock for:" << formatLastSystemError();
    return nullptr;
  }
  // The parent is set only once everything exists. With a null parent the caller owns the result
  // and must delete it.
  manager->setParent(parent);
  return manager.release();
}

const VstExchange::HostSlot* VstIpcManager::hostSlotForReading() {
  return static_cast<const VstExchange::HostSlot*>(_hostRing->acquireRead());
}

// The cast holds because both factories give this ring kHostSlotSize, the size of HostSlot, as its
// slot size.
VstExchange::HostSlot* VstIpcManager::hostSlotForWriting(int lockTimeoutMs) {
  return static_cast<VstExchange::HostSlot*>(_hostRing->acquireWrite(lockTimeoutMs));
}

void VstIpcManager::releaseHostSlot(int lockTimeoutMs) {
  _hostRing->publish(lockTimeoutMs);
}

const VstExchange::PluginSlot* VstIpcManager::pluginSlotForReading(int lockTimeoutMs) {
  return static_cast<const VstExchange::PluginSlot*>(_pluginRing->acquireRead(lockTimeoutMs));
}

VstExchange::PluginSlot* VstIpcManager::pluginSlotForWriting(int lockTimeoutMs) {
  return static_cast<VstExchange::PluginSlot*>(_pluginRing->acquireWrite(lockTimeoutMs));
}

void VstIpcManager::releasePluginSlot(int lockTimeoutMs) {
  _pluginRing->publish(lockTimeoutMs);
}

// Tells a lock time-out from the ring's other failures. It reflects the latest recorded failure,
// so ask right after the call that failed, before using the ring again.
bool VstIpcManager::hostRingTimedOut() const {
  return _hostRing->lastFailure() == SharedMemoryHandler::Failure::LockTimedOut;
}

bool VstIpcManager::pluginRingTimedOut() const {
  return _pluginRing->lastFailure() == SharedMemoryHandler::Failure::LockTimedOut;
}

}  // namespace Velk
