// Cost of one Device block with four fake decks (constant output, all playing, automatic master on):
// per block size, mixing mode and crossfader algorithm, with the cue crossfader off or running the
// same algorithm beside the main one. Counter us_per_block: microseconds per block.

#include <benchmark/benchmark.h>

#include "fakes/DeviceHarness.h"

namespace {

// Arguments: frames per block, 1 for internal mixing (0 external), algorithm, 1 for cue preview.
void BM_DeviceBlock(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  const bool internal = state.range(1) != 0;
  const int algorithm = static_cast<int>(state.range(2));
  const bool cuePreview = state.range(3) != 0;

  DeviceHarness h(frames);
  AudioDevice& device = *h.device;
  device.setAudioFormat(44100.0, frames);
  device.setInternalMixer(internal);
  device.setLimiterActive(true);
  device.setCrossfaderStyle(algorithm);
  if (cuePreview) {
    device.setCrossfaderCuePreview(true);
    device.setCrossfaderStyle(algorithm);
  }
  device.setCrossfaderPosition(0.3);
  device.enableCueSource(0);
  h.deck(0).pfl = true;
  for (int i = 0; i < 4; ++i) {
    h.deck(i).output = 0.1 * (i + 1);
    h.deck(i).playing = true;
  }
  device.setAutoMasterDeck(true);
  for (int i = 0; i < 20; ++i)
    h.run(frames);

  for (auto _ : state) {
    h.block(frames);
    benchmark::DoNotOptimize(h.master[0].data());
    benchmark::ClobberMemory();
  }
  state.counters["us_per_block"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_DeviceBlock)
    ->ArgNames({"frames", "internal", "algorithm", "cuePreview"})
    ->ArgsProduct({{64, 256, 512, 1024}, {1, 0}, benchmark::CreateDenseRange(0, 11, 1), {0, 1}});

}  // namespace

BENCHMARK_MAIN();
