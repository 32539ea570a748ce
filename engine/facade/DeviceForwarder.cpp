/*
 * Resolves the stored Device link, and from it a deck's signal path, anew on each call, caching
 * neither result.
 */
#include "engine/facade/DeviceForwarder.h"

#include <QtGlobal>

#include "engine/audio/Device.h"
#include "engine/signalpath/SignalPathInterface.h"

void DeviceForwarder::bind(Device* device) {
  _device = device;
}

Device* DeviceForwarder::lockDevice() const {
  return _device.get();
}

SignalPathInterface* DeviceForwarder::lockSignalPath(int index) const {
  Device* device = lockDevice();
  if (!device)
    return nullptr;
  const auto& paths = device->signalPaths();
  // Reached only with a Device linked, so a wrong index goes unnoticed until then.
  if (index < 0 || index >= static_cast<int>(paths.size()))
    qFatal("DeviceForwarder: deck %d is not among the Device's %d signal paths", index, static_cast<int>(paths.size()));
  return paths[static_cast<size_t>(index)].get();
}
