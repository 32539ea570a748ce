// The MIDI beat clock on the real clock: how evenly the sender thread spaces its ticks over 10 s at
// 120 BPM while two other threads keep the cores busy (what outboard gear locks to: the standard
// deviation and the worst deviation from 20.833 ms), and what the sequencer's two audio-thread
// steps cost per block while the sender runs (with the audio thread's heap, lock and sleep counts).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "ThreadActivityCounters.h"
#include "engine/audio/EngineSequencer.h"
#include "engine/controllers/MidiBeatClockSender.h"

namespace {

constexpr double kBlockSeconds = 512 / 44100.0;
constexpr double kTickMs = 60000.0 / 120.0 / 24.0;

double nowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/// Notes the time of each tick after the start.
class TimedOutput : public MidiBeatClockSender {
public:
  TimedOutput() { ticks.reserve(1000); }
  void sendClock() override {
    if (started.load())
      ticks.push_back(nowMs());
  }
  void sendStart() override { started = true; }
  void sendStop() override {}

  std::atomic<bool> started{false};
  std::vector<double> ticks;  // sender thread only, read after it ended
};

void BM_TickSpacing(benchmark::State& state) {
  for (auto _ : state) {
    TimedOutput output;
    ilx::RefPtr<EngineSequencer> sequencer = new EngineSequencer(nullptr, nullptr);
    sequencer->setClockOutput(&output);
    sequencer->sendMidiBeatClock(1);

    std::atomic<bool> done{false};
    std::vector<std::thread> busy;
    for (int i = 0; i < 2; ++i)
      busy.emplace_back([&] {
        volatile double sink = 0.0;
        while (!done.load())
          sink = sink + std::sqrt(sink + 1.0);
      });
    // The audio thread: one block every 11.6 ms, free-running (no master deck).
    std::thread audio([&] {
      auto next = std::chrono::steady_clock::now();
      while (!done.load()) {
        sequencer->advanceFreeRunning();
        sequencer->processBlock(-1, -1.0, 0.0, kBlockSeconds, -1.0, -1.0, false);
        next += std::chrono::microseconds(static_cast<long>(kBlockSeconds * 1e6));
        std::this_thread::sleep_until(next);
      }
    });
    // Up to one bar to the start, then ten seconds of ticks.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(12500);
    std::this_thread::sleep_until(until);
    done = true;
    audio.join();
    for (std::thread& thread : busy)
      thread.join();
    sequencer.reset();

    std::vector<double> intervals;
    for (size_t i = 1; i < output.ticks.size() && output.ticks[i] - output.ticks.front() <= 10000.0; ++i)
      intervals.push_back(output.ticks[i] - output.ticks[i - 1]);
    double squares = 0.0;
    double worst = 0.0;
    for (double interval : intervals) {
      squares += (interval - kTickMs) * (interval - kTickMs);
      worst = std::max(worst, std::fabs(interval - kTickMs));
    }
    const double n = std::max<double>(1.0, static_cast<double>(intervals.size()));
    state.counters["ticks"] = static_cast<double>(intervals.size() + 1);
    state.counters["stddev_ms"] = std::sqrt(squares / n);
    state.counters["worst_ms"] = worst;
  }
}
BENCHMARK(BM_TickSpacing)->Iterations(1)->Unit(benchmark::kSecond);

void BM_AudioSteps(benchmark::State& state) {
  TimedOutput output;
  ilx::RefPtr<EngineSequencer> sequencer = new EngineSequencer(nullptr, nullptr);
  sequencer->setClockOutput(&output);
  sequencer->sendMidiBeatClock(1);
  double phase = 0.0;
  long long blocks = 0;
  LoopActivity activity(state);
  for (auto _ : state) {
    activity.iterationStarts();
    sequencer->advanceFreeRunning();
    phase = phase >= 0.99 ? 0.0 : phase + 0.0058;
    sequencer->processBlock(0, 120.0, phase, kBlockSeconds, 120.0, 40.0, false);
    ++blocks;
    activity.iterationEnds();
  }
  activity.report("block", blocks);
  state.SetItemsProcessed(blocks);
}
BENCHMARK(BM_AudioSteps);

}  // namespace

BENCHMARK_MAIN();
