// The track files' hot paths: one frame read from the streaming buffer on the audio thread, from a
// resident block and across blocks (targets: under 10 ns a frame resident), with what the reading
// thread did per frame; and the time from a load request to the first frame that gives the file's
// sample for a local WAV (target: under 50 ms).

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <thread>

#include "Target.h"
#include "ThreadActivityCounters.h"
#include "engine/sources/AudioFixtures.h"
#include "engine/sources/AudioStreamingBuffer.h"
#include "engine/sources/CompressedAudioSource.h"
#include "engine/sources/DirectAccessSource.h"
#include "fakes/FakeLoadOwner.h"

namespace {

constexpr int kSeconds = 10;
constexpr int kFrames = kSeconds * 44100;

/// A 10 s fixture, written once.
const juce::File& fixture() {
  static QTemporaryDir folder;
  static const juce::File file = [] {
    juce::File f = Fixtures::fileIn(folder.path(), "bench.wav");
    Fixtures::writeLong(f, kFrames);
    return f;
  }();
  return file;
}

/// A buffer over the fixture with every block filled.
std::unique_ptr<AudioStreamingBuffer> warmBuffer() {
  auto buffer = std::make_unique<AudioStreamingBuffer>(std::make_shared<CompressedAudioSource>(fixture()));
  buffer->setLength(kFrames);
  for (int32_t frame = 5; frame < kFrames; frame += AudioStreamingBuffer::kBlockLength) {
    float left = 0, right = 0;
    while (right != Fixtures::ramp(frame)) {
      buffer->getFrame(frame, false, &left, &right);
      std::this_thread::yield();
    }
  }
  return buffer;
}

void runFrames(benchmark::State& state, int32_t span) {
  std::unique_ptr<AudioStreamingBuffer> buffer = warmBuffer();
  LoopActivity activity(state);
  long long frames = 0;
  for (auto _ : state) {
    activity.iterationStarts();
    float left, right;
    for (int32_t frame = 0; frame < span; ++frame) {
      buffer->getFrame(frame, false, &left, &right);
      benchmark::DoNotOptimize(left);
      benchmark::DoNotOptimize(right);
    }
    frames += span;
    activity.iterationEnds();
  }
  state.SetItemsProcessed(frames);
  activity.report("frame", frames);
}

void BM_GetFrameResident(benchmark::State& state) {
  runFrames(state, AudioStreamingBuffer::kBlockLength);
}
BENCHMARK(BM_GetFrameResident);

void BM_GetFrameAcrossBlocks(benchmark::State& state) {
  runFrames(state, kFrames);
}
BENCHMARK(BM_GetFrameAcrossBlocks);

void BM_LoadToFirstSample(benchmark::State& state) {
  const juce::File& file = fixture();
  Bench::TargetTimer timer;
  for (auto _ : state) {
    const double processStart = Bench::processCpuSeconds(), threadStart = Bench::threadCpuSeconds();
    const double wallStart = Bench::wallSeconds();
    FakeLoadOwner owner;
    DirectAccessSource source(&owner, nullptr, nullptr);
    source.setPaced(false);
    source.loadFile(file, false, -1.0, true, false);
    double left = 0, right = 0;
    while (static_cast<float>(left) != Fixtures::sine(1) || static_cast<float>(right) != Fixtures::ramp(1)) {
      source.readFrame(1, false, &left, &right);
      std::this_thread::yield();
    }
    // Velk's own work is the loader's: the process's CPU less this thread's waiting loop.
    timer.add(1e3 * (Bench::processCpuSeconds() - processStart - (Bench::threadCpuSeconds() - threadStart)),
              1e3 * (Bench::wallSeconds() - wallStart));
    state.PauseTiming();
    source.unload(false);
    file.withFileExtension(".vkd").deleteFile();
    state.ResumeTiming();
  }
  timer.report(state, Bench::TargetTimer::Worst, 50.0);
}
BENCHMARK(BM_LoadToFirstSample)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
