// Engine-thread cost of a "TrackName" change: the deck node checks the name and the facade has the
// deck's real signal path replace its source and start the load (fake sources, so decoding itself
// is not included). Counter us_per_load.

#include <benchmark/benchmark.h>

#include "engine/controls/ControlStates.h"
#include "engine/controls/DeckControl.h"
#include "engine/core/NumberedName.h"
#include "engine/facade/EngineWrapper.h"
#include "tests/engine/signalpath/SignalPathRig.h"

namespace {

void BM_DeckLoad(benchmark::State& state) {
  FourPaths rig(256);
  ilx::RefPtr<EngineWrapper> wrapper(new EngineWrapper(0));
  rig.listener->setEngineWrapper(wrapper.get());
  ilx::RefPtr<VelkNode> root(new VelkNode(nullptr, "Engine", rig.map.map.get(), nullptr));
  ilx::RefPtr<VelkNode> deckNode(
      new VelkNode(root.get(), numberedName("Deck", 0), rig.map.map.get(), rig.listener.get()));
  root->addChildWithValue(deckNode.get(), "Node");
  ilx::RefPtr<DeckControl> deck(new DeckControl(deckNode.get(), 0, rig.listener.get(), rig.map.map.get(), nullptr));
  deckNode->addChildWithValue(deck.get(), "Node");
  wrapper->setDevice(rig.device.get());
  Property* trackName = rig.map->getProperty("/Engine/Deck1/Deck/TrackName");

  int n = 0;
  for (auto _ : state) {
    Velk::setText(trackName, QStringLiteral("/music/track%1.wav").arg(n++ % 2));
    state.PauseTiming();
    rig.device->idle();  // the replaced source goes on the next tick
    state.ResumeTiming();
  }
  state.counters["us_per_load"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_DeckLoad);

}  // namespace

BENCHMARK_MAIN();
