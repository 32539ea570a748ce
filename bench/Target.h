#pragma once
// A benchmark's figure against its target, on Velk's own clock beside the wall clock, so that a
// busy machine neither hides a miss nor fakes one. The own clock is the measuring thread's CPU
// clock (time the thread spent in Velk's code, not waiting for a core), or a figure the benchmark
// counts itself (time inside Velk's own code on another thread, its own overruns).
//
// The figure goes out as benchmark counters that bench/targets.sh gathers into its table:
// "own_<unit>", "wall_<unit>", "target_<unit>" and "met" (1 when the own figure is within target).
//
//   TargetTimer timer;
//   for (auto _ : state) {
//     timer.start();
//     ...
//     timer.stop();
//   }
//   timer.report(state, TargetTimer::Worst, 50.0);  // milliseconds

#include <benchmark/benchmark.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "Percentile.h"
#include "support/ThreadCpuTime.h"

namespace Bench {

/// The calling thread's CPU time, in seconds.
using TestSupport::threadCpuSeconds;

/// The whole process's CPU time, in seconds.
inline double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

/// The monotonic wall clock, in seconds.
inline double wallSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

/// Reports a figure measured on both clocks against its target; lower is better unless
/// higherIsBetter (a rate) says otherwise.
inline void reportTarget(benchmark::State& state, const std::string& unit, double own, double wall, double target,
                         bool higherIsBetter = false) {
  state.counters["own_" + unit] = own;
  state.counters["wall_" + unit] = wall;
  state.counters["target_" + unit] = target;
  state.counters["met"] = (higherIsBetter ? own >= target : own <= target) ? 1.0 : 0.0;
}

/// Times samples (one per iteration, or several) on the thread's CPU clock and the wall clock,
/// in milliseconds, and reports one statistic of them against a target.
class TargetTimer {
public:
  enum Figure { Mean, Median, P99, Worst };

  void start() {
    _own = threadCpuSeconds();
    _wall = wallSeconds();
  }
  /// Ends a sample; returns its wall time in seconds (for SetIterationTime).
  double stop() {
    const double wall = wallSeconds() - _wall;
    _owns.push_back((threadCpuSeconds() - _own) * 1e3);
    _walls.push_back(wall * 1e3);
    return wall;
  }
  /// Adds a sample measured elsewhere (another thread's clock), in milliseconds.
  void add(double ownMs, double wallMs) {
    _owns.push_back(ownMs);
    _walls.push_back(wallMs);
  }

  void report(benchmark::State& state, Figure figure, double targetMs) const {
    reportTarget(state, std::string(name(figure)) + "_ms", of(_owns, figure), of(_walls, figure), targetMs);
  }

private:
  static const char* name(Figure figure) {
    switch (figure) {
      case Mean:
        return "mean";
      case Median:
        return "p50";
      case P99:
        return "p99";
      case Worst:
        return "worst";
    }
    return "";
  }
  static double of(std::vector<double> values, Figure figure) {
    if (values.empty())
      return 0.0;
    if (figure == Mean) {
      double sum = 0.0;
      for (double value : values)
        sum += value;
      return sum / double(values.size());
    }
    return percentile(std::move(values), figure == Median ? 0.5 : figure == P99 ? 0.99 : 1.0);
  }

  double _own = 0.0, _wall = 0.0;
  std::vector<double> _owns, _walls;
};

}  // namespace Bench
