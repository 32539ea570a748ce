#pragma once
// An offline stand for the real Device: it is built with fake parts (FakeDevicePartsFactory), a real
// EngineListener whose observer notes the Device's notifications in the shared CallLog, and host
// buffers of its own, and runs blocks on the calling thread the way the engine's drive does (master
// clock step, then the block). The Device tests and bench_device_block use it.

#include <array>
#include <cstring>
#include <vector>

#include "common/state/RefCounted.h"
#include "engine/audio/AudioDevice.h"
#include "engine/core/EngineListener.h"
#include "engine/core/EngineObserver.h"
#include "fakes/CallLog.h"
#include "fakes/FakeDeviceParts.h"

/// Notes what the Device tells the engine listener.
class DeviceNotifications : public EngineObserver {
public:
  explicit DeviceNotifications(CallLog& log) : _log(log) {}
  void masterBeatChanged(int deck, int quarter, double tempo, double phase) override {
    _log.record("listener", "masterBeatChanged", deck, quarter, tempo, phase);
  }
  void masterDeckChanged(int deck) override { _log.record("listener", "masterDeckChanged", deck); }
  void syncStateChanged(int deck, bool synced, bool master) override {
    _log.record("listener", "syncStateChanged", deck, synced, master);
  }
  void syncModeChanged(int mode) override { _log.record("listener", "syncModeChanged", mode); }
  void speedChanged(int deck, double speed, int flag, double ratio) override {
    _log.record("listener", "speedChanged", deck, speed, flag, ratio);
  }
  void relativeModeChanged(int deck, bool on) override { _log.record("listener", "relativeModeChanged", deck, on); }
  void masterLevelChanged(double level) override { _log.record("listener", "masterLevelChanged", level); }
  void cueLevelChanged(double level) override { _log.record("listener", "cueLevelChanged", level); }
  void samplerEndReached(int sampler) override { _log.record("listener", "samplerEndReached", sampler); }

private:
  CallLog& _log;
};

class DeviceHarness {
public:
  static constexpr int kDecks = 4;

  /// A Device with every fake part; the host buffers hold maxFrames frames.
  explicit DeviceHarness(int maxFrames = 4096)
      : listener(new EngineListener(nullptr)), notifications(log), parts(log), _frames(static_cast<size_t>(maxFrames)) {
    listener->addObserver(&notifications);
    device = new AudioDevice(listener.get(), nullptr, nullptr, parts);
    for (auto* group : {&master, &cue, &aux, &record})
      for (auto& channel : *group)
        channel.assign(_frames, 0.0f);
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < kDecks; ++i) {
        deckOut[side][i].assign(_frames, 0.0f);
        deckIn[side][i].assign(_frames, 0.0f);
        _deckOut[side][i] = deckOut[side][i].data();
        _deckIn[side][i] = deckIn[side][i].data();
        _controlIn[side][i] = nullptr;
      }
  }

  FakeSignalPath& deck(int i) { return *parts.decks[static_cast<size_t>(i)]; }

  /// The drive's step for one host block of frames: master clock with the host's tempo and bar
  /// phase, then the block; the host outputs are cleared first, as the caller's are.
  void run(int frames) {
    clearOutputs();
    device->getTempoAndBeat(&tempo, &barPhase);
    block(frames);
  }

  /// The block alone.
  void block(int frames) {
    device->process(master[0].data(), master[1].data(), withDeckOuts ? _deckOut[0] : nullptr,
                    withDeckOuts ? _deckOut[1] : nullptr, cue[0].data(), cue[1].data(), aux[0].data(), aux[1].data(),
                    withDeckIns ? _deckIn[0] : nullptr, withDeckIns ? _deckIn[1] : nullptr, _controlIn[0],
                    _controlIn[1], withRecordIn ? record[0].data() : nullptr, withRecordIn ? record[1].data() : nullptr,
                    frames, &masterDeck, &tempo, &barPhase, &nextBeatBpm, &framesToNextBeat, &scratching);
  }

  void clearOutputs() {
    for (auto* group : {&master, &cue, &aux})
      for (auto& channel : *group)
        std::memset(channel.data(), 0, sizeof(float) * _frames);
    for (auto& side : deckOut)
      for (auto& channel : side)
        std::memset(channel.data(), 0, sizeof(float) * _frames);
  }

  CallLog log;
  ilx::RefPtr<EngineListener> listener;
  DeviceNotifications notifications;
  FakeDevicePartsFactory parts;
  ilx::RefPtr<AudioDevice> device;

  // Host buffers, left [0] and right [1].
  std::array<std::vector<float>, 2> master, cue, aux, record;
  std::array<std::array<std::vector<float>, kDecks>, 2> deckOut, deckIn;
  bool withDeckOuts = true;
  bool withDeckIns = true;
  bool withRecordIn = false;

  // The in/out values of the drive step.
  int masterDeck = -9;
  double tempo = 120.0;
  double barPhase = 0.0;
  double nextBeatBpm = 0.0;
  double framesToNextBeat = 0.0;
  unsigned char scratching = 0;

private:
  size_t _frames;
  float* _deckOut[2][kDecks];
  float* _deckIn[2][kDecks];
  float* _controlIn[2][kDecks];
};
