// Engine-thread cost of a deck's VstEffect node on real signal paths with rack doubles: one "Mix"
// change and one move of a learned "ParamKnob1", each from its state to the rack call. Counter
// us_per_change (target: under 10 us).

#include <benchmark/benchmark.h>

#include "common/state/translators/NormalizedFloatTranslator.h"
#include "engine/controls/VstFxControl.h"
#include "tests/engine/controls/FxTree.h"

namespace {

// Deck 1's node with a restored plug-in whose parameter 1 is learned on ParamKnob1.
struct VstTree : FxTree {
  VstTree() : FxTree(4, false) {
    map->createProperty("/Engine/StartupProgress",
                        NormalizedFloatTranslator::createInitialState(1.0f, 0.0f, 0.0f, 100.0f, -1.0f, "%.0f %%"),
                        true);
    map->createProperty("/Engine/VstManager/AvailablePlugins",
                        StringListTranslator::createInitialState(-1, -1, QStringList()), true);
    node = new VstFxControl(racks[0].get(), 0, listener.get(), map.map.get(), {});
    racks[0]->addChildWithValue(node.get(), "Node");
    start();
    Velk::setText(state("LastUsedEffectPath"), "/plugins/effect.so");
    Velk::setText(state("LastUsedLearnedState"),
                  "<root>\n<p type=\"knob\" number=\"0\" index=\"1\" "
                  "path=\"/Engine/Deck1/Mixer/FXRack/VstEffect/ParamKnob1\"/>\n</root>\n");
    map->setPropertyState(map->getProperty("/Engine/VstManager/AvailablePlugins"),
                          StringListTranslator::createInitialState(-1, -1, {"/plugins/effect.so"}));
  }
  Property* state(const char* name) {
    return map->getProperty(std::string("/Engine/Deck1/Mixer/FXRack/VstEffect/") + name);
  }
  ilx::RefPtr<VstFxControl> node;
};

void changes(benchmark::State& state, VstTree& tree, Property* control, const char* call) {
  tree.device->log.clear();
  int n = 0;
  for (auto _ : state) {
    Velk::setControllerValue(control, (n++ % 2) ? 0.25f : 0.75f);
    if (n % 4096 == 0) {
      state.PauseTiming();
      tree.device->log.clear();
      state.ResumeTiming();
    }
  }
  if (tree.device->log.starting(std::string("rack0.") + call).empty())
    state.SkipWithError("the change did not reach the rack");
  state.counters["us_per_change"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_VstMix(benchmark::State& state) {
  VstTree tree;
  changes(state, tree, tree.state("Mix"), "setEffectMix");
}

void BM_VstLearnedKnob(benchmark::State& state) {
  VstTree tree;
  changes(state, tree, tree.state("ParamKnob1"), "setEffectKnob");
}

BENCHMARK(BM_VstMix);
BENCHMARK(BM_VstLearnedKnob);

}  // namespace

BENCHMARK_MAIN();
