// The panel's AAC extraction against FFmpeg's bare decode loop of the same file, in the same run: a
// 5-minute 44.1 kHz AAC file read through QTAudioSession in 4096-frame calls (targets: more than
// 100 × real time, within 1.3 × of the bare loop), and one 4096-frame read at a random place after
// setPosition (target: under 2 ms). The session's benchmark reports the ratio to the bare loop on
// the thread's CPU clock (both decode on the calling thread), from one bare loop beside each of
// its own reads of the file, outside its timing.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <random>
#include <vector>

#include "DecodeBenchTools.h"
#include "Target.h"
#include "app/library/QTAudioSession.h"

namespace {

constexpr int kSeconds = 300;
constexpr int kCallFrames = 4096;
constexpr double kTargetSessionOverBare = 1.3;

using BenchDecode::run;

/// A two-tone source with a little noise as AAC at 128 kbit/s, encoded once per run; empty when a
/// tool failed.
QString track() {
  static QTemporaryDir folder;
  static const bool made = [] {
    const QString source = folder.path() + "/source.wav";
    return run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", source, "synth", QString::number(kSeconds), "sine",
                       "440", "sine", "660", "whitenoise", "vol", "0.5"}) &&
           run("ffmpeg",
               {"-v", "error", "-y", "-i", source, "-c:a", "aac", "-b:a", "128k", folder.path() + "/bench.m4a"});
  }();
  return made ? folder.path() + "/bench.m4a" : QString();
}

struct Stereo {
  std::vector<int32_t> left = std::vector<int32_t>(kCallFrames);
  std::vector<int32_t> right = std::vector<int32_t>(kCallFrames);
};

void BM_AacSessionRead(benchmark::State& state) {
  const QString path = track();
  Stereo buffer;
  double sessionCpu = 0.0, sessionWall = 0.0, bareCpu = 0.0, bareWall = 0.0;
  for (auto _ : state) {
    double cpu = Bench::threadCpuSeconds(), wall = Bench::wallSeconds();
    {
      QTAudioSession session;
      if (!session.open(path) || session.beginExtraction(0, session.sampleCount()) != 0) {
        state.SkipWithError("no session");
        return;
      }
      for (int64_t at = 0; at < session.sampleCount(); at += kCallFrames)
        session.read(kCallFrames * 4, false, buffer.left.data(), buffer.right.data());
      benchmark::DoNotOptimize(buffer.left.data());
    }
    sessionCpu += Bench::threadCpuSeconds() - cpu;
    sessionWall += Bench::wallSeconds() - wall;
    state.PauseTiming();
    cpu = Bench::threadCpuSeconds();
    wall = Bench::wallSeconds();
    if (!BenchDecode::bareDecode(path.toStdString())) {
      state.SkipWithError("no input");
      return;
    }
    bareCpu += Bench::threadCpuSeconds() - cpu;
    bareWall += Bench::wallSeconds() - wall;
    state.ResumeTiming();
  }
  state.counters["xRealTime"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
  Bench::reportTarget(state, "x_bare", sessionCpu / bareCpu, sessionWall / bareWall, kTargetSessionOverBare);
}
BENCHMARK(BM_AacSessionRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AacBareDecode(benchmark::State& state) {
  const std::string path = track().toStdString();
  for (auto _ : state) {
    if (!BenchDecode::bareDecode(path)) {
      state.SkipWithError("no input");
      return;
    }
  }
  state.counters["xRealTime"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AacBareDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AacSessionSeekRead(benchmark::State& state) {
  QTAudioSession session;
  if (!session.open(track()) || session.beginExtraction(0, session.sampleCount()) != 0) {
    state.SkipWithError("no session");
    return;
  }
  Stereo buffer;
  std::mt19937 random(7);
  std::uniform_int_distribution<int64_t> place(0, session.sampleCount() - kCallFrames);
  for (auto _ : state) {
    session.setPosition(place(random));
    session.read(kCallFrames * 4, false, buffer.left.data(), buffer.right.data());
    benchmark::DoNotOptimize(buffer.left.data());
  }
}
BENCHMARK(BM_AacSessionSeekRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
