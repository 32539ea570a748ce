// One audio block through the plug-in host program and back, as the engine sends it: the fake
// engine, the real VelkVstHost process and the test plug-in "gain", at 64, 512 and 1024 frames.
// Reports the median and 99th percentile round trip in microseconds, and blocks per second.

#include "fakes/FakeVstEngine.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

void roundTrip(benchmark::State& state) {
  const int frames = int(state.range(0));
  FakeVstEngine engine;
  FakeVstEngine::Arguments arguments;
  arguments.path = QStringLiteral(VELK_BENCH_PLUGIN);
  arguments.deck = 0;
  arguments.presetFolder = QStringLiteral("/nonexistent");
  QProcess host;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  host.setProcessEnvironment(environment);
  host.start(QStringLiteral(VELK_VSTHOST), {engine.argument(arguments)});
  if (!host.waitForStarted(10000) || !engine.handshake()) {
    state.SkipWithError("the host program did not start");
    return;
  }
  std::vector<float> in(std::size_t(frames), 0.25f), left(in.size()), right(in.size());
  std::vector<double> micros;
  micros.reserve(100000);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const bool answered = engine.processBlock(in.data(), in.data(), frames, 44100.0, left.data(), right.data(), 1000);
    const auto end = std::chrono::steady_clock::now();
    if (!answered) {
      state.SkipWithError("the host did not answer a block");
      break;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  engine.stop(1000);
  host.waitForFinished(5000);
  if (micros.empty())
    return;
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  state.counters["blocks_per_s"] = benchmark::Counter(double(micros.size()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(roundTrip)->Arg(64)->Arg(512)->Arg(1024)->Unit(benchmark::kMicrosecond)->UseRealTime();
