/*
 * Lets a test build a Device from predictable parts and see afterwards what was asked of them. The
 * factory passes its one CallLog on to each part it makes, so calls to different parts end up in a
 * single sequence. Ownership of a part goes to the caller, while the factory keeps a raw pointer
 * through which a test sets levels and reads counters. Those pointers hold only while the owner
 * keeps the part alive, and the log, held here by reference, must outlive the factory and its
 * parts.
 */
#pragma once
// Recording stand-ins for the Device's parts of other subsystems (recorder, sampler rack, metronome,
// track preview, limiters) and a parts factory that makes them with FakeSignalPaths. Control calls
// land in the shared CallLog; the block calls (audio thread) only count or copy into preallocated
// fields, so a block through them allocates and locks nothing.

#include <QString>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "engine/audio/DeviceParts.h"
#include "engine/audio/Metronome.h"
#include "engine/audio/Recorder.h"
#include "engine/audio/TrackPreview.h"
#include "engine/effects/Limiter.h"
#include "engine/sources/SamplerRack.h"
#include "fakes/CallLog.h"
#include "fakes/FakeSignalPath.h"

// Control calls go to the log, but ticks are only counted and the click is mixed as a constant, so
// a test can recognise it in the output.
class FakeMetronome : public Metronome {
public:
  explicit FakeMetronome(CallLog& log) : _log(log) {}
  void start() override { _log.record("metronome", "start"); }
  void stop() override { _log.record("metronome", "stop"); }
  void setSamplePath(const QString& path) override { _log.recordText("metronome", "setSamplePath", path); }
  void setBlockSize(int frames) override { _log.record("metronome", "setBlockSize", frames); }
  void idle() override { _log.record("metronome", "idle"); }
  // Relaxed order is enough because the counter stands alone: no other data is published with it.
  void tick(double, double, int) override { ticks.fetch_add(1, std::memory_order_relaxed); }
  /// Adds click into the pair.
  void process(double* left, double* right, int frames, double) override {
    // Adding instead of assigning keeps what is already in the pair: with click 0.25, a sample of
    // 0.5 becomes 0.75, and the default 0.0 changes nothing.
    for (int k = 0; k < frames; ++k) {
      left[k] += click;
      right[k] += click;
    }
  }

  std::atomic<int> ticks{0};
  // A plain double, so set it before blocks run on another thread.
  double click = 0.0;

private:
  CallLog& _log;
};

/// Keeps the last block it was given (up to kKept frames) while "recording".
class FakeRecorder : public Recorder {
public:
  static constexpr int kKept = 4096;
  explicit FakeRecorder(CallLog& log) : Recorder(nullptr), _log(log) {}
  // Neither the frame count nor the kept samples are reset here: recordings of 512 and then 256
  // frames leave framesRecorded() at 768.
  void start() override {
    _log.record("recorder", "start");
    recording = true;
  }
  void stop() override {
    _log.record("recorder", "stop");
    recording = false;
  }
  void process(const double* left, const double* right, int count) noexcept override {
    // Blocks that arrive while stopped change nothing, so after stop() the arrays still show the
    // last recorded block.
    if (!recording)
      return;
    // The second bound protects the fixed arrays. A block shorter than the one before overwrites
    // only its own frames and leaves older samples behind them.
    for (int k = 0; k < count && k < kKept; ++k) {
      lastLeft[static_cast<size_t>(k)] = left[k];
      lastRight[static_cast<size_t>(k)] = right[k];
    }
    // Adds the full count even when the copy was cut: a block of 5000 frames keeps 4096 samples
    // per side but counts as 5000.
    frames.fetch_add(count, std::memory_order_relaxed);
  }
  void setOutputFile(const QString& path) override { _log.recordText("recorder", "setOutputFile", path); }
  void setBlockSize(unsigned size) override { _log.record("recorder", "setBlockSize", size); }
  void setSampleRate(double rate) override { _log.record("recorder", "setSampleRate", rate); }
  void idle() override {}
  int32_t framesRecorded() const override { return frames.load(std::memory_order_relaxed); }

  // Atomic because start() and stop() may run on a different thread from process().
  std::atomic<bool> recording{false};
  std::atomic<int32_t> frames{0};
  // Not atomic, so read them only when no process() call can be running.
  std::array<double, kKept> lastLeft{}, lastRight{};

private:
  CallLog& _log;
};

