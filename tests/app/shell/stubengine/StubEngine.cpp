// The stand-in engine library; see StubEngine.h. Built twice: complete, and without VelkDriveAudio
// (STUB_WITHOUT_DRIVE) as a library that lacks a required entry point.

#include "StubEngine.h"

#include <cstdio>
#include <cstring>

#include "engine/api/VelkEngineApi.h"

namespace {

// Stands behind the entry points the host calls, counts calls or stores arguments in this one
// object, and answers with fixed values or with ones a test has put there. stubEngineState hands
// out its address, so tests read and set it directly. Counters and flags are atomics; openInfo and
// calls are plain memory, written before the counter that belongs to them is raised, so a reader
// should look at the counter first.
StubEngineState state;

#ifndef STUB_WITHOUT_DRIVE
void fillBuffer(float* buffer, int frames) {
  if (!buffer)
    return;
  // Read once, so a buffer holds one value throughout even if a test changes fill meanwhile.
  const float value = state.fill.load();
  for (int frame = 0; frame < frames; ++frame)
    buffer[frame] = value;
}
#endif

}  // namespace

extern "C" {

VELK_ENGINE_EXPORT StubEngineState* stubEngineState() {
  return &state;
}

void RWDEFGetDeviceNameAndVersion(int32_t* version, char* name) {
  *version = 1;
  std::snprintf(name, kRWNameSize, "StubEngine");
}

void RWDEFGetDeviceInfo(RWDeviceInfo* info) {
  std::snprintf(info->name, kRWNameSize, "StubEngine");
  info->channelCount = 6;
}

int32_t RWDEFOpenDevice(const RWOpenInfo* info) {
  // Copies the record, so the host's own need not outlive the call; a second open overwrites it.
  state.openInfo = *info;
  ++state.opens;
  return 1;
}

// The answer is closeAnswer, true until a test sets it to false; each question is counted either
// way.
bool RWDEFIsCloseOK(void) {
  ++state.closeChecks;
  return state.closeAnswer.load();
}

void RWDEFCloseDevice(void) {
  ++state.closes;
}

void RWDEFDriveAudio(const RWDriveInput*, RWDriveOutput*) {}

void RWDEFIdle(void) {
  ++state.idles;
}

void RWDEFSetAudioInfo(const RWAudioInfo* info) {
  state.lastRate = info->sampleRate;
  state.lastBlock = info->maxBlockFrames;
  ++state.audioInfos;
}

// Succeeds even when the panel is already launched; the flag set here is what
// RWDEFIsPanelAppLaunched reports until RWDEFQuitPanelApp clears it.
int32_t RWDEFLaunchPanelApp(void) {
  ++state.launches;
  state.panelLaunched = true;
  return 1;
}

bool RWDEFIsPanelAppLaunched(void) {
  return state.panelLaunched.load();
}

int32_t RWDEFQuitPanelApp(void) {
  ++state.panelQuits;
  state.panelLaunched = false;
  return 1;
}

void RWDEFGetEventInfo(RWEventInfo*) {}
void RWDEFGetEventBusInfo(uint16_t, RWEventBusInfo*) {}
void RWDEFGetEventChannelInfo(const RWEventTarget*, RWEventChannelInfo*) {}
void RWDEFGetEventControllerInfo(const RWEventTarget*, uint16_t, RWEventControllerInfo*) {}
void RWDEFGetEventNoteInfo(const RWEventTarget*, uint16_t, RWEventNoteInfo*) {}

#ifndef STUB_WITHOUT_DRIVE
void VelkDriveAudio(float* outputLeft1, float* outputRight1, float** deckOutputsLeft, float** deckOutputsRight,
                    float* outputLeft2, float* outputRight2, float* outputLeft3, float* outputRight3,
                    float** deckInputsLeft1, float** deckInputsRight1, float** deckInputsLeft2,
                    float** deckInputsRight2, float* inputLeft, float* inputRight, int frames, int* sequencerState,
                    double* tempo, double* barPhase, double* sequencerValue1, double* sequencerValue2,
                    unsigned char* sequencerFlag, bool hostPlaying, const RWEvent* hostEvents, int hostEventCount,
                    bool hostStopped) {
  // The slot for this call. It is read here and raised only at the end, so one thread at a time
  // may drive; two would get the same slot.
  const int index = state.driveCalls.load();
  // Indexes 0 to 63 are recorded. The 65th call has index 64: it is not stored, but still fills
  // its buffers and is counted.
  if (index < StubEngineState::kKeptCalls) {
    StubDriveCall& call = state.calls[index];
    // The list is positional and must follow the member order of StubDriveCall, where outputLeft2
    // lands in cueLeft and sequencerValue1 in nextBeat1. Values such as *tempo are copied now,
    // before the writes below change them; buffers and events are kept as addresses only.
    call = StubDriveCall{outputLeft1,
                         outputRight1,
                         {},
                         {},
                         outputLeft2,
                         outputRight2,
                         outputLeft3,
                         outputRight3,
                         {},
                         {},
                         {},
                         {},
                         inputLeft,
                         inputRight,
                         frames,
                         *sequencerState,
                         *tempo,
                         *barPhase,
                         *sequencerValue1,
                         *sequencerValue2,
                         *sequencerFlag,
                         hostPlaying,
                         hostEvents,
                         hostEventCount,
                         hostStopped};
    // Each deck array must hold four entries; an entry may be null, as fillBuffer skips it.
    for (int member = 0; member < 4; ++member) {
      call.deckLeft[member] = deckOutputsLeft[member];
      call.deckRight[member] = deckOutputsRight[member];
      call.lineLeft[member] = deckInputsLeft1[member];
      call.lineRight[member] = deckInputsRight1[member];
      call.controlLeft[member] = deckInputsLeft2[member];
      call.controlRight[member] = deckInputsRight2[member];
    }
  }
  // Writes back into the host's values, which the host must not read again.
  *sequencerState = 7;
  *tempo = 99.0;
  for (float* output : {outputLeft1, outputRight1, outputLeft2, outputRight2, outputLeft3, outputRight3})
    fillBuffer(output, frames);
  for (int member = 0; member < 4; ++member) {
    fillBuffer(deckOutputsLeft[member], frames);
    fillBuffer(deckOutputsRight[member], frames);
  }
  // Raised last, so a count of n means that the kept calls below n are complete.
  state.driveCalls.fetch_add(1);
}
#endif

void setAudioDeviceManager(AudioDeviceManagerInterface* manager) {
  // Kept but not used or deleted here; managerCalls tells a null manager from no call at all.
  state.manager = manager;
  ++state.managerCalls;
}

void setDebugOutput(QtMessageHandler) {}

}  // extern "C"
