// One audio block through the plug-in host program and back, as a deck's VST effect sends it: the
// engine's Velk::VstHost, the real VelkVstHost process and the test plug-in "gain", at 64, 512 and
// 1024 frames. Reports the median and 99th percentile round trip in microseconds, blocks per
// second, the audio thread's CPU time per block (the cost of one VST deck, waits excluded) and the
// blocks that came back too late and passed dry. Target: a round trip at 512 frames under 200 µs at
// the 99th percentile, on Velk's own clock (see roundTrip).

#include "engine/effects/vst/VstHost.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <vector>

#include "Percentile.h"
#include "Target.h"

namespace {

constexpr double kTargetP99Us = 200.0;

double threadCpuMicros() {
  return Bench::threadCpuSeconds() * 1e6;
}

/// The CPU time of one thread of another process so far, in microseconds: the first field (ns) of
/// its schedstat file, kept open and read again from its start.
class ThreadCpu {
public:
  ThreadCpu(qint64 pid, const QString& tid)
      : _fd(open(QStringLiteral("/proc/%1/task/%2/schedstat").arg(pid).arg(tid).toLocal8Bit().constData(), O_RDONLY)) {}
  ~ThreadCpu() {
    if (_fd >= 0)
      close(_fd);
  }
  ThreadCpu(const ThreadCpu&) = delete;
  ThreadCpu& operator=(const ThreadCpu&) = delete;
  bool valid() const { return _fd >= 0; }
  double micros() const {
    char text[128];
    const ssize_t size = pread(_fd, text, sizeof text - 1, 0);
    text[size > 0 ? size : 0] = '\0';
    return std::strtod(text, nullptr) / 1e3;
  }

private:
  const int _fd;
};

/// The thread of process pid whose CPU time grows most while work runs: the host program's thread
/// that exchanges the blocks.
QString busiestThread(qint64 pid, const std::function<void()>& work) {
  const QStringList tids = QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  std::map<QString, double> before;
  for (const QString& tid : tids)
    before[tid] = ThreadCpu(pid, tid).micros();
  work();
  QString busiest;
  double most = -1.0;
  for (const QString& tid : tids) {
    const double grown = ThreadCpu(pid, tid).micros() - before[tid];
    if (grown > most) {
      most = grown;
      busiest = tid;
    }
  }
  return busiest;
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
  std::vector<double> in(std::size_t(frames), 0.25), left(in.size()), right(in.size());
  // Until the program's audio has begun, blocks pass through.
  for (int tries = 0; tries < 5000 && left[0] != 0.125; ++tries) {
    host.process(in.data(), in.data(), left.data(), right.data(), frames);
    QThread::usleep(200);
  }
  const ThreadCpu program(host.processId(), busiestThread(host.processId(), [&] {
                            for (int block = 0; block < 200; ++block)
                              host.process(in.data(), in.data(), left.data(), right.data(), frames);
                          }));
  if (!program.valid()) {
    state.SkipWithError("no CPU time of the host program's exchange thread");
    return;
  }
  std::vector<double> micros, threadMicros, programAt;
  micros.reserve(100000);
  threadMicros.reserve(100000);
  programAt.reserve(100000);
  double cpu = 0.0;
  int late = 0;
  for (auto _ : state) {
    // Velk's own clock for a block: this thread's CPU time in process, plus the CPU time of the
    // host program's exchange thread from this block's start to the next one's (its other threads,
    // its window and timers, do nothing for the blocks). The program's part is read at the block's
    // start because the kernel settles a thread's time only when it stops running, which the
    // exchange thread does once it waits for the next chunk, after it answered this one. Neither
    // part counts the time a thread waited for a core.
    programAt.push_back(program.micros());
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
