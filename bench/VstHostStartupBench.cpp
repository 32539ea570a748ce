// How fast the plug-in host program is up with its window, under the offscreen platform: the time
// from starting VelkVstHost to the engine's start flag (the fake engine collects every parameter
// name, sets the flag and waits for the audio-started answer), for the test plug-in "gain" and two
// Debian plug-ins with 35 and 352 parameters. Then, with the window in this process, the time to
// build it and the time from the engine's visibility flags to its show event.

#include "common/keyboard/KeyboardHandler.h"
#include "common/vstexchange/VstIpcManager.h"
#include "fakes/FakeVstEngine.h"
#include "vsthost/MainWindow.h"
#include "vsthost/Plugin.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

const char* const kPlugins[] = {VELK_BENCH_PLUGIN, "/usr/lib/vst/lsp-plugins/compressor-stereo.so",
                                "/usr/lib/vst/lsp-plugins/slap-delay-stereo.so"};

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void startup(benchmark::State& state) {
  const QString path = QString::fromUtf8(kPlugins[state.range(0)]);
  if (!QFile::exists(path)) {
    state.SkipWithError("plug-in not installed (scripts/setup.sh installs it)");
    return;
  }
  state.SetLabel(path.section('/', -1).toStdString());
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  for (auto _ : state) {
    FakeVstEngine engine;
    FakeVstEngine::Arguments arguments;
    arguments.path = path;
    arguments.deck = 0;
    arguments.presetFolder = QStringLiteral("/nonexistent");
    QProcess host;
    host.setProcessEnvironment(environment);
    const auto start = Clock::now();
    host.start(QStringLiteral(VELK_VSTHOST), {engine.argument(arguments)});
    if (!host.waitForStarted(10000) || !engine.handshake(nullptr, nullptr, 20000)) {
      state.SkipWithError("the host program did not start");
      host.kill();
      host.waitForFinished(5000);
      break;
    }
    state.SetIterationTime(secondsSince(start));
    engine.stop(1000);
    if (!host.waitForFinished(5000)) {
      host.kill();
      host.waitForFinished(5000);
    }
  }
}

// Serves the main thread's events until `condition` holds; false after 5 s.
template <class Condition>
bool serveUntil(Condition condition) {
  const auto start = Clock::now();
  while (!condition()) {
    if (secondsSince(start) > 5.0)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

// The window's share of the start-up: building it for a plug-in already running in this process.
void windowBuild(benchmark::State& state) {
  const QString path = QString::fromUtf8(kPlugins[state.range(0)]);
  if (!QFile::exists(path)) {
    state.SkipWithError("plug-in not installed (scripts/setup.sh installs it)");
    return;
  }
  state.SetLabel(path.section('/', -1).toStdString());
  FakeVstEngine engine;
  std::unique_ptr<Velk::VstIpcManager> ipc(Velk::VstIpcManager::attach(engine.uuid()));
  Velk::Plugin plugin(path, ipc.get());
  if (!ipc || !plugin.load() || !plugin.instantiate()) {
    state.SkipWithError("the plug-in did not load");
    return;
  }
  plugin.start(QString());
  Velk::KeyboardHandler keyboard;
  for (auto _ : state) {
    const auto start = Clock::now();
    Velk::MainWindow window(&plugin, &keyboard, nullptr);
    state.SetIterationTime(secondsSince(start));
  }
}

void showLatency(benchmark::State& state) {
  FakeVstEngine engine;
  std::unique_ptr<Velk::VstIpcManager> ipc(Velk::VstIpcManager::attach(engine.uuid()));
  Velk::Plugin plugin(QStringLiteral(VELK_BENCH_PLUGIN), ipc.get());
  if (!ipc || !plugin.load() || !plugin.instantiate()) {
    state.SkipWithError("the test plug-in did not load");
    return;
  }
  plugin.start(QString());
  Velk::KeyboardHandler keyboard;
  auto window = std::make_unique<Velk::MainWindow>(&plugin, &keyboard, nullptr);
  plugin.setUi(window.get());
  plugin.startThread();
  auto setVisible = [&](bool visible) {
    engine.control([visible](FakeVstEngine::HostSlot& slot) {
      slot.visibilityRequest = visible ? 1 : 0;
      slot.windowAllowed = 1;
    });
  };
  for (auto _ : state) {
    const auto start = Clock::now();
    setVisible(true);
    if (!serveUntil([&] { return window->isWindowShown(); })) {
      state.SkipWithError("the window was not shown");
      break;
    }
    state.SetIterationTime(secondsSince(start));
    setVisible(false);
    serveUntil([&] { return !window->isWindowShown(); });
  }
  plugin.stopThread();
  plugin.setUi(nullptr);
  window.reset();
}

}  // namespace

BENCHMARK(startup)->DenseRange(0, 2)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(windowBuild)->DenseRange(0, 2)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(showLatency)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  Q_INIT_RESOURCE(vsthost);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Q_CLEANUP_RESOURCE(vsthost);
  return 0;
}
