// One audio block through the plug-in host program and back, as a deck's VST effect sends it: the
// engine's Velk::VstHost, the real VelkVstHost process and the test plug-in "gain", at 64, 512 and
// 1024 frames. Reports the median and 99th percentile round trip in microseconds, blocks per
// second, the audio thread's CPU time per block (the cost of one VST deck, waits excluded) and the
// blocks that came back too late and passed dry. Target: a round trip at 512 frames under 200 µs at
// the 99th percentile, on Velk's own clock (see roundTrip).

#include "engine/effects/vst/VstHost.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include "Percentile.h"
#include "Target.h"

namespace {

constexpr double kTargetP99Us = 200.0;

double threadCpuMicros() {
  return Bench::threadCpuSeconds() * 1e6;
}

/// The CPU time of every thread of another process so far, in microseconds.
double processCpuMicros(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

void roundTrip(benchmark::State& state) {
  const int frames = int(state.range(0));
  qputenv("QT_QPA_PLATFORM", "offscreen");
  Velk::VstHost host(QFileInfo(QStringLiteral(VELK_VSTHOST)).absolutePath(), QStringLiteral("/nonexistent"));
  host.setPluginPath(QStringLiteral(VELK_BENCH_PLUGIN));
  host.setDeck(0);
  host.start();
  const QDeadlineTimer startup(20000);
  while (host.state() != Velk::VstHost::Running && host.state() != Velk::VstHost::Stopped && !startup.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  if (host.state() != Velk::VstHost::Running) {
    state.SkipWithError("the host program did not start");
    return;
  }
  host.setEnabled(true);
  clockid_t hostClock{};
  if (clock_getcpuclockid(pid_t(host.processId()), &hostClock) != 0) {
    state.SkipWithError("no CPU clock of the host program");
    return;
  }
  std::vector<double> in(std::size_t(frames), 0.25), left(in.size()), right(in.size());
  // Until the program's audio has begun, blocks pass through.
  for (int tries = 0; tries < 5000 && left[0] != 0.125; ++tries) {
    host.process(in.data(), in.data(), left.data(), right.data(), frames);
    QThread::usleep(200);
  }
  std::vector<double> micros, threadMicros, programAt;
  micros.reserve(100000);
  threadMicros.reserve(100000);
  programAt.reserve(100000);
  double cpu = 0.0;
  int late = 0;
  for (auto _ : state) {
    // Velk's own clock for a block: this thread's CPU time in process, plus the CPU time of every
    // thread of the host program from this block's start to the next one's. The program's part is
    // read at the block's start because the kernel settles a thread's time only when it stops
    // running, which the program's audio thread does once it waits for the next chunk, after it
    // answered this one. Neither part counts the time a thread waited for a core.
    programAt.push_back(processCpuMicros(hostClock));
    const double cpuStart = threadCpuMicros();
    const auto start = std::chrono::steady_clock::now();
    host.process(in.data(), in.data(), left.data(), right.data(), frames);
    const auto end = std::chrono::steady_clock::now();
    threadMicros.push_back(threadCpuMicros() - cpuStart);
    cpu += threadMicros.back();
    // A block answered after its budget (half its duration) passed through dry.
    late += left[0] != 0.125 ? 1 : 0;
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  host.stop();
  host.waitUntilStopped();
  if (micros.empty())
    return;
  // The last block's program share is still open: its own figure is left out.
  std::vector<double> ownMicros;
  for (std::size_t i = 0; i + 1 < programAt.size(); ++i)
    ownMicros.push_back(threadMicros[i] + programAt[i + 1] - programAt[i]);
  Bench::reportTarget(state, "p99_us", percentile(ownMicros, 0.99), percentile(micros, 0.99), kTargetP99Us);
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  state.counters["cpu_us_per_block"] = cpu / double(micros.size());
  state.counters["late_blocks"] = late;
  state.counters["blocks_per_s"] = benchmark::Counter(double(micros.size()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(roundTrip)->Arg(64)->Arg(512)->Arg(1024)->Unit(benchmark::kMicrosecond)->UseRealTime();
