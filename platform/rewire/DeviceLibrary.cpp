/*
 * Loads a ReWire device's shared library and calls it through a table of function pointers. load
 * fills the table completely before it creates a DeviceLibrary, so an existing object has every
 * entry point that resolveAll looks up. The object owns the library handle from then on and gives
 * it up in its destructor.
 */
#include "platform/rewire/DeviceLibrary.h"

#include "platform/rewire/ReWire.h"
#include "platform/rewire/ReWirePaths.h"

#include <cstring>

#include <dlfcn.h>

namespace Velk {

namespace {

// Proc is deduced from the table field passed in, so the untyped address from dlsym takes that
// field's function type.
template <typename Proc>
bool resolve(void* handle, const char* symbol, Proc& proc) {
  proc = reinterpret_cast<Proc>(dlsym(handle, symbol));
  return proc != nullptr;
}

// Stops at the first missing symbol and leaves the later fields unset, so the table may be used
// only when this returns true.
bool resolveAll(void* handle, DeviceEntryPoints& entries) {
  return resolve(handle, "RWDEFGetDeviceNameAndVersion", entries.getDeviceNameAndVersion) &&
         resolve(handle, "RWDEFGetDeviceInfo", entries.getDeviceInfo) &&
         resolve(handle, "RWDEFOpenDevice", entries.openDevice) &&
         resolve(handle, "RWDEFIsCloseOK", entries.isCloseOK) &&
         resolve(handle, "RWDEFCloseDevice", entries.closeDevice) &&
         resolve(handle, "RWDEFDriveAudio", entries.driveAudio) && resolve(handle, "RWDEFIdle", entries.idle) &&
         resolve(handle, "RWDEFSetAudioInfo", entries.setAudioInfo) &&
         resolve(handle, "RWDEFLaunchPanelApp", entries.launchPanelApp) &&
         resolve(handle, "RWDEFIsPanelAppLaunched", entries.isPanelAppLaunched) &&
         resolve(handle, "RWDEFQuitPanelApp", entries.quitPanelApp) &&
         resolve(handle, "RWDEFGetEventInfo", entries.getEventInfo) &&
         resolve(handle, "RWDEFGetEventBusInfo", entries.getEventBusInfo) &&
         resolve(handle, "RWDEFGetEventChannelInfo", entries.getEventChannelInfo) &&
         resolve(handle, "RWDEFGetEventControllerInfo", entries.getEventControllerInfo) &&
         resolve(handle, "RWDEFGetEventNoteInfo", entries.getEventNoteInfo);
}

}  // namespace

// With resident set, RTLD_NODELETE keeps the library mapped even after dlclose. On an error,
// library keeps what it held before.
std::int32_t DeviceLibrary::load(const std::string& path, std::unique_ptr<DeviceLibrary>& library, bool resident) {
  // dlopen would look up a name without a slash in the system's library directories and a relative
  // path from the working directory; only an absolute path names one definite file.
  if (path.empty() || path[0] != '/')
    return kRWInvalidArgument;
  // RTLD_LOCAL: the library's symbols stay its own, so two devices never bind to each other.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | (resident ? RTLD_NODELETE : 0));
  if (handle == nullptr)
    return kRWLibraryError;
  DeviceEntryPoints entries;
  if (!resolveAll(handle, entries)) {
    // No object owns the handle yet, so it is released here.
    dlclose(handle);
    return kRWLibraryError;
  }
  library.reset(new DeviceLibrary(handle, entries));
  return kRWOK;
}

DeviceLibrary::DeviceLibrary(void* handle, const DeviceEntryPoints& entryPoints)
    : _handle(handle), _entryPoints(entryPoints) {}

DeviceLibrary::~DeviceLibrary() {
  // Unless the library was loaded as resident or is held open elsewhere, this may unmap it, so
  // pointers taken from the table must not be called afterwards.
  dlclose(_handle);
}

std::int32_t DeviceLibrary::queryName(std::string& name, std::int32_t& version) const {
  // Far more room than a name needs, for a device that writes past kRWNameSize.
  char text[256] = {};
  std::int32_t reported = 0;
  _entryPoints.getDeviceNameAndVersion(&reported, text);
  // Ends the string inside the array even if the device filled all 256 bytes.
  text[sizeof text - 1] = '\0';
  if (!isValidDeviceName(text))
    return kRWLibraryError;
  // Both results are written only once the name has passed, so a failed query leaves the caller's
  // values alone.
  name = text;
  version = reported;
  return kRWOK;
}

}  // namespace Velk
