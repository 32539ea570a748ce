// The beat analysis and the jump-based reader: analysis of a 5-minute track through the unpaced
// loader on the loading thread (decode + peaks + beat detection; target at least 300 × real time)
// with the beat detection's share of the time; a walker build on a 10-minute onset map; and the
// reader's process per output frame at factors 1.0 and 1.08, linear and cubic (it feeds a deck's
// budget of 10 µs per 512-frame block).

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "FiveMinuteTracks.h"
#include "ThreadActivityCounters.h"
#include "common/analysis/BeatDetector.h"
#include "common/analysis/BeatMap.h"
#include "common/analysis/BeatWalker.h"
#include "common/state/StateMap.h"
#include "engine/core/EngineListener.h"
#include "engine/sources/AudioFixtures.h"
#include "engine/sources/DirectAccessSource.h"
#include "engine/sources/beats/ClickTrack.h"
#include "engine/sources/stretch/TimeStretchReader.h"
#include "fakes/FakeDevice.h"
#include "fakes/FakeLoadOwner.h"
#include "support/WaitUntil.h"

namespace {

using Clock = std::chrono::steady_clock;

using BenchTracks::clickTrack;
using BenchTracks::mp3ClickTrack;

/// Feeds the loader's slices to a beat detector and times the detection.
class TimedOwner : public FakeLoadOwner {
public:
  void announceLength(int32_t length, double rate) override {
    detector = std::make_shared<BeatDetector>(
        rate, length, std::make_shared<BeatMap>(length / rate, static_cast<int32_t>(rate), false),
        BeatDetectionContext{});
  }
  void analyseBlock(float* left, float* right, int32_t frames, DirectAccessSource*, bool last) override {
    const auto start = Clock::now();
    analysedFrames += frames;
    detector->feed(left, right, frames, nullptr, last);
    detection += Clock::now() - start;
  }
  bool readAnalysis(juce::InputStream&, int32_t) override { return false; }
  std::shared_ptr<BeatDetector> detector;
  Clock::duration detection{};
};

void runAnalysis(benchmark::State& state, const juce::File& file) {
  BenchTracks::Decoders decoders;
  double seconds = 0.0, detecting = 0.0;
  for (auto _ : state) {
    TimedOwner owner;
    DirectAccessSource source(&owner, nullptr, nullptr);
    source.setPaced(false);
    const auto start = Clock::now();
    source.loadFile(file, false, -1.0, false, false);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    if (!owner.detector || owner.analysedFrames == 0) {
      state.SkipWithError("the track does not decode here");
      return;
    }
    detecting += std::chrono::duration<double>(owner.detection).count();
    state.PauseTiming();
    source.unload(false);
    file.withFileExtension(".vkd").deleteFile();
    state.ResumeTiming();
  }
  state.counters["x_real_time"] = 300.0 * state.iterations() / seconds;
  state.counters["detection_share"] = detecting / seconds;
  state.counters["decode_and_peaks_share"] = 1.0 - detecting / seconds;
}

void BM_AnalyseFiveMinutesOfWav(benchmark::State& state) {
  runAnalysis(state, clickTrack());
}
BENCHMARK(BM_AnalyseFiveMinutesOfWav)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AnalyseFiveMinutesOfMp3(benchmark::State& state) {
  if (!mp3ClickTrack().existsAsFile()) {
    state.SkipWithError("no MP3 fixture: the lame encoder failed");
    return;
  }
  runAnalysis(state, mp3ClickTrack());
}
BENCHMARK(BM_AnalyseFiveMinutesOfMp3)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WalkerBuildTenMinutes(benchmark::State& state) {
  const double rate = 44100.0;
  const int32_t length = static_cast<int32_t>(600 * rate);
  auto onsets = std::make_shared<BeatMap>(600.0, 44100, false);
  const ClickTrack::Track beats = ClickTrack::beatsOf(600.0, 128.0);
  for (size_t k = 0; k < beats.beats.size(); ++k) {
    onsets->insert(beats.beats[k] + static_cast<int32_t>(k * 37 % 200), 5.0, 1);
    if (k % 3 == 0)
      onsets->insert(beats.beats[k] + 9000, 1.0, 1);  // off-beat onsets that chains must skip
  }
  int32_t beatsBuilt = 0;
  for (auto _ : state) {
    BeatWalker walker(onsets, rate, length, 128.0, 0, BeatDetectionContext{});
    walker.build(128.0, 0, true);
    beatsBuilt = walker.correctedMap().size();
  }
  state.counters["grid_beats"] = beatsBuilt;
}
BENCHMARK(BM_WalkerBuildTenMinutes)->Unit(benchmark::kMillisecond);

void BM_ReaderProcess(benchmark::State& state) {
  const double factor = state.range(0) / 100.0;
  const bool cubic = state.range(1) != 0;
  static QTemporaryDir folder;
  const juce::File file = Fixtures::fileIn(folder.path(), "reader.wav");
  if (!file.existsAsFile())
    Fixtures::writeLong(file, 20 * 44100);
  ilx::RefPtr<FakeDevice> device{new FakeDevice};
  device->qualityNormal = cubic;
  FakeLoadOwner owner;
  auto source = std::make_shared<DirectAccessSource>(&owner, nullptr, device.get());
  source->setPaced(false);
  source->loadFile(file, false, -1.0, false, false);
  for (int32_t frame = 5; frame < 20 * 44100; frame += 44100) {
    double left = 0, right = 0;
    while (static_cast<float>(right) != Fixtures::ramp(frame)) {
      source->readFrame(frame, false, &left, &right);
      std::this_thread::yield();
    }
  }
  TimeStretchReader reader(source, nullptr);
  reader.setSampleRate(44100.0);
  reader.setStretchFactor(factor, 0);
  const int32_t span = static_cast<int32_t>(15 * 44100 / factor);
  LoopActivity activity(state);
  int64_t frames = 0;
  int32_t position = 0;
  for (auto _ : state) {
    activity.iterationStarts();
    double left = 0, right = 0;
    // The reads of a block as the scratch deck makes them.
    DirectAccessSource::BlockReads reads(source.get());
    for (int k = 0; k < 512; ++k) {
      reader.process(position + 0.5, &left, &right);  // between frames, as at any pitch
      position = position + 1 < span ? position + 1 : 0;
    }
    benchmark::DoNotOptimize(left + right);
    frames += 512;
    activity.iterationEnds();
    if (source->isWindowPending()) {
      // In play the streaming thread moves the window within a few blocks; here it gets that time
      // outside the measure, so that the similarity search runs as often as it does in play.
      state.PauseTiming();
      Velk::ThreadActivity::Pause untimed;
      TestSupport::waitFor([&] { return !source->isWindowPending(); }, 10000);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(frames);
  activity.report("frame", frames);
  source->unload(false);
}
BENCHMARK(BM_ReaderProcess)->ArgsProduct({{100, 108}, {0, 1}})->ArgNames({"factor%", "cubic"});

}  // namespace

BENCHMARK_MAIN();
