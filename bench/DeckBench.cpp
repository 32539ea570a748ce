// ScratchDeck::render of one 512-frame block on a loaded 60 s track: at speed 1.0 without key lock
// (the jump-based reader) with cubic and with linear interpolation, at a key-lock stretch of 1.08,
// while scratching, and through the élastique reader. Each run also shows the share of one core
// that 4 decks and 8 samplers rendering like this would take at 44.1 kHz ("share_4d8s").
// Target: under 10 µs per block at speed 1.0 without key lock; the sum well under 10 % of a core.
//
// The deck loops over the first 50 s of the track, so a long run never reaches its end.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cmath>
#include <memory>

#include "engine/sources/AudioFixtures.h"
#include "engine/sources/LoadedTrack.h"
#include "engine/sources/deck/ScratchDeck.h"

namespace {

constexpr int32_t kBlock = 512;
constexpr int32_t kTrackFrames = 60 * 44100;
constexpr double kBlockPeriodSeconds = kBlock / 44100.0;

/// The 60 s track of the long fixture's signal, loaded and resident, shared by every run.
LoadedTrack& track() {
  static LoadedTrack* loaded = [] {
    auto* t = new LoadedTrack;
    Fixtures::writeLong(t->file("bench.wav"), kTrackFrames);
    t->load(t->file("bench.wav"));
    t->waitResident(0, kTrackFrames - 1, isLongFixture);
    return t;
  }();
  return *loaded;
}

enum class Case { Plain, Stretched, Scratching };

void renderBlocks(benchmark::State& state, bool elastique, bool cubic, Case kind) {
  LoadedTrack& t = track();
  t.device->qualityNormal = cubic;
  t.device->stretchMode = elastique ? 1 : 0;
  t.device->recordsDeckCalls = false;
  ScratchDeck deck(t.source, 44100.0, elastique, 0, t.listener.get(), t.device.get());
  deck.trackLoaded(44100.0);
  deck.setLoopPoints(0, 50 * 44100);
  deck.setLoopActive(true);
  if (kind == Case::Stretched) {
    deck.setKeylock(true);
    deck.setTempo(1.08, false);
  }
  deck.play();
  double left[kBlock], right[kBlock];
  for (int i = 0; i < 200; ++i)  // past the fades and, for élastique, the stretcher's start
    deck.render(left, right, kBlock);
  int64_t block = 0;
  for (auto _ : state) {
    if (kind == Case::Scratching) {
      deck.touchWheel(false);
      deck.scratchMove(block % 20 < 10 ? 0.004 : -0.004);  // a hand moving back and forth
    }
    deck.render(left, right, kBlock);
    benchmark::DoNotOptimize(left[kBlock - 1]);
    ++block;
  }
  // 12 sources each rendering one block per block period: the time measured over the time those
  // blocks would have to play in, divided among 12.
  state.counters["share_4d8s"] = benchmark::Counter(double(state.iterations()) * kBlockPeriodSeconds / 12.0,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  t.device->recordsDeckCalls = true;
}

void BM_Speed1Linear(benchmark::State& state) {
  renderBlocks(state, false, false, Case::Plain);
}
void BM_Speed1Cubic(benchmark::State& state) {
  renderBlocks(state, false, true, Case::Plain);
}
void BM_Stretch108(benchmark::State& state) {
  renderBlocks(state, false, true, Case::Stretched);
}
void BM_Scratching(benchmark::State& state) {
  renderBlocks(state, false, true, Case::Scratching);
}
void BM_ElastiqueStretch108(benchmark::State& state) {
  renderBlocks(state, true, true, Case::Stretched);
}
BENCHMARK(BM_Speed1Linear)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Speed1Cubic)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Stretch108)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scratching)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ElastiqueStretch108)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the track loader's owner-thread context needs one
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
