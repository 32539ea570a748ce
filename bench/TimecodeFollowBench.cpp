// What following a record costs and how quickly a deck reacts to its timecode:
// - BM_FourDecksFollowing/frames: four real signal paths following generated timecode through real
//   decoders (fake sources behind them), per host block size. Counters: core_percent (share of one
//   core at 44.1 kHz, mean) and p999_us (99.9th percentile of one block of four decks).
// - BM_FollowerChunk/1: one 64-frame block following a scripted decoder (one chunk per iteration);
//   /0 is the same block without external control, so the difference is the follower's own work.
// - BM_Reaction: milliseconds from the signal's start to the first followed position, and from its
//   loss to speed 0 and to the stop report (-1 when it does not come within five seconds).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "tests/engine/signalpath/VinylRig.h"
#include "tests/engine/signalpath/timecode/generator/TimecodeGenerator.h"

namespace {

constexpr double kRate = 44100.0;
constexpr int kGeneration = 4;

/// Seconds of generated timecode from a record second on, rendered once (the generator allocates).
struct RenderedRecord {
  RenderedRecord(double fromSecond, double seconds) {
    const size_t n = static_cast<size_t>(seconds * kRate);
    left.resize(n);
    right.resize(n);
    TimecodeGenerator generator(kGeneration);
    generator.render(left.data(), right.data(), static_cast<int>(n), fromSecond * kRate, 1.0, kRate);
  }
  std::vector<float> left, right;
};

void BM_FourDecksFollowing(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  const RenderedRecord record(100.0, 20.0);
  std::vector<std::unique_ptr<VinylPath>> decks;
  for (int deck = 0; deck < 4; ++deck) {
    decks.push_back(std::make_unique<VinylPath>(frames, true));
    decks.back()->path->setTimecodeGeneration(kGeneration);
    decks.back()->path->setExternalControl(true, false, false);
    decks.back()->source()->logMotion = false;
    decks.back()->source()->length = 1 << 30;
  }
  std::vector<double> timings;
  timings.reserve(1 << 20);
  size_t offset = 0;
  for (auto _ : state) {
    if (offset + static_cast<size_t>(frames) > record.left.size())
      offset = 0;  // the needle jumps back: a real record's start again
    const auto start = std::chrono::steady_clock::now();
    for (auto& deck : decks)
      deck->path->process(deck->left.data(), deck->right.data(), record.left.data() + offset,
                          record.right.data() + offset, frames);
    const auto end = std::chrono::steady_clock::now();
    if (timings.size() < timings.capacity())
      timings.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    offset += static_cast<size_t>(frames);
  }
  if (timings.empty())
    return;
  double sum = 0.0;
  for (double t : timings)
    sum += t;
  const double blockUs = frames / kRate * 1e6;
  std::sort(timings.begin(), timings.end());
  state.counters["core_percent"] = sum / timings.size() / blockUs * 100.0;
  state.counters["p999_us"] = timings[std::min(timings.size() - 1, static_cast<size_t>(timings.size() * 0.999))];
}
BENCHMARK(BM_FourDecksFollowing)->Arg(64)->Arg(256)->Arg(1024);

void BM_FollowerChunk(benchmark::State& state) {
  VinylPath rig(64);
  rig.path->setExternalControl(state.range(0) != 0, false, false);
  rig.source()->logMotion = false;
  rig.playRecord(1000.0, 1.0, 60.0);
  for (auto _ : state) {
    rig.path->process(rig.left.data(), rig.right.data(), rig.controlLeft.data(), rig.controlRight.data(), 64);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FollowerChunk)->Arg(0)->Arg(1);

void BM_Reaction(benchmark::State& state) {
  for (auto _ : state) {
    const RenderedRecord record(100.0, 3.0);
    VinylPath rig(64, true);
    rig.path->setTimecodeGeneration(kGeneration);
    rig.path->setExternalControl(true, false, false);
    rig.source()->logMotion = false;
    rig.source()->length = 1 << 30;
    const double blockMs = 64 / kRate * 1000.0;
    double toPosition = -1.0;
    size_t offset = 0;
    for (; offset + 64 <= record.left.size(); offset += 64) {
      std::copy_n(record.left.data() + offset, 64, rig.controlLeft.begin());
      std::copy_n(record.right.data() + offset, 64, rig.controlRight.begin());
      rig.block();
      if (toPosition < 0.0 && rig.source()->externalSpeed.load() != 0.0)
        toPosition = (offset / 64 + 1) * blockMs;
    }
    std::fill(rig.controlLeft.begin(), rig.controlLeft.end(), 0.0f);
    std::fill(rig.controlRight.begin(), rig.controlRight.end(), 0.0f);
    double toSpeedZero = -1.0, toStop = -1.0;
    for (int block = 1; block * blockMs < 5000.0 && (toSpeedZero < 0.0 || toStop < 0.0); ++block) {
      rig.block();
      if (toSpeedZero < 0.0 && rig.source()->externalSpeed.load() == 0.0)
        toSpeedZero = block * blockMs;
      if (toStop < 0.0 && rig.log.countStarting("listener.skipProtectionEnded 0 0") > 0)
        toStop = block * blockMs;
    }
    state.counters["start_to_position_ms"] = toPosition;
    state.counters["loss_to_speed0_ms"] = toSpeedZero;
    state.counters["loss_to_stop_report_ms"] = toStop;
  }
}
BENCHMARK(BM_Reaction)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
