// Engine-thread cost of a deck's speed part on the real deck node and facade with recording signal
// paths: one "Speed" move from its state to the DeckWrapper's setSpeed call (with the lamp, the
// speed display and the platter motor it keeps in step), and one speed report of the audio thread
// applied at the engine tick. Counter us_per_change.

#include <benchmark/benchmark.h>

#include "tests/engine/controls/DeckTree.h"

namespace {

void perChange(benchmark::State& state) {
  state.counters["us_per_change"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SpeedFader(benchmark::State& state) {
  DeckTree tree(1);
  Property* speed = tree.state(0, "Speed");
  int n = 0;
  for (auto _ : state) {
    Velk::setControllerValue(speed, (n++ % 2) ? 0.25f : 0.75f);
    if (n % 4096 == 0) {
      state.PauseTiming();
      tree.device->log.clear();
      state.ResumeTiming();
    }
  }
  perChange(state);
}

void BM_SpeedReport(benchmark::State& state) {
  DeckTree tree(1);
  int n = 0;
  for (auto _ : state) {
    tree.listener->speedChanged(0, (n++ % 2) ? 1.02 : 0.98, 0, 1.0);
    tree.timer->tick();
  }
  perChange(state);
}

BENCHMARK(BM_SpeedFader);
BENCHMARK(BM_SpeedReport);

}  // namespace

BENCHMARK_MAIN();
