// The engine host's cost: the driver's work per block (clearing the outputs, resolving the
// routing, the drive call into the real engine library whose device is open but has no engine
// object, so the engine does nothing), with heap allocations counted on the block path; and the
// CPU the whole host process uses per second of audio while a JACK server (dummy driver) drives it
// at 64, 256 and 1024 frames.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ThreadActivityCounters.h"
#include "app/shell/JuceMessageThread.h"
#include "app/shell/VelkAudioDeviceManager.h"
#include "app/shell/VelkDSPDriver.h"

namespace {

constexpr double kRate = 44100.0;

double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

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

/// A JACK server of its own with the dummy driver at that period; stopped at destruction.
class JackServer {
public:
  explicit JackServer(int period) {
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    name = "velk-bench-" + std::to_string(getpid()) + "-" + std::to_string(period);
    std::vector<std::string> words{"jackd", "-n", name, "-d", "dummy", "-r", "44100", "-p", std::to_string(period)};
    std::vector<char*> argv;
    for (std::string& word : words)
      argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string program = QStandardPaths::findExecutable("jackd").toStdString();
    const pid_t parent = getpid();
    pid = program.empty() ? -1 : fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // ends with the benchmark, whatever happens to it
      if (getppid() != parent)
        _exit(1);
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    for (int attempt = 0; attempt < 500 && pid > 0 && !running(); ++attempt)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
  }
  ~JackServer() {
    unsetenv("JACK_DEFAULT_SERVER");
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  bool running() const {
    jack_status_t status{};
    jack_client_t* client =
        jack_client_open("velk-bench-probe", jack_options_t(JackNoStartServer | JackServerName), &status, name.c_str());
    if (!client)
      return false;
    jack_client_close(client);
    return true;
  }

  std::string name;
  pid_t pid = -1;
};

void BM_HostCpuPerAudioSecond(benchmark::State& state) {
  const int period = static_cast<int>(state.range(0));
  JackServer server(period);
  if (!server.running()) {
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

  double cpu = 0.0, audio = 0.0;
  for (auto _ : state) {
    const quint64 blocks = loaded.driver->drivenBlocks();
    const double before = processCpuSeconds();
    QEventLoop loop;  // the main thread waits as the program's does, serving the 30 ms ticks
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
    cpu += processCpuSeconds() - before;
    audio += double(loaded.driver->drivenBlocks() - blocks) * period / kRate;
  }
  manager->setDSP(nullptr);
  loaded.driver->setAudioDeviceManagerEntry()(nullptr);
  manager.reset();
  state.counters["cpu_ms_per_audio_s"] = benchmark::Counter(audio > 0 ? 1000.0 * cpu / audio : 0.0);
  state.counters["audio_s"] = benchmark::Counter(audio);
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