// File and position calls are logged, while routing and the active flag are kept as plain state
// that the getters return; a test checks those through the fields, not the log.
class FakeTrackPreview : public TrackPreview {
public:
  explicit FakeTrackPreview(CallLog& log) : _log(log) {}
  // The path is kept as well as logged so that file() can answer. unload() only logs, so file()
  // goes on returning the last path set.
  void setFile(const QString& path) override {
    _log.recordText("trackPreview", "setFile", path);
    previewFile = path;
  }
  QString file() const override { return previewFile; }
  void unload() override { _log.record("trackPreview", "unload"); }
  // The channel must be 0 to 3: the array access is unchecked, and a negative number would turn
  // into a huge index through the cast.
  void setToChannel(int channel, bool on) override { routes[static_cast<size_t>(channel)] = on; }
  bool toChannel(int channel) const override { return routes[static_cast<size_t>(channel)]; }
  void setActive(bool on) override { active = on; }
  bool isActive() const override { return active; }
  void setPosition(double fraction) override { _log.record("trackPreview", "setPosition", fraction); }
  void setSampleRate(double rate) override { _log.record("trackPreview", "setSampleRate", rate); }
  void setBlockSize(int frames) override { _log.record("trackPreview", "setBlockSize", frames); }
  void idle() override {}
  // The two mixes to the cue and the channels leave the audio alone and count their calls; only
  // mixToPair() changes samples.
  void mixToCue(int) override { toCue.fetch_add(1, std::memory_order_relaxed); }
  void mixToChannels(double**, int) override { toChannels.fetch_add(1, std::memory_order_relaxed); }
  void mixToPair(double* left, double* right, int frames) override {
    for (int k = 0; k < frames; ++k) {
      left[k] += level;
      right[k] += level;
    }
  }

  QString previewFile;
  std::array<bool, 4> routes{};
  bool active = false;
  double level = 0.0;
  std::atomic<int> toCue{0}, toChannels{0};

private:
  CallLog& _log;
};

/// Adds level into every pair it processes.
class FakeSamplerRack : public SamplerRack {
public:
  explicit FakeSamplerRack(CallLog& log) : _log(log) {}
  void process(double* left, double* right, int frames) override {
    for (int k = 0; k < frames; ++k) {
      left[k] += level;
      right[k] += level;
    }
  }
  // Keeps just the arguments of the latest call and ignores the audio. The fields are plain, so
  // read them once no block is running.
  void recordBlock(double*, double*, int, int samplesToBar, double tempo) override {
    lastSamplesToBar = samplesToBar;
    lastTempo = tempo;
  }
  // The count and the two values are separate relaxed atomics, so a reader on another thread may
  // see the new count before the new mode.
  void syncAllSamplers(double, double, int mode, bool periodic) override {
    syncedAll.fetch_add(1, std::memory_order_relaxed);
    lastMode.store(mode, std::memory_order_relaxed);
    lastPeriodic.store(periodic, std::memory_order_relaxed);
  }
  // Shares lastMode with syncAllSamplers(), so the field shows whichever sync came last;
  // lastPeriodic keeps the value from the last sync of all samplers.
  void syncSampler(double, double, int mode, int) override {
    syncedOne.fetch_add(1, std::memory_order_relaxed);
    lastMode.store(mode, std::memory_order_relaxed);
  }
  void playSampler(int index) override { _log.record("rack", "playSampler", index); }
  void stopSampler(int index) override { _log.record("rack", "stopSampler", index); }
  void setSpeed(int index, double speed) override { _log.record("rack", "setSpeed", index, speed); }
  void startRecording(int index, int mode) override { _log.record("rack", "startRecording", index, mode); }
  void stopRecording(int index, int mode) override { _log.record("rack", "stopRecording", index, mode); }
  void setRecordMode(int index, int a, int b) override { _log.record("rack", "setRecordMode", index, a, b); }
  void setLoop(int index, bool on) override { _log.record("rack", "setLoop", index, on); }
  void setSamplerFile(int index, const QString& path) override {
    _log.recordText("rack", "setSamplerFile", path, index);
  }
  void setVolume(int index, double volume) override { _log.record("rack", "setVolume", index, volume); }
  void saveSamplerAs(int index, const QString& path) override {
    _log.recordText("rack", "saveSamplerAs", path, index);
    // Calling an empty std::function throws, hence the test. The hook runs after the log entry and
    // inside this call, so its effects are complete when saveSamplerAs() returns.
    if (onSaveAs)
      onSaveAs(path);
  }
  void renameSampler(int index, const QString& name) override { _log.recordText("rack", "renameSampler", name, index); }
  void setSamplerName(int index, const QString& name) override {
    _log.recordText("rack", "setSamplerName", name, index);
  }
  void setSpeedModeAll(bool on) override { _log.record("rack", "setSpeedModeAll", on); }
  void setBlockSize(int frames) override { _log.record("rack", "setBlockSize", frames); }
  void setSampleRate(double rate) override { _log.record("rack", "setSampleRate", rate); }
  void idle() override {}

