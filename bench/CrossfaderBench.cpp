// Cost of one stereo frame through each crossfader algorithm, at 44.1 and 96 kHz, on loud noise and
// on the digital silence that follows it (filters and envelopes decaying; with denormal numbers
// this case would cost many times the loud one). Counter per_frame: time per stereo frame.

#include "engine/audio/Crossfader.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr int kBlock = 512;

struct Side {
  std::vector<double> left, right;
  explicit Side(int frames) : left(frames), right(frames) {}
  StereoInput input(int offset) const { return {left.data() + offset, right.data() + offset}; }
};

Side loudNoise(int frames, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  Side side(frames);
  for (int i = 0; i < frames; ++i) {
    side.left[i] = uniform(generator);
    side.right[i] = uniform(generator);
  }
  return side;
}

// Arguments: algorithm index, sample rate, 0 for loud noise or 1 for the silence after it.
void BM_Crossfader(benchmark::State& state) {
  const auto algorithm = static_cast<unsigned>(state.range(0));
  const auto rate = static_cast<double>(state.range(1));
  const bool silent = state.range(2) != 0;
  const int frames = static_cast<int>(rate);  // one second, played in a loop
  const Side loudA = loudNoise(frames, 1), loudB = loudNoise(frames, 2), silence(frames);
  std::vector<double> outLeft(kBlock), outRight(kBlock);
  const StereoOutput out{outLeft.data(), outRight.data()};
  const double beatRate = 2.0 / rate;  // 120 BPM

  Crossfader crossfader;
  crossfader.setSampleRate(rate, kBlock);
  crossfader.setAlgorithm(algorithm);
  // A second of loud noise fills filters and envelopes and lets every glide settle.
  for (int offset = 0; offset + kBlock <= frames; offset += kBlock)
    crossfader.process(loudA.input(offset), loudB.input(offset), out, kBlock, -1.0, beatRate, false);

  const Side& a = silent ? silence : loudA;
  const Side& b = silent ? silence : loudB;
  int offset = 0;
  for (auto _ : state) {
    crossfader.process(a.input(offset), b.input(offset), out, kBlock, -1.0, beatRate, false);
    benchmark::DoNotOptimize(outLeft.data());
    benchmark::DoNotOptimize(outRight.data());
    benchmark::ClobberMemory();
    offset += kBlock;
    if (offset + kBlock > frames)
      offset = 0;
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
  state.counters["per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Crossfader)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 11, 1), {44100, 96000}, {0, 1}})
    ->ArgNames({"algorithm", "rate", "silent"});

}  // namespace

BENCHMARK_MAIN();
