// The exported entry points of the engine library. Apart from the two information calls and the
// idle call, each forwards to the one device object, which the first device open creates and the
// last close destroys; while there is none, they do nothing (or answer as a closed device would).
//
// Threads: a host opens and closes from one thread at a time (guarded anyway by openLock); every
// other entry point, the audio ones included, reads the device pointer atomically and takes no
// lock. The host calls the device entry points only between a successful open and the last close,
// so the device outlives every call made through the pointer.

#include <QtGlobal>
#include <atomic>
#include <mutex>
#include <type_traits>

#include "engine/api/VelkEngineApi.h"
#include "engine/device/CReWireEngine.h"
#include "platform/rewire/ReWire.h"

// The exports have exactly the types hosts look them up as.
static_assert(std::is_same_v<decltype(&RWDEFGetDeviceNameAndVersion), RWDEFGetDeviceNameAndVersionProc>);
static_assert(std::is_same_v<decltype(&RWDEFGetDeviceInfo), RWDEFGetDeviceInfoProc>);
static_assert(std::is_same_v<decltype(&RWDEFOpenDevice), RWDEFOpenDeviceProc>);
static_assert(std::is_same_v<decltype(&RWDEFIsCloseOK), RWDEFIsCloseOKProc>);
static_assert(std::is_same_v<decltype(&RWDEFCloseDevice), RWDEFCloseDeviceProc>);
static_assert(std::is_same_v<decltype(&RWDEFDriveAudio), RWDEFDriveAudioProc>);
static_assert(std::is_same_v<decltype(&RWDEFIdle), RWDEFIdleProc>);
static_assert(std::is_same_v<decltype(&RWDEFSetAudioInfo), RWDEFSetAudioInfoProc>);
static_assert(std::is_same_v<decltype(&RWDEFLaunchPanelApp), RWDEFLaunchPanelAppProc>);
static_assert(std::is_same_v<decltype(&RWDEFIsPanelAppLaunched), RWDEFIsPanelAppLaunchedProc>);
static_assert(std::is_same_v<decltype(&RWDEFQuitPanelApp), RWDEFQuitPanelAppProc>);
static_assert(std::is_same_v<decltype(&RWDEFGetEventInfo), RWDEFGetEventInfoProc>);
static_assert(std::is_same_v<decltype(&RWDEFGetEventBusInfo), RWDEFGetEventBusInfoProc>);
static_assert(std::is_same_v<decltype(&RWDEFGetEventChannelInfo), RWDEFGetEventChannelInfoProc>);
static_assert(std::is_same_v<decltype(&RWDEFGetEventControllerInfo), RWDEFGetEventControllerInfoProc>);
static_assert(std::is_same_v<decltype(&RWDEFGetEventNoteInfo), RWDEFGetEventNoteInfoProc>);
static_assert(std::is_same_v<decltype(&VelkDriveAudio), VelkDriveAudioProc>);
static_assert(std::is_same_v<decltype(&setAudioDeviceManager), VelkSetAudioDeviceManagerProc>);
static_assert(std::is_same_v<decltype(&setDebugOutput), VelkSetDebugOutputProc>);

namespace {

std::mutex openLock;                                 // serialises opens and closes
int openCount = 0;                                   // under openLock
ilx::RefPtr<CReWireEngine> deviceReference;          // under openLock
std::atomic<CReWireEngine*> currentDevice{nullptr};  // read by every entry point

CReWireEngine* device() {
  return currentDevice.load(std::memory_order_acquire);
}

}  // namespace

