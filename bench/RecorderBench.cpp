// The recorder's two costs: one 512-frame block pushed on the audio thread while the writer thread
// records (with what the pushing thread did per block: heap, locks, sleeps and waits; and, for
// comparison, the copy into the queue alone), and the writer's speed through ten minutes of stereo
// 44.1 kHz, 16-bit and float, reported as a multiple of real time.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <chrono>
#include <thread>
#include <vector>

#include "ThreadActivityCounters.h"
#include "engine/audio/BackgroundRecorder.h"

namespace {

constexpr int kBlock = 512;
constexpr double kRate = 44100.0;
constexpr long long kTenMinutes = 600LL * 44100LL;

/// A recording running into a file of a temporary folder.
class Recording {
public:
  explicit Recording(bool is32Bit) : recorder(is32Bit, nullptr) {
    recorder.setBlockSize(kBlock);
    recorder.setSampleRate(kRate);
    recorder.setOutputFile(_folder.filePath("bench.wav"));
    recorder.requestStart();
    recorder.applyPendingRequests();
  }
  /// Writes what is queued and closes the file.
  void finish() {
    recorder.requestStop();
    recorder.applyPendingRequests();
  }
  /// Waits until there is room for frames more.
  void waitForRoom(int frames) const {
    while (recorder.queuedFrames() > CircularBuffer::kFrames - frames)
      std::this_thread::yield();
  }

  BackgroundRecorder recorder;

private:
  QTemporaryDir _folder;
};

/// A block of quiet noise.
std::vector<double> noise(unsigned seed) {
  std::vector<double> samples(kBlock);
  for (double& sample : samples) {
    seed = seed * 1664525u + 1013904223u;
    sample = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.5;
  }
  return samples;
}

void BM_Push512(benchmark::State& state) {
  Recording recording(false);
  const std::vector<double> left = noise(1), right = noise(2);
  LoopActivity activity(state);
  for (auto _ : state) {
    activity.iterationStarts();
    if (recording.recorder.queuedFrames() > CircularBuffer::kFrames - kBlock) {
      // The writer falls behind a loop of pushes: let it catch up, untimed, so every push stores.
      Velk::ThreadActivity::Pause untimed;
      state.PauseTiming();
      recording.waitForRoom(CircularBuffer::kFrames);
      state.ResumeTiming();
    }
    recording.recorder.push(left.data(), right.data(), kBlock);
    activity.iterationEnds();
  }
  activity.report("push", state.iterations());
  recording.finish();
}
BENCHMARK(BM_Push512);

// The push's copy into the queue alone, without a writer thread reading it or waiting to be woken.
void BM_QueueCopy512(benchmark::State& state) {
  CircularBuffer ring;
  const std::vector<double> left = noise(1), right = noise(2);
  for (auto _ : state) {
    if (!ring.write(left.data(), right.data(), kBlock)) {
      state.PauseTiming();
      ring.discard();
      state.ResumeTiming();
      ring.write(left.data(), right.data(), kBlock);
    }
  }
}
BENCHMARK(BM_QueueCopy512);

void BM_WriteTenMinutes(benchmark::State& state) {
  const bool is32Bit = state.range(0) == 32;
  const std::vector<double> left = noise(3), right = noise(4);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Recording recording(is32Bit);
    for (long long frames = 0; frames < kTenMinutes; frames += kBlock) {
      recording.waitForRoom(kBlock);
      recording.recorder.push(left.data(), right.data(), kBlock);
    }
    recording.finish();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    state.counters["x_realtime"] = 600.0 / elapsed.count();
  }
  state.SetLabel(is32Bit ? "float" : "16-bit");
}
BENCHMARK(BM_WriteTenMinutes)->Arg(16)->Arg(32)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
