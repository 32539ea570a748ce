#pragma once
// A stand-in engine library for the host driver tests: it exports the device entry points and the
// engine's own entry points, and records what the host calls. The tests find its state through the
// exported function stubEngineState of the same loaded library.

#include <atomic>
#include <cstdint>

#include "platform/rewire/ReWireRecords.h"

class AudioDeviceManagerInterface;

/// The arguments of one VelkDriveAudio call, as the stub saw them.
struct StubDriveCall {
  float* masterLeft;
  float* masterRight;
  float* deckLeft[4];
  float* deckRight[4];
  float* cueLeft;
  float* cueRight;
  float* samplerLeft;
  float* samplerRight;
  float* lineLeft[4];
  float* lineRight[4];
  float* controlLeft[4];
  float* controlRight[4];
  float* extraLeft;
  float* extraRight;
  int frames;
  int sequencerState;
  double tempo;
  double barPhase;
  double nextBeat1;
  double nextBeat2;
  unsigned char sequencerFlag;
  bool hostPlaying;
  const RWEvent* events;
  int eventCount;
  bool hostStopped;
};

/// What the stub engine was asked, and how it answers. Reset by the tests.
struct StubEngineState {
  static constexpr int kKeptCalls = 64;

  std::atomic<int> opens{0};
  std::atomic<int> closes{0};
  std::atomic<int> closeChecks{0};
  std::atomic<int> launches{0};
  std::atomic<int> panelQuits{0};
  std::atomic<int> idles{0};
  std::atomic<bool> closeAnswer{true};
  std::atomic<bool> panelLaunched{false};
  std::atomic<int> audioInfos{0};
  std::atomic<int32_t> lastRate{0};
  std::atomic<int32_t> lastBlock{0};
  RWOpenInfo openInfo{};
  std::atomic<AudioDeviceManagerInterface*> manager{nullptr};
  std::atomic<int> managerCalls{0};
  // Drive calls: the first kKeptCalls are kept (written only by the thread that drives).
  std::atomic<int> driveCalls{0};
  StubDriveCall calls[kKeptCalls];
  // Per drive call, the value the stub writes into every output buffer it is given (frame by frame).
  std::atomic<float> fill{0.0f};
};

typedef StubEngineState* (*StubEngineStateProc)();
