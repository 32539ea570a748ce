// Cost of the deck effects per stereo frame at 44.1 kHz in 512-frame blocks: one row per effect
// (knob 0.5, mix 1, as an insert and as a send), the deck equaliser active and idle, and the rack's
// own work per active effect (effects whose DSP only copies). Counter per_frame (seconds with their
// SI prefix); the rack rows also per_effect. Targets: equaliser 80 ns active and 5 ns idle, Delay
// 25 ns, rack 10 ns per active effect.

#include <benchmark/benchmark.h>

#include <vector>

#include "engine/effects/DeckEqualizer.h"
#include "engine/effects/EffectTypeName.h"
#include "engine/effects/OutputLimiter.h"
#include "tests/engine/effects/EffectRender.h"

namespace {

constexpr int kBlock = RackRender::kBlock;

/// Time per frame (shown with its SI prefix, "15.3n" for 15.3 ns).
benchmark::Counter timePerFrame(double frames) {
  return benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

/// The timed loop: one block of input through the rack per iteration.
void runBlocks(benchmark::State& state, RackRender& render, const std::vector<double>& input) {
  std::vector<double> left(kBlock), right(kBlock);
  for (auto _ : state) {
    std::copy(input.begin(), input.end(), left.begin());
    std::copy(input.begin(), input.end(), right.begin());
    render.runBlock(left.data(), right.data(), kBlock);
    benchmark::DoNotOptimize(left.data());
  }
  state.counters["per_frame"] = timePerFrame(kBlock);
}

void BM_Equalizer(benchmark::State& state) {
  const bool silent = state.range(0) != 0;
  DeckEqualizer eq;
  eq.setSampleRate(RackRender::kRate);
  eq.setLowFrequency(250.0);
  eq.setHighFrequency(5000.0);
  eq.setLowGain(-6.0);
  eq.setMidGain(3.0);
  eq.setHighGain(-2.0);
  const std::vector<double> input = silent ? std::vector<double>(kBlock, 0.0) : noise(kBlock, 1, 0.5);
  std::vector<double> left(kBlock), right(kBlock);
  for (int block = 0; block < 40; ++block) {  // a silent bank goes idle after 200 ms
    left = input;
    right = input;
    eq.process(left.data(), right.data(), kBlock);
  }
  for (auto _ : state) {
    std::copy(input.begin(), input.end(), left.begin());
    std::copy(input.begin(), input.end(), right.begin());
    eq.process(left.data(), right.data(), kBlock);
    benchmark::DoNotOptimize(left.data());
  }
  state.counters["per_frame"] = timePerFrame(kBlock);
}
BENCHMARK(BM_Equalizer)->ArgName("silent")->Arg(0)->Arg(1);

/// One effect type (by its number) at place 0 of a rack, as an insert (send 0) or a send (1).
void BM_Effect(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  const bool send = state.range(1) != 0;
  state.SetLabel(Velk::effectTypeName(type).toStdString() + (send ? " send" : " insert"));
  EffectRig rig;
  DeckEffectsRack rack(0, rig.listener.get());
  RackRender render(rack);
  render.idleAfterBlock = false;
  rack.setEffect(0, Velk::effectTypeName(type));
  rack.setEffectSendMode(0, send);
  rack.setEffectKnob(0, 0, 0.5);
  rack.setEffectMix(0, 1.0);
  rack.setEffectEnabled(0, true);
  rack.setEffectTap(0, 375.0);
  runBlocks(state, render, noise(kBlock, 2, 0.5));
  rack.idle();
}
BENCHMARK(BM_Effect)->ArgNames({"type", "send"})->Args({3, 0})->Args({3, 1});
// Brake, Reverse, Beat-Reverse, Repeat, Re-Order, Resonator, Compressor and Feedback. Over all
// effects the three costliest together stay within 283 ns: three slots on four decks then take under
// 5 % of a core.
BENCHMARK(BM_Effect)->ArgNames({"type", "send"})->ArgsProduct({benchmark::CreateDenseRange(8, 15, 1), {0, 1}});

// Reverb (type 1), target 90 ns per frame.
BENCHMARK(BM_Effect)->ArgNames({"type", "send"})->Args({1, 0});

/// The output limiter on a stereo pair, limiting (full-scale noise) or not; target 40 ns per frame.
void BM_Limiter(benchmark::State& state) {
  const bool limiting = state.range(0) != 0;
  EffectRig rig;
  OutputLimiter limiter(true, rig.listener.get());
  limiter.setSampleRate(RackRender::kRate);
  const std::vector<double> input = noise(kBlock, 4, limiting ? 1.0 : 0.5);
  std::vector<double> left(kBlock), right(kBlock);
  for (auto _ : state) {
    std::copy(input.begin(), input.end(), left.begin());
    std::copy(input.begin(), input.end(), right.begin());
    limiter.process(left.data(), right.data(), kBlock);
    benchmark::DoNotOptimize(left.data());
  }
  state.counters["per_frame"] = timePerFrame(kBlock);
}
BENCHMARK(BM_Limiter)->ArgName("limiting")->Arg(0)->Arg(1);
// Flanger, Dual-Filter, Distortion, Phaser and Strobe: 94 ns each.
BENCHMARK(BM_Effect)->ArgNames({"type", "send"})->Args({2, 0})->Args({4, 0})->Args({5, 0})->Args({6, 0})->Args({7, 0});

/// The rack's own work: effects whose DSP only copies, at places 0..count-1, in the default mode
/// (send 0) or the send/insert mode with every effect a send (send 1).
void BM_RackOverhead(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool send = state.range(1) != 0;
  EffectRig rig;
  DeckEffectsRack rack(0, rig.listener.get(), linearEffects({{1, {1.0, 0.0}}}));
  RackRender render(rack);
  render.idleAfterBlock = false;
  rack.setEffectRackDefaultMode(!send);
  for (int place = 0; place < count; ++place) {
    rack.setEffect(place, "Reverb");
    rack.setEffectSendMode(place, send);
    rack.setEffectMix(place, 1.0);
    rack.setEffectEnabled(place, true);
  }
  runBlocks(state, render, noise(kBlock, 3, 0.5));
  rack.idle();
  state.counters["per_effect"] = timePerFrame(double(kBlock) * count);
}
BENCHMARK(BM_RackOverhead)->ArgNames({"effects", "send"})->Args({1, 0})->Args({4, 0})->Args({4, 1});

}  // namespace

BENCHMARK_MAIN();
