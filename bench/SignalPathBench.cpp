// Cost of the signal path's own block work for four decks (fake constant sources, the fake
// equaliser and rack, no Device behind them, so the cue send is left out): per block size, the mean
// and the 99.9th percentile of one deck's block. Counters us_per_deck (mean) and p999_us_per_deck.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "common/state/StateTestSupport.h"
#include "engine/core/EngineListener.h"
#include "engine/signalpath/SignalPath.h"
#include "fakes/CallLog.h"
#include "fakes/FakeSignalPathParts.h"

namespace {

void BM_SignalPathBlock(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  CallLog log;
  MapWithFactory map{nullptr};
  ilx::RefPtr<EngineListener> listener(new EngineListener(map.map.get()));
  auto parts = std::make_shared<FakeSignalPathParts>(log);
  parts->prepare = [](FakeTimeStretchableAudioSource& source) {
    source.output = 0.25;
    source.playing = true;
    source.beatLength = 22050.0;
    source.currentBpm = 120.0;
  };
  std::vector<std::unique_ptr<SignalPath>> decks;
  for (int deck = 0; deck < 4; ++deck) {
    decks.push_back(std::make_unique<SignalPath>(deck, listener.get(), nullptr, nullptr, nullptr, parts));
    decks.back()->setSampleRate(44100.0);
    decks.back()->setBlockSize(frames);
    decks.back()->setEqGain(-3.0);
    decks.back()->setVolume(0.8);
  }
  parts->racks[1]->activeEffect = true;
  std::vector<double> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
  std::vector<double> timings;
  timings.reserve(1 << 22);

  for (auto _ : state) {
    for (auto& deck : decks) {
      const auto start = std::chrono::steady_clock::now();
      deck->process(left.data(), right.data(), nullptr, nullptr, frames);
      const auto end = std::chrono::steady_clock::now();
      if (timings.size() < timings.capacity())
        timings.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    benchmark::DoNotOptimize(left.data());
    benchmark::ClobberMemory();
  }
  if (!timings.empty()) {
    double sum = 0.0;
    for (double t : timings)
      sum += t;
    const size_t at = std::min(timings.size() - 1, static_cast<size_t>(timings.size() * 0.999));
    std::nth_element(timings.begin(), timings.begin() + static_cast<long>(at), timings.end());
    state.counters["us_per_deck"] = sum / static_cast<double>(timings.size());
    state.counters["p999_us_per_deck"] = timings[at];
  }
}

BENCHMARK(BM_SignalPathBlock)->ArgName("frames")->Arg(64)->Arg(256)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
