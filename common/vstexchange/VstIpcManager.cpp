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

}  // namespace

VstIpcManager::VstIpcManager(const QString& uuid, QObject* parent)
    : QObject(parent), _uuid(uuid), _baseName(VstExchange::baseName(uuid)) {}

VstIpcManager::~VstIpcManager() {
  // The rings point into the mapping: let them go first.
  delete _hostRing;
  delete _pluginRing;
}

VstIpcManager* VstIpcManager::attach(const QString& uuid, QObject* parent) {
  using namespace VstExchange;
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

const VstExchange::HostSlot* VstIpcManager::hostSlotForReading() {
  return static_cast<const VstExchange::HostSlot*>(_hostRing->acquireRead());
}

void VstIpcManager::releaseHostSlot() {
  _hostRing->publish();
}

VstExchange::PluginSlot* VstIpcManager::pluginSlotForWriting() {
  return static_cast<VstExchange::PluginSlot*>(_pluginRing->acquireWrite());
}

void VstIpcManager::publishPluginSlot() {
  _pluginRing->publish();
}

}  // namespace Velk