extern "C" {

void RWDEFGetDeviceNameAndVersion(int32_t* version, char* name) {
  CReWireEngine::writeNameAndVersion(version, name);
}

void RWDEFGetDeviceInfo(RWDeviceInfo* info) {
  CReWireEngine::writeDeviceInfo(info);
}

int32_t RWDEFOpenDevice(const RWOpenInfo* info) {
  std::lock_guard<std::mutex> guard(openLock);
  if (openCount > 0) {
    ++openCount;
    return kRWOK;
  }
  ilx::RefPtr<CReWireEngine> created(new CReWireEngine);
  const int result = created->openDevice(info);
  if (result != kRWOK)
    return result;  // the device goes with `created`
  deviceReference = created;
  currentDevice.store(created.get(), std::memory_order_release);
  openCount = 1;
  return kRWOK;
}

bool RWDEFIsCloseOK(void) {
  CReWireEngine* open = device();
  return open ? open->isCloseOK() : true;
}

void RWDEFCloseDevice(void) {
  std::lock_guard<std::mutex> guard(openLock);
  if (openCount == 0) {
    qWarning("ReWire Device: close without an open device ignored");
    return;
  }
  if (--openCount > 0)
    return;
  deviceReference->closeDevice();
  currentDevice.store(nullptr, std::memory_order_release);
  deviceReference.reset();
}

void RWDEFDriveAudio(const RWDriveInput* input, RWDriveOutput* output) {
  if (CReWireEngine* open = device())
    open->driveAudio(input, output);
}

void RWDEFIdle(void) {}

void RWDEFSetAudioInfo(const RWAudioInfo* info) {
  if (CReWireEngine* open = device())
    open->setAudioInfo(info);
}

int32_t RWDEFLaunchPanelApp(void) {
  CReWireEngine* open = device();
  return open ? open->launchPanelApp() : kRWNotOpen;
}

bool RWDEFIsPanelAppLaunched(void) {
  CReWireEngine* open = device();
  return open ? open->isPanelAppLaunched() : false;
}

int32_t RWDEFQuitPanelApp(void) {
  CReWireEngine* open = device();
  return open ? open->quitPanelApp() : kRWOK;
}

void RWDEFGetEventInfo(RWEventInfo* info) {
  if (CReWireEngine* open = device())
    open->getEventInfo(info);
}

void RWDEFGetEventBusInfo(uint16_t bus, RWEventBusInfo* info) {
  if (CReWireEngine* open = device())
    open->getEventBusInfo(bus, info);
}

void RWDEFGetEventChannelInfo(const RWEventTarget* target, RWEventChannelInfo* info) {
  if (CReWireEngine* open = device())
    open->getEventChannelInfo(target, info);
}

void RWDEFGetEventControllerInfo(const RWEventTarget* target, uint16_t controller, RWEventControllerInfo* info) {
  if (CReWireEngine* open = device())
    open->getEventControllerInfo(target, controller, info);
}

void RWDEFGetEventNoteInfo(const RWEventTarget* target, uint16_t note, RWEventNoteInfo* info) {
  if (CReWireEngine* open = device())
    open->getEventNoteInfo(target, note, info);
}

void VelkDriveAudio(float* outputLeft1, float* outputRight1, float** deckOutputsLeft, float** deckOutputsRight,
                    float* outputLeft2, float* outputRight2, float* outputLeft3, float* outputRight3,
                    float** deckInputsLeft1, float** deckInputsRight1, float** deckInputsLeft2,
                    float** deckInputsRight2, float* inputLeft, float* inputRight, int frames, int* sequencerState,
                    double* tempo, double* barPhase, double* sequencerValue1, double* sequencerValue2,
                    unsigned char* sequencerFlag, bool hostPlaying, const RWEvent* hostEvents, int hostEventCount,
                    bool hostStopped) {
  if (CReWireEngine* open = device())
    open->driveAudioDirect(outputLeft1, outputRight1, deckOutputsLeft, deckOutputsRight, outputLeft2, outputRight2,
                           outputLeft3, outputRight3, deckInputsLeft1, deckInputsRight1, deckInputsLeft2,
                           deckInputsRight2, inputLeft, inputRight, frames, sequencerState, tempo, barPhase,
                           sequencerValue1, sequencerValue2, sequencerFlag, hostPlaying, hostEvents, hostEventCount,
                           hostStopped);
}

void setAudioDeviceManager(AudioDeviceManagerInterface* manager) {
  if (CReWireEngine* open = device())
    open->setAudioDeviceManager(manager);
}

void setDebugOutput(QtMessageHandler handler) {
  if (CReWireEngine* open = device())
    open->setDebugOutput(handler);
}

}  // extern "C"
