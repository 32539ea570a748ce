// The sampler players' block: eight playing unit samplers, four of them looping in sync with the
// master, with the metronome clicking and the track preview playing, per 512-frame block: the
// tempo sync, the cue recording pass, the rack's output, the click and the preview (target: under
// 100 µs). The Device re-syncs the samplers on request, not every block: the main figure syncs
// them every 32 blocks (a third of a second), the worst case every block. A single synced sampler
// gives the per-sampler figure.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "Target.h"
#include "common/analysis/PeakFileManager.h"
#include "common/state/StateMap.h"
#include "common/state/StateTestSupport.h"
#include "engine/core/EngineListener.h"
#include "engine/sources/AudioFixtures.h"
#include "engine/sources/DirectAccessSource.h"
#include "engine/sources/deck/DeckSource.h"
#include "engine/sources/samplers/MetronomePlayer.h"
#include "engine/sources/samplers/TrackPreviewPlayer.h"
#include "engine/sources/samplers/UnitSampler.h"
#include "engine/sources/samplers/UnitSamplerRack.h"
#include "fakes/FakeDevice.h"
#include "support/WaitUntil.h"

namespace {

constexpr int kBlock = 512;
constexpr double kRate = 44100.0;
constexpr int kLoopFrames = 4 * 44100;  // two bars at 120 BPM
constexpr int kLongFrames = 30 * 44100;

/// The players with their sources loaded and decoded, and the Device's block buffers.
struct Players {
  explicit Players(int samplers) : rack(listener.get(), device.get(), samplers) {
    device->recordsDeckCalls = false;
    const QString loop = write("loop.wav", kLoopFrames);
    const QString longSample = write("long.wav", kLongFrames);
    rack.setBlockSize(kBlock);
    rack.setSampleRate(kRate);
    rack.setSpeedModeAll(true);
    for (int i = 0; i < samplers; ++i) {
      const bool synced = i % 2 == 0;
      rack.setSamplerName(i, QString());
      rack.unit(i).source().trackLoader()->setPaced(false);
      rack.unit(i).load(synced ? loop : longSample);
      rack.setLoop(i, synced);
      wait(rack.unit(i).source());
      rack.playSampler(i);
    }
    metronome.setBlockSize(kBlock);
    metronome.setSamplePath(write("click.wav", 3000));
    metronome.start();
    metronome.source().trackLoader()->setPaced(false);
    wait(metronome.source());
    preview.setBlockSize(kBlock);
    preview.setSampleRate(kRate);
    preview.setFile(longSample);
    preview.setToChannel(0, true);
    preview.source().trackLoader()->setPaced(false);
    wait(preview.source());
  }
  ~Players() { PeakFileManager::destroyInstance(); }

  QString write(const char* name, int frames) {
    Fixtures::writeLong(Fixtures::fileIn(folder.path(), name), frames);
    return folder.path() + "/" + name;
  }
  static void wait(DeckSource& source) {
    TestSupport::waitFor([&] { return source.isFullyDecoded(); }, 120000);
  }
  /// A free sampler or the preview near its end starts over (outside the timing).
  void rewindFreePlayers() {
    for (int i = 1; i < rack.count(); i += 2)
      if (rack.unit(i).source().getPosition() > kLongFrames - 8 * kBlock)
        rack.playSampler(i);
  }
  void idle() {
    rack.idle();
    metronome.idle();
    preview.idle();
  }

  bool made = (PeakFileManager::createInstance(), true);
  QTemporaryDir folder;
  MapWithFactory map{nullptr};
  ilx::RefPtr<EngineListener> listener{new EngineListener(map.map.get())};
  ilx::RefPtr<FakeDevice> device{new FakeDevice};
  UnitSamplerRack rack;
  MetronomePlayer metronome{listener.get(), device.get()};
  TrackPreviewPlayer preview{listener.get(), device.get()};
  std::vector<double> master[2] = {std::vector<double>(kBlock), std::vector<double>(kBlock)};
  std::vector<double> cue[2] = {std::vector<double>(kBlock), std::vector<double>(kBlock)};
};

/// The master's bar phase one block later (a bar of 120 BPM).
double nextPhase(double phase) {
  phase += kBlock / (4.0 * 22050.0);
  return phase >= 1.0 ? phase - 1.0 : phase;
}

/// Blocks of samplers playing, the Device's engine tick every 8 blocks (not timed); withAll adds
/// the cue recording pass, the metronome and the preview.
void runBlocks(benchmark::State& state, int samplers, bool withAll) {
  const int syncEvery = static_cast<int>(state.range(0));
  Players players(samplers);
  double phase = 0.0;
  int64_t block = 0;
  Bench::TargetTimer timer;
  for (auto _ : state) {
    timer.start();
    phase = nextPhase(phase);
    if (block % syncEvery == 0)
      players.rack.syncAllSamplers(120.0, phase, 0, true);
    if (withAll) {
      players.metronome.tick(120.0, phase, 0);
      players.rack.recordBlock(players.cue[0].data(), players.cue[1].data(), kBlock, 1000, 120.0);
    }
    players.rack.process(players.master[0].data(), players.master[1].data(), kBlock);
    if (withAll) {
      players.metronome.process(players.master[0].data(), players.master[1].data(), kBlock, 0.3);
      players.preview.mixToPair(players.cue[0].data(), players.cue[1].data(), kBlock);
    }
    benchmark::DoNotOptimize(players.master[0].data());
    timer.stop();
    if (++block % 8 == 0) {
      state.PauseTiming();
      players.idle();
      players.rewindFreePlayers();
      state.ResumeTiming();
    }
  }
  if (withAll)
    timer.report(state, Bench::TargetTimer::Mean, 0.100);
}

void BM_SamplersBlock(benchmark::State& state) {
  runBlocks(state, 8, true);
}
BENCHMARK(BM_SamplersBlock)->Arg(32)->Arg(1)->ArgName("syncEvery")->Unit(benchmark::kMicrosecond);

void BM_OneSyncedSampler(benchmark::State& state) {
  runBlocks(state, 1, false);
}
BENCHMARK(BM_OneSyncedSampler)->Arg(32)->Arg(1)->ArgName("syncEvery")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
