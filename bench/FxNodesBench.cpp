// Engine-thread cost of the effect nodes on real signal paths with rack doubles: loading a preset of
// four filled slots into a deck's rack (file read, restore, every setting to the rack), and one
// knob move from its state to the rack call, from the slot's own "ParamKnob" and from the hyper
// effect's "HyperFXControlParam" while its touch is held. Counters ms_per_load and us_per_change.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "tests/engine/controls/FxTree.h"

namespace {

void BM_PresetLoad(benchmark::State& state) {
  FxTree tree;
  QTemporaryDir folder;
  Velk::setText(tree.effectsPath(), folder.path());
  const char* effects[] = {"Delay", "Flanger", "Brake", "Dual-Filter"};
  for (int place = 0; place < 4; ++place) {
    tree.choose(0, place, effects[place]);
    Velk::setControllerValue(tree.slot(0, place, "ParamKnob"), 0.3f);
  }
  const QString preset = folder.filePath("four.efx");
  Velk::setText(tree.rack(0, "Save"), preset);
  Property* load = tree.rack(1, "Load");
  for (auto _ : state) {
    Velk::setText(load, preset);
    state.PauseTiming();
    tree.device->log.clear();
    state.ResumeTiming();
  }
  state.counters["ms_per_load"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-3,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void knobChanges(benchmark::State& state, FxTree& tree, Property* knob) {
  int n = 0;
  for (auto _ : state) {
    Velk::setControllerValue(knob, (n++ % 2) ? 0.25f : 0.75f);
    if (n % 4096 == 0) {
      state.PauseTiming();
      tree.device->log.clear();
      state.ResumeTiming();
    }
  }
  state.counters["us_per_change"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SlotKnob(benchmark::State& state) {
  FxTree tree;
  tree.choose(0, 0, "Flanger");
  knobChanges(state, tree, tree.slot(0, 0, "ParamKnob"));
}

void BM_HyperKnobTouched(benchmark::State& state) {
  FxTree tree;
  tree.choose(2, 1, "Flanger");
  Velk::setSelectedEntry(tree.hyperState("HyperFXControlFX"), 10);  // Deck 3 FX 2
  Velk::setSwitch(tree.hyperState("HyperFXControlTouch"), true);
  knobChanges(state, tree, tree.hyperState("HyperFXControlParam"));
}

BENCHMARK(BM_PresetLoad);
BENCHMARK(BM_SlotKnob);
BENCHMARK(BM_HyperKnobTouched);

}  // namespace

BENCHMARK_MAIN();