  double level = 0.0;
  std::atomic<bool> lastPeriodic{false};
  // A lastMode of -1 is the starting value, before either sync call has stored a mode.
  std::atomic<int> syncedAll{0}, syncedOne{0}, lastMode{-1};
  int lastSamplesToBar = 0;
  double lastTempo = 0.0;
  std::function<void(const QString&)> onSaveAs;  // does what the sampler does with the file (engine thread)

private:
  CallLog& _log;
};

/// Counts its blocks and leaves the pair as it is.
class FakeLimiter : public Limiter {
public:
  // The name is the log's key for this limiter, which lets a test tell the two instances apart in
  // the shared log.
  FakeLimiter(CallLog& log, std::string name) : _log(log), _name(std::move(name)) {}
  void process(double*, double*, int) override { blocks.fetch_add(1, std::memory_order_relaxed); }
  void reportLimiting() override {}
  void setSampleRate(double rate) override { _log.record(_name, "setSampleRate", rate); }

  std::atomic<int> blocks{0};

private:
  CallLog& _log;
  std::string _name;
};

/// Makes every part, with FakeSignalPaths "deck0" to "deck3", and keeps a pointer to each.
class FakeDevicePartsFactory : public DevicePartsFactory {
public:
  explicit FakeDevicePartsFactory(CallLog& log) : _log(log) {}

  // The raw pointer is taken before the return, because returning hands the unique_ptr's ownership
  // to the caller. The other create methods for single parts do the same, and a repeated call
  // redirects the pointer to the newest part.
  std::unique_ptr<Recorder> createRecorder(EngineListener*) override {
    auto part = std::make_unique<FakeRecorder>(_log);
    recorder = part.get();
    return part;
  }
  std::unique_ptr<SamplerRack> createSamplerRack(EngineListener*, Device*) override {
    auto part = std::make_unique<FakeSamplerRack>(_log);
    rack = part.get();
    return part;
  }
  std::unique_ptr<Metronome> createMetronome(EngineListener*, Device*) override {
    auto part = std::make_unique<FakeMetronome>(_log);
    metronome = part.get();
    return part;
  }
  std::unique_ptr<TrackPreview> createTrackPreview(EngineListener*, Device*) override {
    auto part = std::make_unique<FakeTrackPreview>(_log);
    preview = part.get();
    return part;
  }
  // The flag picks both the log name and the field: true gives "masterLimiter" and sets
  // masterLimiter, false does the same for the cue limiter.
  std::unique_ptr<Limiter> createLimiter(bool master, EngineListener*) override {
    auto part = std::make_unique<FakeLimiter>(_log, master ? "masterLimiter" : "cueLimiter");
    (master ? masterLimiter : cueLimiter) = part.get();
    return part;
  }
  // The deck number becomes part of the log name, so deck 2 logs as "deck2", and is also stored
  // with the device as the path's cue source.
  std::shared_ptr<SignalPathInterface> createSignalPath(int deck, EngineListener*, Device* device, LocationControl*,
                                                        VelkTimer*) override {
    auto path = std::make_shared<FakeSignalPath>(_log, "deck" + std::to_string(deck));
    path->cueDevice = device;
    path->cueSource = deck;
    // Appended in order of creation, so decks[2] is deck 2 only if the paths are made in the order
    // 0, 1, 2. The vector does not share ownership.
    decks.push_back(path.get());
    return path;
  }

  // The single-part pointers stay null until the matching create method has run.
  FakeRecorder* recorder = nullptr;
  FakeSamplerRack* rack = nullptr;
  FakeMetronome* metronome = nullptr;
  FakeTrackPreview* preview = nullptr;
  FakeLimiter* masterLimiter = nullptr;
  FakeLimiter* cueLimiter = nullptr;
  std::vector<FakeSignalPath*> decks;

private:
  CallLog& _log;
};
