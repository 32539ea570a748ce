// The device side of the ReWire system: what a device library calls to serve its panel port.

#include "platform/rewire/PortTable.h"
#include "platform/rewire/ReWire.h"
#include "platform/rewire/SideOpening.h"

#include <memory>

using Velk::PortTable;
using Velk::ReWirePort;

namespace {

Velk::SideOpening deviceOpening(ReWirePort::Side::Device);

// Looks the handle up for the device side only. The callers keep the result in a local while they
// use the port, and turn an empty one into kRWInvalidArgument.
PortTable::Use devicePort(int32_t handle) {
  return PortTable::instance().use(handle, ReWirePort::Side::Device);
}

}  // namespace

extern "C" {

int32_t RWDOpenImp(void) {
  return deviceOpening.open();
}

int32_t RWDCloseImp(void) {
  return deviceOpening.close();
}

// Creates the port first and then enters it in the table, which supplies the handle. `*handle` is
// written only on success, so a caller must not read it after an error.
int32_t RWDComCreateImp(const char* deviceName, uint16_t pipeCount, const RWPipeInfo* pipes, int32_t* handle) {
  if (handle == nullptr)
    return kRWInvalidArgument;
  if (!deviceOpening.isOpen())
    return kRWNotOpen;
  std::unique_ptr<ReWirePort> port;
  const int32_t created = ReWirePort::create(deviceName, pipeCount, pipes, port);
  if (created != kRWOK)
    return created;
  const int32_t added = PortTable::instance().add(port);
  // Zero means that the table gave no handle. The port is still owned here, and it is closed
  // before the error goes back.
  if (added == 0) {
    port->close();
    return kRWSystemError;
  }
  *handle = added;
  return kRWOK;
}

int32_t RWDComCheckConnectionImp(int32_t handle) {
  const auto port = devicePort(handle);
  return port ? port->checkConnection() : kRWInvalidArgument;
}

int32_t RWDComDestroyImp(int32_t handle) {
  // The port leaves the table before it is closed, so new calls can no longer reach it through the
  // handle while it shuts down.
  const auto port = PortTable::instance().remove(handle, ReWirePort::Side::Device);
  if (!port)
    return kRWInvalidArgument;
  port->close();
  return kRWOK;
}

int32_t RWDComDoesMessageFitImp(int32_t handle, uint16_t pipe, int32_t size) {
  const auto port = devicePort(handle);
  return port ? port->fits(pipe, size) : kRWInvalidArgument;
}

int32_t RWDComSendImp(int32_t handle, uint16_t pipe, int32_t size, const void* data) {
  const auto port = devicePort(handle);
  return port ? port->send(pipe, size, data) : kRWInvalidArgument;
}

int32_t RWDComReadImp(int32_t handle, uint16_t pipe, uint16_t* size, void* buffer) {
  const auto port = devicePort(handle);
  return port ? port->read(pipe, size, buffer) : kRWInvalidArgument;
}

int32_t RWDComBytesAvailableImp(int32_t handle, uint16_t pipe, uint32_t* bytes) {
  const auto port = devicePort(handle);
  return port ? port->waitingBytes(pipe, bytes) : kRWInvalidArgument;
}

}  // extern "C"
