// The deck source's hot paths: the time from a threaded load and play to the first block that
// sounds, for a local 5-minute WAV and MP3 (target: under 50 ms for every load), and one
// 512-frame block at speed 1.0 without key lock, scratch deck and reader included (target: under
// 10 µs).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "FiveMinuteTracks.h"
#include "Target.h"
#include "common/analysis/PeakFileManager.h"
#include "common/state/StateMap.h"
#include "common/state/StateTestSupport.h"
#include "engine/core/EngineListener.h"
#include "engine/sources/AudioFixtures.h"
#include "engine/sources/DirectAccessSource.h"
#include "engine/sources/deck/DeckSource.h"
#include "fakes/FakeDevice.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBlock = 512;
constexpr auto kBlockTime = std::chrono::microseconds(kBlock * 1000000LL / 44100);

/// What a deck source needs around it.
struct Parts {
  Parts() { PeakFileManager::createInstance(); }
  ~Parts() { PeakFileManager::destroyInstance(); }
  /// paced: the loader's analysis pauses between its steps, as in the program.
  std::unique_ptr<DeckSource> source(bool paced) {
    auto made = std::make_unique<DeckSource>(44100.0, 0, -1, false, listener.get(), device.get());
    made->trackLoader()->setPaced(paced);
    return made;
  }
  BenchTracks::Decoders decoders;
  MapWithFactory map{nullptr};
  ilx::RefPtr<EngineListener> listener{new EngineListener(map.map.get())};
  ilx::RefPtr<FakeDevice> device{new FakeDevice};
};

bool sounds(const std::vector<double>& left) {
  for (double x : left)
    if (std::fabs(x) > 1e-6)
      return true;
  return false;
}

void timeToFirstSound(benchmark::State& state, const juce::File& track) {
  if (!track.existsAsFile()) {
    state.SkipWithError("no fixture: the encoder failed");
    return;
  }
  Parts parts;
  const QString path = QString::fromUtf8(track.getFullPathName().toRawUTF8());
  std::vector<double> left(kBlock), right(kBlock);
  double total = 0.0;
  Bench::TargetTimer timer;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<DeckSource> source = parts.source(true);
    state.ResumeTiming();
    const auto start = Clock::now();
    const double processStart = Bench::processCpuSeconds(), threadStart = Bench::threadCpuSeconds();
    source->load(path, false, -1.0, true, false);
    source->play();
    // The blocks come at the sound card's pace, as the audio thread asks for them: read faster, the
    // deck would play far into the track before its start is in memory, and the first block that
    // sounds would tell how long the whole track takes to stream in.
    auto due = start;
    do {
      std::this_thread::sleep_until(due);
      due += kBlockTime;
      source->readBlock(left.data(), right.data(), kBlock);
    } while (!sounds(left) && Clock::now() - start < std::chrono::seconds(10));
    if (!sounds(left)) {
      state.SkipWithError("the track does not decode here");
      return;
    }
    const double wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    total += wallMs;
    // Velk's own work is the loader's: the process's CPU less this thread's reading loop.
    timer.add(1e3 * (Bench::processCpuSeconds() - processStart - (Bench::threadCpuSeconds() - threadStart)), wallMs);
    state.PauseTiming();
    source.reset();
    track.withFileExtension(".vkd").deleteFile();
    state.ResumeTiming();
  }
  state.counters["ms_to_sound"] = total / state.iterations();
  timer.report(state, Bench::TargetTimer::Worst, 50.0);
}

void BM_WavLoadToFirstSound(benchmark::State& state) {
  timeToFirstSound(state, BenchTracks::clickTrack());
}
BENCHMARK(BM_WavLoadToFirstSound)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Mp3LoadToFirstSound(benchmark::State& state) {
  timeToFirstSound(state, BenchTracks::mp3ClickTrack());
}
BENCHMARK(BM_Mp3LoadToFirstSound)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReadBlock512(benchmark::State& state) {
  Parts parts;
  std::unique_ptr<DeckSource> source = parts.source(false);
  const juce::File track = Fixtures::fileIn(BenchTracks::folder().path(), "ramp.wav");
  Fixtures::writeLong(track, 10 * 44100);
  source->load(QString::fromUtf8(track.getFullPathName().toRawUTF8()), false, -1.0, false, false);
  // A loop the streaming buffer keeps resident, so every block reads the track, not silence.
  source->setLoopPoints(44100, 3 * 44100, false);
  source->setLoopActive(true, false);
  source->setPosition(44100, 0);
  source->play();
  std::vector<double> left(kBlock), right(kBlock);
  const auto warm = Clock::now();
  while (Clock::now() - warm < std::chrono::seconds(1))
    source->readBlock(left.data(), right.data(), kBlock);
  for (auto _ : state) {
    source->readBlock(left.data(), right.data(), kBlock);
    benchmark::DoNotOptimize(left.data());
  }
}
BENCHMARK(BM_ReadBlock512)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
