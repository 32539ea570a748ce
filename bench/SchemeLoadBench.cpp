// Loading the built-in colour scheme ":/Default.scheme" at start-up, as the GUI root does when it
// refreshes the scheme list: both readings of the file into a fresh panel state map whose pipe 0
// counts what it carries. Reports the GUI thread's time (target under 20 ms) and the number and
// bytes of the pipe-0 messages one load sends (every new key is requested, made a text and set).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

#include "app/panel/ThreadedStateMap.h"
#include "app/shell/panel/VelkGUI.h"
#include "common/state/PipeWriterInterface.h"
#include "common/state/TranslatorFactory.h"

namespace {

class CountingPipe : public PipeWriterInterface {
public:
  void write(const char*, int size) override {
    ++messages;
    bytes += size;
  }
  long messages = 0;
  long bytes = 0;
};

void DefaultSchemeLoad(benchmark::State& state) {
  QTemporaryDir folder;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.filePath("config"));
  QSettings("Corvane", "Velk").setValue("ApplicationPath", folder.filePath("app") + "/");
  QSettings("Corvane", "Velk").setValue("Scheme", "Default");
  // A skin whose one scheme file "Default.scheme.scheme" lists the name "Default" (every ending is
  // removed) but is not that name's file: the built-in scheme loads, as for a chosen file that has
  // gone.
  const QString skin = folder.filePath("app/Skins/Default");
  QDir().mkpath(skin + "/Schemes");
  for (const char* file : {"Velk.qml", "SplashScreen.qml", "Schemes/Default.scheme.scheme"})
    QFile(skin + "/" + file).open(QIODevice::WriteOnly);

  long messages = 0;
  long bytes = 0;
  for (auto _ : state) {
    CountingPipe pipe;
    ilx::RefPtr<ThreadedStateMap> map(new ThreadedStateMap(new TranslatorFactory, &pipe, nullptr, {}));
    auto gui = std::make_unique<VelkGUI>(nullptr, map.get(), nullptr);
    pipe.messages = 0;
    pipe.bytes = 0;
    QElapsedTimer clock;
    clock.start();
    gui->refreshSchemeList();
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    messages = pipe.messages;
    bytes = pipe.bytes;
    gui.reset();
  }
  state.counters["pipe0_messages"] = double(messages);
  state.counters["pipe0_bytes"] = double(bytes);
}
BENCHMARK(DefaultSchemeLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
