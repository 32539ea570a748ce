// The élastique reader on the audio thread: one deck at factor 1.05 for two minutes of 256-frame
// blocks with each stretcher engine (mean and worst time per block, the worst also outside the
// covers after the start and the jumps back, and the thread's CPU share of real time), and four
// decks of the finer engine started together (worst block against the 5.8 ms block period).
// Targets: worst block at most twice the mean; four decks under 50 % of the period. The 99th and
// 99.9th percentiles of the block times, over the mean, tell a rare stall of the machine from work
// that recurs.
//
// Blocks come at the sound card's pace (each at its period's start), since the stretchers run on
// their decks' worker threads and render a few blocks ahead. The block thread runs as a card's audio
// thread does: at a real-time priority above the workers' (where the user may take one), and after a
// wake-up later than a whole period it goes on from the period it is in, as a card's driver does
// after a late cycle, instead of racing through the periods it missed: that would play frames
// faster than real time and count the workers late for it. The missed periods are reported as the
// machine's. Block times are this thread's CPU time, so that a busy machine's preemptions do not
// count as work. Also reported: the frames the workers had not rendered in time (covered by the
// basic reader), in all and outside the covers after the starts, and the CPU the process spent
// beside this thread (the workers and streaming threads) as a share of real time.
//
// A control runs the same pace and measure around fixed arithmetic: the machine's own spread.
//
// The deck plays a 60 s track and jumps back to its start before the end, so a run has a few
// starts of the stretcher in it, which is what the worst outside the covers leaves out.

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "Target.h"
#include "engine/sources/AudioFixtures.h"
#include "engine/sources/LoadedTrack.h"
#include "engine/sources/stretch/ElastiqueReader.h"

