// Engine-thread cost of a "Crossfader" change: the master node's handler, the facade and the real
// Device's crossfader setter (four real signal paths on fake sources behind it). Counter
// us_per_change.

#include <benchmark/benchmark.h>

#include "engine/controls/ControlStates.h"
#include "engine/controls/MasterControl.h"
#include "engine/facade/EngineWrapper.h"
#include "tests/engine/signalpath/SignalPathRig.h"

namespace {

void BM_CrossfaderChange(benchmark::State& state) {
  FourPaths rig(256);
  ilx::RefPtr<EngineWrapper> wrapper(new EngineWrapper(0));
  rig.listener->setEngineWrapper(wrapper.get());
  ilx::RefPtr<VelkNode> root(new VelkNode(nullptr, "Engine", rig.map.map.get(), nullptr));
  ilx::RefPtr<MasterControl> master(
      new MasterControl(root.get(), rig.listener.get(), rig.map.map.get(), nullptr, true));
  root->addChildWithValue(master.get(), "Node");
  wrapper->setDevice(rig.device.get());
  Property* crossfader = rig.map->getProperty("/Engine/Master/Crossfader");

  // Both positions lie away from the crossfader's ends, so each change is the position alone.
  const float positions[] = {0.3f, 0.7f};
  int n = 0;
  for (auto _ : state)
    Velk::setControllerValue(crossfader, positions[n++ % 2]);
  if (rig.device->crossfaderPosition() != static_cast<double>(positions[(n - 1) % 2]))
    state.SkipWithError("the change did not reach the Device");
  state.counters["us_per_change"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_CrossfaderChange);

}  // namespace

BENCHMARK_MAIN();
