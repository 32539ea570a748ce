// Cost of the Device's per-block sync calls on four real signal paths with scripted sources: per
// deck its bar phase, tempo and play state, the master timing and the sync to the master clock
// (counter ns_per_deck, with the allocations, locks and sleeps per deck); and the clock mode's bar
// phase at the start and after 10 hours of an injected millisecond clock (ns_per_read).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "ThreadActivityCounters.h"
#include "common/state/StateTestSupport.h"
#include "engine/core/EngineListener.h"
#include "engine/signalpath/SignalPath.h"
#include "fakes/CallLog.h"
#include "fakes/FakeSignalPathParts.h"
#include "tests/engine/signalpath/SyncStep.h"

namespace {

double clockNowMs = 0.0;
double clockNow() {
  return clockNowMs;
}

struct Decks {
  Decks() : parts(std::make_shared<FakeSignalPathParts>(log)) {
    parts->prepare = [](FakeTimeStretchableAudioSource& source) { SyncStep::script(source); };
    for (int deck = 0; deck < 4; ++deck) {
      paths.push_back(std::make_unique<SignalPath>(deck, listener.get(), nullptr, nullptr, nullptr, parts));
      paths.back()->setSampleRate(44100.0);
      paths.back()->setBlockSize(256);
      paths.back()->setMillisecondClock(&clockNow);
    }
  }
  CallLog log;
  MapWithFactory map{nullptr};
  ilx::RefPtr<EngineListener> listener{new EngineListener(map.map.get())};
  std::shared_ptr<FakeSignalPathParts> parts;
  std::vector<std::unique_ptr<SignalPath>> paths;
};

void BM_SyncStep(benchmark::State& state) {
  Decks decks;
  double sink = 0.0;
  LoopActivity activity(state);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    activity.iterationStarts();
    for (auto& path : decks.paths)
      sink += SyncStep::run(*path, 126.0, 0.375);
    activity.iterationEnds();
  }
  const auto end = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(sink);
  const long long calls = static_cast<long long>(state.iterations()) * 4;
  state.counters["ns_per_deck"] = std::chrono::duration<double, std::nano>(end - start).count() / calls;
  activity.report("deck", calls);
}
BENCHMARK(BM_SyncStep);

void BM_ClockBarPhase(benchmark::State& state) {
  Decks decks;
  SignalPath& path = *decks.paths.front();
  clockNowMs = 1000.0;
  path.setClockMode(true);
  const double hoursMs = static_cast<double>(state.range(0)) * 3600.0 * 1000.0;
  double sink = 0.0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    clockNowMs = 1000.0 + hoursMs + 123.0;
    sink += path.getBarPhase(false, nullptr);
  }
  const auto end = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(sink);
  state.counters["ns_per_read"] =
      std::chrono::duration<double, std::nano>(end - start).count() / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ClockBarPhase)->ArgName("hours")->Arg(0)->Arg(10);

}  // namespace

BENCHMARK_MAIN();
