#pragma once
// The engine library, loaded by the main program and seen through its ReWire device entry points.

#include <QLibrary>
#include <QString>

#include "platform/rewire/ReWireRecords.h"

/// The engine library (libVelkEngine.so) loaded with QLibrary, with its sixteen ReWire device entry
/// points resolved by name, and one thin wrapper per entry point the host calls. The library stays
/// mapped after unload: its static state (Qt meta-type registrations, the message handler it may
/// have installed) can outlive its device, and unmapping buys nothing at the end of a process.
///
/// Threads: main thread only, apart from what the engine's own entry points allow.
class ReWireDevice {
public:
  explicit ReWireDevice(const QString& libraryPath);
  /// Unloads the library.
  ~ReWireDevice();
  ReWireDevice(const ReWireDevice&) = delete;
  ReWireDevice& operator=(const ReWireDevice&) = delete;

  /// Loads the library and resolves the entry points; false (with a warning) when it does not load,
  /// false (silently) when an entry point is missing.
  bool open();
  /// Whether the library is loaded.
  bool isLoaded() const { return _library.isLoaded(); }
  /// Resolves another entry point of the loaded library by name; null when missing.
  QFunctionPointer resolve(const char* name);

  // ---- One wrapper per device entry point ----
  /// Fills the device's description.
  void getDeviceInfo(RWDeviceInfo* info) { _getDeviceInfo(info); }
  /// Opens the device; 1 on success.
  int32_t openDevice(const RWOpenInfo* info) { return _openDevice(info); }
  /// Whether the device may close now.
  bool isCloseOK() { return _isCloseOK(); }
  /// Closes the device.
  void closeDevice() { _closeDevice(); }
  /// One block through the ReWire drive records.
  void driveAudio(const RWDriveInput* input, RWDriveOutput* output) { _driveAudio(input, output); }
  /// The device's idle call, when the library has one.
  void idle() {
    if (_idle)
      _idle();
  }
  /// Tells the device the host's audio format.
  void setAudioInfo(const RWAudioInfo* info) { _setAudioInfo(info); }
  /// Asks the device to launch its panel; the device's result.
  int32_t launchPanelApp() { return _launchPanelApp(); }
  /// Whether the device's panel runs.
  bool isPanelAppLaunched() { return _isPanelAppLaunched(); }
  /// Asks the device to quit its panel; the device's result.
  int32_t quitPanelApp() { return _quitPanelApp(); }

private:
  QLibrary _library;
  RWDEFGetDeviceNameAndVersionProc _getDeviceNameAndVersion = nullptr;
  RWDEFGetDeviceInfoProc _getDeviceInfo = nullptr;
  RWDEFOpenDeviceProc _openDevice = nullptr;
  RWDEFIsCloseOKProc _isCloseOK = nullptr;
  RWDEFCloseDeviceProc _closeDevice = nullptr;
  RWDEFDriveAudioProc _driveAudio = nullptr;
  RWDEFIdleProc _idle = nullptr;
  RWDEFSetAudioInfoProc _setAudioInfo = nullptr;
  RWDEFLaunchPanelAppProc _launchPanelApp = nullptr;
  RWDEFIsPanelAppLaunchedProc _isPanelAppLaunched = nullptr;
  RWDEFQuitPanelAppProc _quitPanelApp = nullptr;
  RWDEFGetEventInfoProc _getEventInfo = nullptr;
  RWDEFGetEventBusInfoProc _getEventBusInfo = nullptr;
  RWDEFGetEventChannelInfoProc _getEventChannelInfo = nullptr;
  RWDEFGetEventControllerInfoProc _getEventControllerInfo = nullptr;
  RWDEFGetEventNoteInfoProc _getEventNoteInfo = nullptr;
};
