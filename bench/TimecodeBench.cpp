// The timecode decoder's cost and lock-on in every generation: process on 64-frame chunks of generated
// signal at 44.1 kHz (mean and 99th percentile per chunk, and the CPU time per second of stereo input,
// whose target is 12.5 ms so that four decoders stay under 5 % of one core), and the timecode frames
// from the start of the signal to the first position (target: at most 8), forwards and backwards.
//
// The process benchmark also counts heap allocations, mutex locks and blocking calls, which must stay
// at zero.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "DecoderRun.h"
#include "ThreadActivityCounters.h"
#include "TimecodeGenerator.h"
#include "engine/signalpath/timecode/TimecodeDecoder.h"

namespace {

constexpr int kChunk = 64;
constexpr double kRate = 44100.0;

void BM_TimecodeProcess(benchmark::State& state) {
  const int generation = static_cast<int>(state.range(0));
  // Ten seconds of signal, played round and round.
  constexpr int kChunks = 6890;
  TimecodeGenerator generator(generation);
  std::vector<float> left(kChunks * kChunk), right(kChunks * kChunk);
  generator.render(left.data(), right.data(), kChunks * kChunk, 5000.0 * generator.frameLength(), 1.0, kRate);
  auto decoder = TimecodeDecoder::create(kChunk, kRate);
  decoder->setGeneration(generation);
  std::vector<double> nanoseconds;
  nanoseconds.reserve(static_cast<size_t>(state.max_iterations));

  LoopActivity activity(state);
  int c = 0;
  for (auto _ : state) {
    activity.iterationStarts();
    const auto start = std::chrono::steady_clock::now();
    double speed, quality, position;
    int count = 1;
    decoder->process(left.data() + c * kChunk, right.data() + c * kChunk, kChunk, &speed, &quality, &position, &count);
    benchmark::DoNotOptimize(position);
    nanoseconds.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
    c = (c + 1) % kChunks;
    activity.iterationEnds();
  }
  activity.report("chunk", state.iterations());

  std::sort(nanoseconds.begin(), nanoseconds.end());
  double sum = 0.0;
  for (double ns : nanoseconds)
    sum += ns;
  const double mean = nanoseconds.empty() ? 0.0 : sum / nanoseconds.size();
  state.counters["mean_ns/chunk"] = mean;
  state.counters["p99_ns/chunk"] = nanoseconds.empty() ? 0.0 : nanoseconds[nanoseconds.size() * 99 / 100];
  state.counters["cpu_ms/s_of_input"] = mean * (kRate / kChunk) / 1e6;
}

BENCHMARK(BM_TimecodeProcess)->DenseRange(0, 8)->Unit(benchmark::kNanosecond);

void BM_TimecodeLockOn(benchmark::State& state) {
  const int generation = static_cast<int>(state.range(0));
  const double speed = state.range(1) > 0 ? 1.0 : -1.0;
  double frames = 0.0;
  for (auto _ : state) {
    DecoderRun run(generation, 5000.0);
    run.play(1.0, speed);
    const auto& chunks = run.chunks();
    const auto first =
        std::find_if(chunks.begin(), chunks.end(), [](const DecodedChunk& c) { return c.position >= 0; });
    frames = first == chunks.end() ? INFINITY : std::fabs(first->truth - chunks.front().truth);
  }
  state.counters["lock_frames"] = frames;
}

BENCHMARK(BM_TimecodeLockOn)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 8, 1), {1, -1}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
