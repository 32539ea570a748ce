// Engine-thread cost of applying and releasing a whole snapshot (139 units: every module on, four
// decks, four effect places) whose captured faders and knobs differ from the live ones, so they are set
// and put back. Target: an apply under 2 ms.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "tests/engine/controls/SnapshotTree.h"

namespace {

void BM_SnapshotApplyRelease(benchmark::State& state) {
  QTemporaryDir folder;
  SnapshotTest::SnapshotTree tree(folder.path());
  tree.press("AddSnapshot");
  for (const char* deck : {"DeckA", "DeckB", "DeckC", "DeckD"})
    Velk::setSwitch(tree.snap("snap1", deck), true);
  // Move every captured state away from its captured value.
  for (int deck = 0; deck < 4; ++deck)
    for (const char* name :
         {"/Mixer/Volume", "/Mixer/EqHigh", "/Mixer/EqMid", "/Mixer/EqLow", "/Mixer/EqGain", "/Deck/Key"})
      Velk::setControllerValue(tree.state(SnapshotTest::deckPath(deck, name)), 0.1f);
  for (auto _ : state) {
    tree.activate("snap1", true);
    tree.activate("snap1", false);
  }
  state.counters["per_apply_and_release"] =
      benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SnapshotApplyRelease)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
