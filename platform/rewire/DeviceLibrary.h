#pragma once

#include "platform/rewire/ReWireRecords.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Velk {

// The sixteen entry points of a device library.
struct DeviceEntryPoints {
  RWDEFGetDeviceNameAndVersionProc getDeviceNameAndVersion = nullptr;
  RWDEFGetDeviceInfoProc getDeviceInfo = nullptr;
  RWDEFOpenDeviceProc openDevice = nullptr;
  RWDEFIsCloseOKProc isCloseOK = nullptr;
  RWDEFCloseDeviceProc closeDevice = nullptr;
  RWDEFDriveAudioProc driveAudio = nullptr;
  RWDEFIdleProc idle = nullptr;
  RWDEFSetAudioInfoProc setAudioInfo = nullptr;
  RWDEFLaunchPanelAppProc launchPanelApp = nullptr;
  RWDEFIsPanelAppLaunchedProc isPanelAppLaunched = nullptr;
  RWDEFQuitPanelAppProc quitPanelApp = nullptr;
  RWDEFGetEventInfoProc getEventInfo = nullptr;
  RWDEFGetEventBusInfoProc getEventBusInfo = nullptr;
  RWDEFGetEventChannelInfoProc getEventChannelInfo = nullptr;
  RWDEFGetEventControllerInfoProc getEventControllerInfo = nullptr;
  RWDEFGetEventNoteInfoProc getEventNoteInfo = nullptr;
};

// A device library (a shared object exporting the device entry points) loaded into this process
// with dlopen from an absolute path. Loading fails unless all sixteen entry points resolve, so a
// holder can call any of them. The object's end releases the library (dlclose); a resident library
// stays in the process all the same (RTLD_NODELETE).
class DeviceLibrary {
public:
  // kRWOK, kRWInvalidArgument (not an absolute path) or kRWLibraryError.
  static std::int32_t load(const std::string& path, std::unique_ptr<DeviceLibrary>& library, bool resident = false);

  ~DeviceLibrary();
  DeviceLibrary(const DeviceLibrary&) = delete;
  DeviceLibrary& operator=(const DeviceLibrary&) = delete;

  // The entry points, all non-null.
  const DeviceEntryPoints& entryPoints() const { return _entryPoints; }
  // The name and version the library reports; kRWLibraryError when the name is no valid device name.
  std::int32_t queryName(std::string& name, std::int32_t& version) const;

private:
  DeviceLibrary(void* handle, const DeviceEntryPoints& entryPoints);

  void* const _handle;
  const DeviceEntryPoints _entryPoints;
};

}  // namespace Velk
