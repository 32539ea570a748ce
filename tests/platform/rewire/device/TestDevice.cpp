// A small device library for the tests: it exports the device entry points, creates a panel port
// with the engine's four pipes when opened, echoes every panel message from its idle call, and
// exports hooks through which a test sees what its host did. Its name is "VelkTest", or the value
// of VELK_TEST_DEVICE_NAME when set. Built a second time without one entry point, as a library
// that is not a complete device.

#include "tests/platform/rewire/support/PipeEcho.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

int32_t portHandle = 0;
std::unique_ptr<ReWireTest::PipeEcho> echo;
RWAudioInfo lastAudioInfo{};
int32_t launches = 0;
int32_t opens = 0;
bool closeOK = true;

const char* deviceName() {
  const char* name = std::getenv("VELK_TEST_DEVICE_NAME");
  return name != nullptr ? name : "VelkTest";
}

}  // namespace

extern "C" {

void RWDEFGetDeviceNameAndVersion(int32_t* version, char* name) {
  *version = 7;
  // Deliberately not cut to kRWNameSize: a test hands in an over-long name.
  std::snprintf(name, 64, "%s", deviceName());
}

void RWDEFGetDeviceInfo(RWDeviceInfo* info) {
  std::snprintf(info->name, sizeof info->name, "%s", deviceName());
  info->channelCount = 2;
  info->version = 7;
}

int32_t RWDEFOpenDevice(const RWOpenInfo* info) {
  const int32_t opened = RWDOpenImp();
  if (opened != kRWOK)
    return opened;
  const int32_t created = RWDComCreateImp(deviceName(), 4, ReWireTest::kEnginePipes, &portHandle);
  if (created != kRWOK) {
    RWDCloseImp();
    return created;
  }
  echo = std::make_unique<ReWireTest::PipeEcho>(ReWireTest::kDeviceCalls, portHandle, 4);
  lastAudioInfo = info->audioInfo;
  ++opens;
  return kRWOK;
}

bool RWDEFIsCloseOK(void) {
  return closeOK;
}

void RWDEFCloseDevice(void) {
  echo.reset();
  RWDComDestroyImp(portHandle);
  portHandle = 0;
  RWDCloseImp();
}

void RWDEFDriveAudio(const RWDriveInput*, RWDriveOutput*) {}

void RWDEFIdle(void) {
  if (echo)
    echo->pump();
}

void RWDEFSetAudioInfo(const RWAudioInfo* info) {
  lastAudioInfo = *info;
}

int32_t RWDEFLaunchPanelApp(void) {
  ++launches;
  return kRWOK;
}

bool RWDEFIsPanelAppLaunched(void) {
  return launches > 0;
}

int32_t RWDEFQuitPanelApp(void) {
  return kRWOK;
}

void RWDEFGetEventInfo(RWEventInfo*) {}
void RWDEFGetEventBusInfo(uint16_t, RWEventBusInfo*) {}
void RWDEFGetEventChannelInfo(const RWEventTarget*, RWEventChannelInfo*) {}
void RWDEFGetEventControllerInfo(const RWEventTarget*, uint16_t, RWEventControllerInfo*) {}
#ifndef VELK_TEST_DEVICE_INCOMPLETE
void RWDEFGetEventNoteInfo(const RWEventTarget*, uint16_t, RWEventNoteInfo*) {}
#endif

// Test hooks.
void velkTestDeviceState(RWAudioInfo* audioInfo, int32_t* openCount, int32_t* launchCount) {
  *audioInfo = lastAudioInfo;
  *openCount = opens;
  *launchCount = launches;
}

void velkTestDeviceSetCloseOK(bool ok) {
  closeOK = ok;
}

}  // extern "C"
