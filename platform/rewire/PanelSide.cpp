// The panel side of the ReWire system: device registration, the mixer query, asking the mixer to
// load a device, and the panel's end of a device's port.

#include "platform/rewire/DeviceLibrary.h"
#include "platform/rewire/DeviceRegistry.h"
#include "platform/rewire/LoadRequests.h"
#include "platform/rewire/MixerLock.h"
#include "platform/rewire/PortTable.h"
#include "platform/rewire/ReWire.h"
#include "platform/rewire/ReWirePaths.h"
#include "platform/rewire/SideOpening.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

using Velk::DeviceRegistry;
using Velk::PortTable;
using Velk::ReWirePort;

namespace {

// How long a panel waits for the mixer to answer a load request; opening a device can take a while
// (the engine starts its thread), but a mixer that takes longer is not coming back.
constexpr auto kLoadTimeout = std::chrono::seconds(10);
constexpr auto kLoadPoll = std::chrono::milliseconds(10);

Velk::SideOpening panelOpening(ReWirePort::Side::Panel);

PortTable::Use panelPort(int32_t handle) {
  return PortTable::instance().use(handle, ReWirePort::Side::Panel);
}

bool isMixerRunning() {
  bool held = false;
  return Velk::MixerLock::isHeld(held) == kRWOK && held;
}

// Asks the running mixer to load `name` and waits for its answer.
int32_t requestLoad(const std::string& name) {
  const int32_t posted = Velk::LoadRequests::post(name);
  if (posted != kRWOK)
    return posted;
  const auto deadline = std::chrono::steady_clock::now() + kLoadTimeout;
  for (;;) {
    std::this_thread::sleep_for(kLoadPoll);
    int32_t result = kRWSystemError;
    if (Velk::LoadRequests::takeAnswer(name, result))
      return result;
    if (!isMixerRunning()) {
      Velk::LoadRequests::withdraw(name);
      return kRWNoMixer;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      Velk::LoadRequests::withdraw(name);
      return kRWTimeout;
    }
  }
}

}  // namespace

extern "C" {

int32_t RWPOpen(void) {
  return panelOpening.open();
}

int32_t RWPClose(void) {
  return panelOpening.close();
}

int32_t RWPRegisterDevice(const char* libraryPath) {
  if (!panelOpening.isOpen())
    return kRWNotOpen;
  if (!DeviceRegistry::isStorablePath(libraryPath))
    return kRWInvalidArgument;
  DeviceRegistry::Entry entry;
  entry.path = libraryPath;
  {
    // Resident: the program that registers a device opens it right after. Unloading it in between
    // would run the set-up of the library and its dependencies twice, and some dependencies never
    // free what their set-up allocated (the OpenMP runtime, pixman), which is then lost.
    std::unique_ptr<Velk::DeviceLibrary> library;
    const int32_t loaded = Velk::DeviceLibrary::load(entry.path, library, true);
    if (loaded != kRWOK)
      return loaded;
    const int32_t named = library->queryName(entry.name, entry.version);
    if (named != kRWOK)
      return named;
  }
  return DeviceRegistry::add(entry);
}

int32_t RWPUnregisterDevice(const char* libraryPath) {
  if (!panelOpening.isOpen())
    return kRWNotOpen;
  if (!DeviceRegistry::isStorablePath(libraryPath))
    return kRWInvalidArgument;
  return DeviceRegistry::removePath(libraryPath);
}

int32_t RWIsReWireMixerAppRunning(int32_t* running) {
  if (running == nullptr)
    return kRWInvalidArgument;
  if (!panelOpening.isOpen())
    return kRWNotOpen;
  bool held = false;
  const int32_t result = Velk::MixerLock::isHeld(held);
  *running = held ? 1 : 0;
  return result;
}

int32_t RWPLoadDevice(const char* deviceName) {
  if (!panelOpening.isOpen())
    return kRWNotOpen;
  if (!Velk::isValidDeviceName(deviceName))
    return kRWInvalidArgument;
  DeviceRegistry::Entry entry;
  const int32_t found = DeviceRegistry::find(deviceName, entry);
  if (found != kRWOK)
    return found;
  if (ReWirePort::isServed(deviceName))
    return kRWOK;
  if (!isMixerRunning())
    return kRWNoMixer;
  return requestLoad(deviceName);
}

int32_t RWPComConnect(const char* deviceName, int32_t* handle) {
  if (handle == nullptr)
    return kRWInvalidArgument;
  if (!panelOpening.isOpen())
    return kRWNotOpen;
  std::unique_ptr<ReWirePort> port;
  const int32_t connected = ReWirePort::connect(deviceName, port);
  if (connected != kRWOK)
    return connected;
  const int32_t added = PortTable::instance().add(port);
  if (added == 0) {
    port->close();
    return kRWSystemError;
  }
  *handle = added;
  return kRWOK;
}

int32_t RWPComCheckConnection(int32_t handle) {
  const auto port = panelPort(handle);
  return port ? port->checkConnection() : kRWInvalidArgument;
}

int32_t RWPComDisconnect(int32_t handle) {
  const auto port = PortTable::instance().remove(handle, ReWirePort::Side::Panel);
  if (!port)
    return kRWInvalidArgument;
  port->close();
  return kRWOK;
}

int32_t RWPComDoesMessageFitImp(int32_t handle, uint16_t pipe, int32_t size) {
  const auto port = panelPort(handle);
  return port ? port->fits(pipe, size) : kRWInvalidArgument;
}

int32_t RWPComSendImp(int32_t handle, uint16_t pipe, int32_t size, const void* data) {
  const auto port = panelPort(handle);
  return port ? port->send(pipe, size, data) : kRWInvalidArgument;
}

int32_t RWPComReadImp(int32_t handle, uint16_t pipe, uint16_t* size, void* buffer) {
  const auto port = panelPort(handle);
  return port ? port->read(pipe, size, buffer) : kRWInvalidArgument;
}

}  // extern "C"
