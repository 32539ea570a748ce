/*
 * Loads a ReWire device library at run time and binds its RWDEF functions to member pointers.
 * open() must succeed before those pointers are used, as it reports success only when every one
 * was found. The library is released with the object.
 */
#include "app/shell/ReWireDevice.h"

#include <QtGlobal>

namespace {

// Proc is deduced from the member passed in, so each address is cast to that member's own type; a
// missing symbol stores null.
template <typename Proc>
void resolveInto(QLibrary& library, const char* name, Proc& entry) {
  entry = reinterpret_cast<Proc>(library.resolve(name));
}

}  // namespace

ReWireDevice::ReWireDevice(const QString& libraryPath) : _library(libraryPath) {
  // Must be set before load() to take effect. The library's code then stays mapped after unload(),
  // so addresses into it do not become invalid.
  _library.setLoadHints(QLibrary::PreventUnloadHint);
}

ReWireDevice::~ReWireDevice() {
  if (_library.isLoaded())
    _library.unload();
}

bool ReWireDevice::open() {
  if (!_library.load()) {
    qWarning("bool __thiscall ReWireDevice::open(void) Loading library failed. Error: %s",
             qUtf8Printable(_library.errorString()));
    return false;
  }
  resolveInto(_library, "RWDEFGetDeviceNameAndVersion", _getDeviceNameAndVersion);
  resolveInto(_library, "RWDEFGetDeviceInfo", _getDeviceInfo);
  resolveInto(_library, "RWDEFOpenDevice", _openDevice);
  resolveInto(_library, "RWDEFIsCloseOK", _isCloseOK);
  resolveInto(_library, "RWDEFCloseDevice", _closeDevice);
  resolveInto(_library, "RWDEFDriveAudio", _driveAudio);
  resolveInto(_library, "RWDEFIdle", _idle);
  resolveInto(_library, "RWDEFSetAudioInfo", _setAudioInfo);
  resolveInto(_library, "RWDEFLaunchPanelApp", _launchPanelApp);
  resolveInto(_library, "RWDEFIsPanelAppLaunched", _isPanelAppLaunched);
  resolveInto(_library, "RWDEFQuitPanelApp", _quitPanelApp);
  resolveInto(_library, "RWDEFGetEventInfo", _getEventInfo);
  resolveInto(_library, "RWDEFGetEventBusInfo", _getEventBusInfo);
  resolveInto(_library, "RWDEFGetEventChannelInfo", _getEventChannelInfo);
  resolveInto(_library, "RWDEFGetEventControllerInfo", _getEventControllerInfo);
  resolveInto(_library, "RWDEFGetEventNoteInfo", _getEventNoteInfo);
  // One missing entry point fails the whole open, though the library itself stays loaded until the
  // destructor.
  return _getDeviceNameAndVersion && _getDeviceInfo && _openDevice && _isCloseOK && _closeDevice && _driveAudio &&
         _idle && _setAudioInfo && _launchPanelApp && _isPanelAppLaunched && _quitPanelApp && _getEventInfo &&
         _getEventBusInfo && _getEventChannelInfo && _getEventControllerInfo && _getEventNoteInfo;
}

// Gives null for an unknown name; QLibrary tries to load the library first if that has not
// happened yet.
QFunctionPointer ReWireDevice::resolve(const char* name) {
  return _library.resolve(name);
}
