// The engine host's cost: the driver's work per block (clearing the outputs, resolving the
// routing, the drive call into the real engine library whose device is open but has no engine
// object, so the engine does nothing), with heap allocations counted on the block path; and the
// CPU the whole host process uses per second of audio while a JACK server (dummy driver) drives it
// at 64, 256 and 1024 frames.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "Target.h"
#include "ThreadActivityCounters.h"
#include "app/shell/JuceMessageThread.h"
#include "app/shell/VelkAudioDeviceManager.h"
#include "app/shell/VelkDSPDriver.h"
#include "support/JackServer.h"

namespace {

constexpr double kRate = 44100.0;

/// The driver with the real engine library loaded and its device open (no panel, no engine object).
struct LoadedDriver {
  LoadedDriver() {
    driver = std::make_unique<VelkDSPDriver>();
    if (!driver->isMixerOpen() || !driver->loadEngine(VELK_ENGINE_LIBRARY, true))
      driver.reset();
  }
  ~LoadedDriver() {
    if (driver && driver->setAudioDeviceManagerEntry())
      driver->setAudioDeviceManagerEntry()(nullptr);
  }
  std::unique_ptr<VelkDSPDriver> driver;
};

void BM_HostBlock(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  LoadedDriver loaded;
  if (!loaded.driver) {
    state.SkipWithError("the engine library does not load");
    return;
  }
  VelkDSPDriver& driver = *loaded.driver;
  driver.setAudioFormat(kRate, frames);
  // Master and cue on two stereo pairs, four decks sharing them, line and control inputs routed.
  VelkDSPRouting& routing = driver.routing();
  routing.masterOutput = 1;
  routing.cueOutput = 3;
  for (int deck = 0; deck < VelkDSPRouting::kDeckCount; ++deck) {
    routing.deckOutputs[deck] = deck < 2 ? 1 : 3;
    routing.lineInputs[deck] = 1;
    routing.controlInputs[deck] = -1 - deck % 2;
  }
  std::vector<std::vector<float>> out(4, std::vector<float>(frames)), in(2, std::vector<float>(frames, 0.1f));
  std::vector<float*> outputs;
  std::vector<const float*> inputs;
  for (auto& channel : out)
    outputs.push_back(channel.data());
  for (auto& channel : in)
    inputs.push_back(channel.data());

  LoopActivity activity(state);
  for (auto _ : state) {
    activity.iterationStarts();
    driver.process(inputs.data(), 2, outputs.data(), 4, frames);
    benchmark::DoNotOptimize(outputs[0][0]);
    activity.iterationEnds();
  }
  activity.report("block", state.iterations());
  // CPU time this costs per second of audio at 44.1 kHz (blocks per second times the block's cost).
  state.counters["cpu_per_audio_s"] = benchmark::Counter(double(state.iterations()) * frames / kRate,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HostBlock)->Arg(64)->Arg(256)->Arg(1024);

// ---- The whole host on a JACK server ---------------------------------------------------------------

void BM_HostCpuPerAudioSecond(benchmark::State& state) {
  const int period = static_cast<int>(state.range(0));
  TestSupport::JackServer server(2, 2, period);
  if (!server.waitForCycles(1, 10000)) {
    state.SkipWithError("jackd does not start");
    return;
  }
  LoadedDriver loaded;
  auto manager = std::make_unique<VelkAudioDeviceManager>();
  if (!loaded.driver || !manager->setDevice(QString("system"))) {
    state.SkipWithError("no engine library or no JACK device");
    return;
  }
  loaded.driver->setAudioDeviceManagerEntry()(manager.get());
  manager->setDSP(loaded.driver.get());
  QThread::msleep(300);  // past the start

  double cpu = 0.0, audio = 0.0, wall = 0.0;
  for (auto _ : state) {
    const quint64 blocks = loaded.driver->drivenBlocks();
    const double before = Bench::processCpuSeconds(), wallBefore = Bench::wallSeconds();
    QEventLoop loop;  // the main thread waits as the program's does, serving the 30 ms ticks
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
    cpu += Bench::processCpuSeconds() - before;
    wall += Bench::wallSeconds() - wallBefore;
    audio += double(loaded.driver->drivenBlocks() - blocks) * period / kRate;
  }
  manager->setDSP(nullptr);
  loaded.driver->setAudioDeviceManagerEntry()(nullptr);
  manager.reset();
  state.counters["cpu_ms_per_audio_s"] = benchmark::Counter(audio > 0 ? 1000.0 * cpu / audio : 0.0);
  state.counters["audio_s"] = benchmark::Counter(audio);
  // The idle host's share of a core: per second the sound card drove, and per second of the wall.
  Bench::reportTarget(state, "core_pct", audio > 0 ? 100.0 * cpu / audio : 0.0, wall > 0 ? 100.0 * cpu / wall : 0.0,
                      3.0);
}
BENCHMARK(BM_HostCpuPerAudioSecond)->Arg(64)->Arg(256)->Arg(1024)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // A world of its own: the ReWire mixer and the engine's port must not meet a running Velk.
  char root[] = "/tmp/velk-bench-XXXXXX";
  if (!mkdtemp(root))
    return 1;
  const std::string runtime = std::string(root) + "/runtime", config = std::string(root) + "/config";
  mkdir(runtime.c_str(), 0700);
  mkdir(config.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

  Velk::JuceMessageThread audioLibrary;
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::system((std::string("rm -rf ") + root).c_str());
  return 0;
}