namespace {

constexpr int32_t kBlock = 256;
constexpr int32_t kTrackFrames = 60 * 44100;
constexpr double kBlockPeriodUs = 1e6 * kBlock / 44100.0;
constexpr double kFactor = 1.05;

float tone(int frame) {
  return static_cast<float>(0.5 * std::sin(2.0 * M_PI * 1000.0 * frame / 44100.0));
}

/// The 60 s track, loaded and resident, shared by every run.
LoadedTrack& track() {
  static LoadedTrack* loaded = [] {
    auto* t = new LoadedTrack;
    Fixtures::write(t->file("bench.wav"), kTrackFrames, 2, 44100.0, 32, [](int, int frame) { return tone(frame); });
    t->load(t->file("bench.wav"));
    t->waitResident(0, kTrackFrames - 1,
                    [](int32_t frame, double left, double) { return static_cast<float>(left) == tone(frame); });
    return t;
  }();
  return *loaded;
}

// A real-time priority like a JACK cycle's, well above the stretch workers' lowest one.
constexpr int kAudioThreadPriority = 9;

int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

/// The pace of a sound card's periods on the monotonic clock.
class Periods {
public:
  Periods() : _start(monotonicNs()) {}
  /// Sleeps until the next period starts. Woken a whole period or more late, it starts the periods
  /// afresh from now and counts the ones it missed.
  void waitForNext() {
    const int64_t due = _start + static_cast<int64_t>(_index * kBlockPeriodUs * 1000.0);
    const timespec wake{static_cast<time_t>(due / 1000000000), static_cast<long>(due % 1000000000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr);
    const int64_t late = monotonicNs() - due;
    const int64_t periodNs = static_cast<int64_t>(kBlockPeriodUs * 1000.0);
    if (late >= periodNs) {
      _missed += late / periodNs;
      _start = due + late;
      _index = 0;
    }
    ++_index;
  }
  int64_t missed() const { return _missed; }

private:
  int64_t _start;
  int64_t _index = 0;
  int64_t _missed = 0;
};

/// Runs the calling thread at the audio thread's priority for its lifetime, where the user may.
class AudioThreadPriority {
public:
  AudioThreadPriority() {
    pthread_getschedparam(pthread_self(), &_policy, &_parameters);
    sched_param raised{};
    raised.sched_priority = kAudioThreadPriority;
    _raised = pthread_setschedparam(pthread_self(), SCHED_FIFO, &raised) == 0;
  }
  ~AudioThreadPriority() {
    if (_raised)
      pthread_setschedparam(pthread_self(), _policy, &_parameters);
  }
  AudioThreadPriority(const AudioThreadPriority&) = delete;
  AudioThreadPriority& operator=(const AudioThreadPriority&) = delete;
  bool raised() const { return _raised; }

private:
  int _policy = SCHED_OTHER;
  sched_param _parameters{};
  bool _raised = false;
};

/// One deck: its reader and where it plays.
struct Deck {
  explicit Deck(bool finer) {
    track().device->qualityNormal = finer;
    reader = std::make_unique<ElastiqueReader>(track().source, 1, track().device.get());
    reader->setSampleRate(44100.0);
    reader->setStretchFactor(kFactor, 0);
  }
  /// One block; true when it started the stretcher anew (the start or a jump back).
  bool renderBlock() {
    bool restarted = position == 0.0;
    if ((position + kBlock) * kFactor >= kTrackFrames - 44100) {
      position = 0.0;
      restarted = true;
    }
    for (int32_t i = 0; i < kBlock; ++i) {
      double left, right;
      reader->process(position++, &left, &right);
      benchmark::DoNotOptimize(left);
      benchmark::DoNotOptimize(right);
    }
    return restarted;
  }
  std::unique_ptr<ElastiqueReader> reader;
  double position = 0.0;
};

/// Runs blocks at the card's pace, each made by renderBlock (true when it started a stretcher
/// anew), and reports the block times; lateFrames gives the frames not served in time at the end.
void measure(benchmark::State& state, int64_t blocks, const std::function<bool()>& renderBlock,
             const std::function<int64_t()>& lateFrames) {
  std::vector<double> times, wallTimes;
  times.reserve(blocks);
  wallTimes.reserve(blocks);
  int64_t coverLeft = 0;
  int64_t lateBefore = 0, steadyLate = 0;
  double steadyWorst = 0.0;
  const AudioThreadPriority priority;
  const double cpuStart = Bench::threadCpuSeconds();
  const double processStart = Bench::processCpuSeconds();
  Periods periods;
  for (int64_t b = 0; b < blocks; ++b) {
    periods.waitForNext();
    const double start = Bench::threadCpuSeconds(), wallStart = Bench::wallSeconds();
    const bool restarted = renderBlock();
    const double us = 1e6 * (Bench::threadCpuSeconds() - start);
    times.push_back(us);
    wallTimes.push_back(1e6 * (Bench::wallSeconds() - wallStart));
    if (restarted)
      coverLeft = 3 * ElastiqueReader::kForceBasicFrames / kBlock;
    const int64_t late = lateFrames();
    if (coverLeft > 0) {
      --coverLeft;
    } else {
      steadyWorst = std::max(steadyWorst, us);
      steadyLate += late - lateBefore;
    }
    lateBefore = late;
  }
  const double cpu = Bench::threadCpuSeconds() - cpuStart;
  const double beside = Bench::processCpuSeconds() - processStart - cpu;
  double sum = 0.0;
  for (double t : times)
    sum += t;
  const double mean = sum / times.size();
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  const auto percentile = [&sorted](double p) { return sorted[static_cast<size_t>(p * (sorted.size() - 1))]; };
  const double worst = sorted.back();
  state.counters["mean_us"] = mean;
  state.counters["worst_us"] = worst;
  state.counters["steady_worst_us"] = steadyWorst;
  state.counters["worst_over_mean"] = worst / mean;
  state.counters["p99_over_mean"] = percentile(0.99) / mean;
  state.counters["p999_over_mean"] = percentile(0.999) / mean;
  state.counters["steady_worst_over_mean"] = steadyWorst / mean;
  state.counters["worst_pct_of_period"] = 100.0 * worst / kBlockPeriodUs;
  state.counters["cpu_pct_of_real_time"] = 100.0 * cpu / (blocks * kBlock / 44100.0);
  state.counters["workers_cpu_pct_of_real_time"] = 100.0 * beside / (blocks * kBlock / 44100.0);
  state.counters["late_frames"] = static_cast<double>(lateFrames());
  // Outside the covers after the starts: the frames a worker that was running along fell behind by.
  state.counters["steady_late_frames"] = static_cast<double>(steadyLate);
  state.counters["machine_missed_periods"] = static_cast<double>(periods.missed());
  state.counters["realtime_priority"] = priority.raised() ? 1.0 : 0.0;
  double wallSum = 0.0;
  for (double t : wallTimes)
    wallSum += t;
  const double wallWorst = *std::max_element(wallTimes.begin(), wallTimes.end());
  Bench::reportTarget(state, "worst_over_mean", worst / mean, wallWorst / (wallSum / double(wallTimes.size())), 2.0);
}

/// Renders blocks of all decks and reports per-block times.
void run(benchmark::State& state, int decks, bool finer, int64_t blocks) {
  track();
  for (auto _ : state) {
    std::vector<Deck> all;
    for (int d = 0; d < decks; ++d)
      all.emplace_back(finer);
    measure(
        state, blocks,
        [&all] {
          bool restarted = false;
          for (Deck& deck : all)
            restarted |= deck.renderBlock();
          return restarted;
        },
        [&all] {
          int64_t late = 0;
          for (const Deck& deck : all)
            late += deck.reader->lateFrames();
          return late;
        });
  }
}

constexpr int64_t kTwoMinutes = 2LL * 60 * 44100 / kBlock;
constexpr int64_t kOneMinute = 60LL * 44100 / kBlock;

void BM_OneDeckFiner(benchmark::State& state) {
  run(state, 1, true, kTwoMinutes);
}
BENCHMARK(BM_OneDeckFiner)->Iterations(1)->Unit(benchmark::kSecond);

void BM_OneDeckFaster(benchmark::State& state) {
  run(state, 1, false, kTwoMinutes);
}
BENCHMARK(BM_OneDeckFaster)->Iterations(1)->Unit(benchmark::kSecond);

void BM_FourDecksFinerStartedTogether(benchmark::State& state) {
  run(state, 4, true, kOneMinute);
}
BENCHMARK(BM_FourDecksFinerStartedTogether)->Iterations(1)->Unit(benchmark::kSecond);

// The machine's own spread: the same pace and measure around a block of fixed arithmetic of about
// a deck's mean cost. A worst block far above the mean here is the machine's (a busy host stalls
// the thread within its CPU time too), which the readers' figures must be read against.
void BM_FixedWorkControl(benchmark::State& state) {
  std::vector<float> samples(4096, 0.5f);
  for (auto _ : state)
    measure(
        state, kOneMinute,
        [&samples] {
          double sum = 0.0;
          for (int32_t i = 0; i < kBlock; ++i)
            for (int k = 0; k < 4; ++k)
              sum += samples[(i * 4 + k) & 4095] * std::sin(i * 0.01 + k);
          benchmark::DoNotOptimize(sum);
          return false;
        },
        [] { return int64_t{0}; });
}
BENCHMARK(BM_FixedWorkControl)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the track loader's owner-thread context needs one
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
