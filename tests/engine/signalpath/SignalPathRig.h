#pragma once
// Real signal paths on doubles of their neighbours: a state map with the master settings the path
// observes, an engine listener that notes the path's notifications in the CallLog ("listener"), the
// fake deck sources, equaliser and rack of FakeSignalPathParts (or other parts the rig is given, such
// as the program's own), and either a recording FakeDevice (one path, deck 0) or a real AudioDevice
// that builds four real paths.

#include <QVector>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "common/state/StateTestSupport.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "engine/audio/AudioDevice.h"
#include "engine/core/EngineListener.h"
#include "engine/core/EngineObserver.h"
#include "engine/signalpath/SignalPath.h"
#include "fakes/CallLog.h"
#include "fakes/FakeDevice.h"
#include "fakes/FakeDeviceParts.h"
#include "fakes/FakeSignalPathParts.h"

/// A millisecond clock the test sets (SignalPath::setMillisecondClock).
inline double testClockNow = 0.0;
inline double testClock() {
  return testClockNow;
}

/// Notes what a signal path tells the listener.
class PathNotifications : public EngineObserver {
public:
  explicit PathNotifications(CallLog& log) : _log(log) {}
  void volumeClipped(int deck, bool clipped) override { _log.record("listener", "volumeClipped", deck, clipped); }
  void volumeMeter(int deck, double level) override { _log.record("listener", "volumeMeter", deck, level); }
  void beatGridChanged(int deck) override { _log.record("listener", "beatGridChanged", deck); }
  void bpmChanged(int deck, double bpm, int flag, double base) override {
    _log.record("listener", "bpmChanged", deck, bpm, flag, base);
  }
  void clockModeChanged(int deck, bool on) override { _log.record("listener", "clockModeChanged", deck, on); }
  void playStateChanged(int deck, bool playing) override { _log.record("listener", "playStateChanged", deck, playing); }
  void externalControlChanged(int deck, bool on) override {
    _log.record("listener", "externalControlChanged", deck, on);
  }

private:
  CallLog& _log;
};

/// A FakeDevice that also keeps the first sample of every cue send.
class CueCapturingDevice : public FakeDevice {
public:
  void addToCueBus(int source, bool enabled, const double* left, const double* right, int count, int samplesToBar,
                   double tempo, bool useMasterTempo) override {
    FakeDevice::addToCueBus(source, enabled, left, right, count, samplesToBar, tempo, useMasterTempo);
    cueLeft = left[0];
    cueRight = right[0];
  }
  double cueLeft = 0.0, cueRight = 0.0;
};

struct PathTree {
  PathTree() : notifications(log) { listener->addObserver(&notifications); }
  /// Creates a master setting as a normalized float with its unnormalized value (0..max).
  void masterSetting(const char* name, float value, float maximum) {
    map->createProperty(
        std::string("/Engine/Master/") + name,
        NormalizedFloatTranslator::createInitialState(value / maximum, 0.0f, 0.0f, maximum, -1.0f, "%.1f"), true);
  }

  CallLog log;
  MapWithFactory map{nullptr};
  ilx::RefPtr<EngineListener> listener{new EngineListener(map.map.get())};
  PathNotifications notifications;
  FakeSourceGraveyard graveyard;
  std::shared_ptr<FakeSignalPathParts> parts{std::make_shared<FakeSignalPathParts>(log, &graveyard)};
};

/// One real path (deck 0) on a recording device; deckParts in place of the fakes when given.
struct OnePath : PathTree {
  explicit OnePath(int blockSize = 64, std::shared_ptr<SignalPathParts> deckParts = nullptr) {
    parts->prepare = [](FakeTimeStretchableAudioSource& source) { source.output = 0.5; };
    if (!deckParts)
      deckParts = parts;
    path = std::make_unique<SignalPath>(0, listener.get(), device.get(), nullptr, nullptr, deckParts);
    path->setSampleRate(44100.0);
    path->setBlockSize(blockSize);
    left.assign(static_cast<size_t>(blockSize), 0.0);
    right.assign(static_cast<size_t>(blockSize), 0.0);
  }
  std::shared_ptr<FakeTimeStretchableAudioSource> source() { return parts->newest(0); }
  FakeEqualizer& eq() { return *parts->equalizers.front(); }
  FakeEffectsRack& rack() { return *parts->racks.front(); }
  /// One block of the current size.
  void block() { path->process(left.data(), right.data(), nullptr, nullptr, static_cast<int>(left.size())); }

  ilx::RefPtr<CueCapturingDevice> device{new CueCapturingDevice};
  std::unique_ptr<SignalPath> path;
  std::vector<double> left, right;
};

/// The Device's parts with four real signal paths on the given parts.
class RealPathDeviceParts : public FakeDevicePartsFactory {
public:
  RealPathDeviceParts(CallLog& log, std::shared_ptr<SignalPathParts> parts)
      : FakeDevicePartsFactory(log), _parts(std::move(parts)) {}
  std::shared_ptr<SignalPathInterface> createSignalPath(int deck, EngineListener* listener, Device* device,
                                                        LocationControl* locations, VelkTimer* timer) override {
    auto path = std::make_shared<SignalPath>(deck, listener, device, locations, timer, _parts);
    paths.push_back(path.get());
    return path;
  }
  std::vector<SignalPath*> paths;

private:
  std::shared_ptr<SignalPathParts> _parts;
};

/// A real AudioDevice with four real paths; deckParts in place of the fakes when given.
struct FourPaths : PathTree {
  explicit FourPaths(int blockSize = 256, std::shared_ptr<SignalPathParts> deckParts = nullptr)
      : deviceParts(log, deckParts ? deckParts : parts) {
    device = new AudioDevice(listener.get(), nullptr, nullptr, deviceParts);
    device->setAudioFormat(44100.0, blockSize);
    frames = blockSize;
    for (auto& channel : out)
      channel.assign(static_cast<size_t>(blockSize), 0.0f);
  }
  SignalPath& path(int deck) { return *deviceParts.paths[static_cast<size_t>(deck)]; }
  /// The peak of a deck's own output, block by block, over the second half of frames.
  double peak(int deck, int frames) {
    std::vector<double> left(static_cast<size_t>(this->frames)), right(left.size());
    double level = 0.0;
    for (int done = 0; done < frames; done += this->frames) {
      path(deck).process(left.data(), right.data(), nullptr, nullptr, this->frames);
      if (done >= frames / 2)
        for (double x : left)
          level = std::max(level, std::fabs(x));
    }
    return level;
  }
  /// One block of the Device with no host inputs.
  void block() {
    int masterDeck = 0;
    double tempo = 120.0, barPhase = 0.0, nextBpm = 0.0, toNext = 0.0;
    unsigned char scratching = 0;
    device->getTempoAndBeat(&tempo, &barPhase);
    device->process(out[0].data(), out[1].data(), nullptr, nullptr, out[2].data(), out[3].data(), nullptr, nullptr,
                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, frames, &masterDeck, &tempo, &barPhase,
                    &nextBpm, &toNext, &scratching);
  }

  RealPathDeviceParts deviceParts;
  ilx::RefPtr<AudioDevice> device;
  int frames;
  std::vector<float> out[4];
};
