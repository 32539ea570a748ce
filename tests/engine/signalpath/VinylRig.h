#pragma once
// A real signal path following a record: deck 0 on the rig's fakes with a ScriptedTimecodeDecoder
// (or the real decoder), a real engine timer that the rig ticks by hand after each block (engine time moves by the
// block's length), silent control input and the follower's notifications in the CallLog ("listener").

#include <memory>
#include <string>
#include <vector>

#include "engine/core/VelkTimer.h"
#include "engine/signalpath/SignalPath.h"
#include "fakes/ScriptedTimecodeDecoder.h"
#include "tests/engine/signalpath/SignalPathRig.h"

/// The follower's notifications beyond what PathNotifications notes.
class VinylNotifications : public EngineObserver {
public:
  explicit VinylNotifications(CallLog& log) : _log(log) {}
  void relativeModeChanged(int deck, bool on) override { _log.record("listener", "relativeModeChanged", deck, on); }
  void relativeSpeedModeOff(int deck) override { _log.record("listener", "relativeSpeedModeOff", deck); }
  void skipProtectionEnded(int deck, bool resumed) override {
    _log.record("listener", "skipProtectionEnded", deck, resumed);
  }
  void externalPlayStarted(int deck) override { _log.record("listener", "externalPlayStarted", deck); }
  void calibrationDataChanged(int input, double speed, double position, double error) override {
    _log.record("listener", "calibrationDataChanged", input, speed, position, error);
  }

private:
  CallLog& _log;
};

struct VinylPath : PathTree {
  static constexpr double kRate = 44100.0;
  /// Timecode frames a record at speed 1.0 moves in one 64-frame chunk.
  static constexpr double kFramesPerChunk = 64.0 / 512.0;

  explicit VinylPath(int blockSize = 64, bool realDecoder = false) : vinylNotifications(log) {
    listener->addObserver(&vinylNotifications);
    parts->prepare = [](FakeTimeStretchableAudioSource& source) {
      source.output = 0.5;
      source.fullyDecoded = true;
    };
    if (!realDecoder)
      parts->makeDecoder = [this](int, double) {
        auto made = std::make_unique<ScriptedTimecodeDecoder>(log);
        decoder = made.get();
        return made;
      };
    path = std::make_unique<SignalPath>(0, listener.get(), device.get(), nullptr, timer.get(), parts);
    path->setSampleRate(kRate);
    path->setBlockSize(blockSize);
    frames = blockSize;
    left.assign(static_cast<size_t>(SignalPath::kMaxFrames), 0.0);
    right.assign(left.size(), 0.0);
    controlLeft.assign(left.size(), 0.0f);
    controlRight.assign(left.size(), 0.0f);
    timer->tick();  // takes the path's registrations
  }
  std::shared_ptr<FakeTimeStretchableAudioSource> source() { return parts->newest(0); }
  /// One block of n frames (the block size by default), then an engine tick.
  void block(int n = -1) {
    n = n < 0 ? frames : n;
    timer->audioTick(n / kRate);
    path->process(left.data(), right.data(), controlLeft.data(), controlRight.data(), n);
    timer->tick();
  }
  /// Blocks for at least seconds of audio.
  void run(double seconds) {
    for (double t = 0.0; t < seconds; t += frames / kRate)
      block();
  }
  /// A record moving at speed from position on, one row per chunk for the next seconds.
  void playRecord(double position, double speed, double seconds) {
    std::vector<ScriptedTimecodeDecoder::Row> rows;
    const int chunks = static_cast<int>(seconds * kRate / 64.0) + 1;
    for (int i = 0; i < chunks; ++i)
      rows.push_back({1, speed, 1.0, position + i * speed * kFramesPerChunk, 0.0});
    decoder->play(std::move(rows));
  }
  /// Runs blocks until the log holds a line starting with prefix: the seconds of audio that took
  /// (counted in blocks, not read from a clock), or -1 when it did not come within limit seconds.
  double secondsUntil(const std::string& prefix, double limit) {
    double seconds = 0.0;
    while (log.countStarting(prefix) == 0) {
      if (seconds >= limit)
        return -1.0;
      block();
      seconds += frames / kRate;
    }
    return seconds;
  }

  VinylNotifications vinylNotifications;
  ilx::RefPtr<VelkTimer> timer{new VelkTimer(map.map.get())};
  ilx::RefPtr<CueCapturingDevice> device{new CueCapturingDevice};
  ScriptedTimecodeDecoder* decoder = nullptr;  // null with the real decoder
  std::unique_ptr<SignalPath> path;
  int frames;
  std::vector<double> left, right;
  std::vector<float> controlLeft, controlRight;
};
