#pragma once
// The entry points of the engine library (libVelkEngine.so), as the main program and any other
// ReWire mixer call them: the ReWire device entry points, with the records of
// platform/rewire/ReWireRecords.h, and the engine's own three entry points for the main program.
// Host and library include this one header, so both sides of every call agree.
//
// The library is loaded with dlopen and its entry points are found with dlsym under these names
// (C linkage); the *Proc types are the pointers a host stores.

#include <QtGlobal>

#include "platform/rewire/ReWireRecords.h"

class AudioDeviceManagerInterface;

#define VELK_ENGINE_EXPORT __attribute__((visibility("default")))

/// Device name and version that the library reports.
inline constexpr const char* kVelkDeviceName = "Velk";
inline constexpr int32_t kVelkDeviceVersion = 1000000;

extern "C" {

// ---- ReWire device entry points ----
VELK_ENGINE_EXPORT void RWDEFGetDeviceNameAndVersion(int32_t* version, char* name);
VELK_ENGINE_EXPORT void RWDEFGetDeviceInfo(RWDeviceInfo* info);
VELK_ENGINE_EXPORT int32_t RWDEFOpenDevice(const RWOpenInfo* info);
VELK_ENGINE_EXPORT bool RWDEFIsCloseOK(void);
VELK_ENGINE_EXPORT void RWDEFCloseDevice(void);
VELK_ENGINE_EXPORT void RWDEFDriveAudio(const RWDriveInput* input, RWDriveOutput* output);
VELK_ENGINE_EXPORT void RWDEFIdle(void);
VELK_ENGINE_EXPORT void RWDEFSetAudioInfo(const RWAudioInfo* info);
VELK_ENGINE_EXPORT int32_t RWDEFLaunchPanelApp(void);
VELK_ENGINE_EXPORT bool RWDEFIsPanelAppLaunched(void);
VELK_ENGINE_EXPORT int32_t RWDEFQuitPanelApp(void);
VELK_ENGINE_EXPORT void RWDEFGetEventInfo(RWEventInfo* info);
VELK_ENGINE_EXPORT void RWDEFGetEventBusInfo(uint16_t bus, RWEventBusInfo* info);
VELK_ENGINE_EXPORT void RWDEFGetEventChannelInfo(const RWEventTarget* target, RWEventChannelInfo* info);
VELK_ENGINE_EXPORT void RWDEFGetEventControllerInfo(const RWEventTarget* target, uint16_t controller,
                                                    RWEventControllerInfo* info);
VELK_ENGINE_EXPORT void RWDEFGetEventNoteInfo(const RWEventTarget* target, uint16_t note, RWEventNoteInfo* info);

// ---- The engine's own entry points (standalone mode) ----

/// One audio block from the main program's audio callback. Buffer pointers are null where the
/// host has no channel for them; the in/out values are read and written by the engine.
VELK_ENGINE_EXPORT void VelkDriveAudio(float* outputLeft1, float* outputRight1,  // 0, 1: first output pair
                                       float** deckOutputsLeft,
                                       float** deckOutputsRight,                 // 2, 3: four per-deck outputs
                                       float* outputLeft2, float* outputRight2,  // 4, 5: second output pair
                                       float* outputLeft3, float* outputRight3,  // 6, 7: third output pair
                                       float** deckInputsLeft1, float** deckInputsRight1,  // 8, 9: four per-deck inputs
                                       float** deckInputsLeft2,
                                       float** deckInputsRight2,             // 10, 11: four per-deck inputs
                                       float* inputLeft, float* inputRight,  // 12, 13: further input pair
                                       int frames,                           // 14: frames in this block
                                       int* sequencerState,                  // 15: in/out (host passes -1)
                                       double* tempo,                        // 16: bpm, in/out
                                       double* barPhase,                     // 17: 0 to 1, in/out
                                       double* sequencerValue1,              // 18: in/out (host passes -1.0)
                                       double* sequencerValue2,              // 19: in/out (host passes -1.0)
                                       unsigned char* sequencerFlag,         // 20: in/out (host passes 0)
                                       bool hostPlaying,                     // 21: host transport plays
                                       const RWEvent* hostEvents,            // 22: host input events
                                       int hostEventCount,                   // 23: their number
                                       bool hostStopped);                    // 24: host transport stopped

/// Hands the host's audio device manager to the engine (standalone mode); null before the host
/// deletes it.
VELK_ENGINE_EXPORT void setAudioDeviceManager(AudioDeviceManagerInterface* manager);

/// Installs the host's Qt message handler for the engine's diagnostics.
VELK_ENGINE_EXPORT void setDebugOutput(QtMessageHandler handler);

}  // extern "C"

typedef void (*VelkDriveAudioProc)(float*, float*, float**, float**, float*, float*, float*, float*, float**, float**,
                                   float**, float**, float*, float*, int, int*, double*, double*, double*, double*,
                                   unsigned char*, bool, const RWEvent*, int, bool);
typedef void (*VelkSetAudioDeviceManagerProc)(AudioDeviceManagerInterface* manager);
typedef void (*VelkSetDebugOutputProc)(QtMessageHandler handler);
