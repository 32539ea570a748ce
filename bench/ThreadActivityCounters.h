#pragma once
// Counts what a benchmark's thread does inside its timed loop, and reports it as benchmark
// counters per item: heap allocations, mutex locks, and sleeps or blocking waits (sleep calls,
// condition and semaphore waits, futex calls). Counting runs from the start of the first iteration
// to the end of the last, which leaves out the harness's own start and finish (it locks there).
// Sanitizer builds count nothing and report nothing.
//
//   LoopActivity activity(state);
//   for (auto _ : state) {
//     activity.iterationStarts();
//     ...
//     activity.iterationEnds();
//   }
//   activity.report("send", sends);

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "support/ThreadActivity.h"

class LoopActivity {
public:
  explicit LoopActivity(benchmark::State& state) : _state(state) {}

  /// First thing in every iteration.
  void iterationStarts() {
    if (!_counting)
      _counting.emplace();
  }
  /// Last thing in every iteration.
  void iterationEnds() {
    if (++_iterations == _state.max_iterations)
      _counts = _counting->counts();
  }
  /// The counters, divided by items.
  void report(const std::string& item, long long items) {
    if (!Velk::ThreadActivity::isAvailable())
      return;
    const double per = items > 0 ? static_cast<double>(items) : 1.0;
    _state.counters["allocs/" + item] = static_cast<double>(_counts.allocations()) / per;
    _state.counters["locks/" + item] = static_cast<double>(_counts.mutexLocks) / per;
    _state.counters["sleeps/" + item] = static_cast<double>(_counts.blockingCalls()) / per;
  }

private:
  benchmark::State& _state;
  std::optional<Velk::ThreadActivity::Scope> _counting;
  benchmark::IterationCount _iterations = 0;
  Velk::ThreadActivity::Counts _counts;
};
