// The panel's start on the GUI thread: from the engine's answer naming the state folder (the GUI
// state file loaded, the GUI root built, the splash shown) to the first frame of the Default
// skin's main window, which the engine's end of start-up lets load (target under 500 ms); and the
// time one frame of that window takes to draw (the view's "RenderTime", target under 4 ms under
// Xvfb). Run it under xvfb-run; Qt Quick draws in software unless QT_QUICK_BACKEND says otherwise.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "QuickBenchSupport.h"
#include "Target.h"
#include "app/panel/VelkDeclarativeView.h"
#include "app/shell/panel/VelkGUI.h"
#include "common/state/StateDeSerializer.h"
#include "common/state/StateMap.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"

namespace {

// A program folder whose "Skins" are the source tree's, and settings of the benchmark's own.
class PanelWorld {
public:
  PanelWorld() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, _folder.filePath("config"));
    QDir().mkpath(_folder.filePath("app"));
    QFile::link(VELK_SKINS_DIR, _folder.filePath("app/Skins"));
    QSettings("Corvane", "Velk").setValue("ApplicationPath", _folder.filePath("app") + "/");
  }
  QString stateFolder() const { return _folder.path(); }

private:
  QTemporaryDir _folder;
};

// The engine's side as the GUI root meets it once the engine has loaded.
ilx::RefPtr<StateMap> loadedEngineMap() {
  ilx::RefPtr<StateMap> map(new StateMap(new TranslatorFactory, nullptr));
  for (const char* path : {"/Engine/Quit", "/Engine/GuiQuit"})
    map->getProperty(path)->setStateRaw(ActionTriggerTranslator::createInitialState(false, false, "", ""));
  map->getProperty("/Engine/StartupProgress")
      ->setStateRaw(NormalizedFloatTranslator::createInitialState(1.0f, 0, 0, 1, 0.01f, "%.2f"));
  return map;
}

/// Runs the event loop until the signal comes; false after ten seconds.
template <class Sender, class Signal>
bool waitFor(Sender* sender, Signal signal) {
  QEventLoop loop;
  bool arrived = false;
  QObject::connect(sender, signal, &loop, [&] {
    arrived = true;
    loop.quit();
  });
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  if (!arrived)
    loop.exec();
  return arrived;
}

void StatePathAnswerToFirstMainFrame(benchmark::State& state) {
  PanelWorld world;
  Bench::TargetTimer timer;
  for (auto _ : state) {
    ilx::RefPtr<StateMap> map = loadedEngineMap();
    timer.start();
    ilx::RefPtr<StateDeSerializer> loader(
        new StateDeSerializer(world.stateFolder() + "/VelkGuiState.xml", map.get(), QString()));
    auto gui = std::make_unique<VelkGUI>(nullptr, map.get(), nullptr);
    gui->start();
    if (!waitFor(gui.get(), &VelkGUI::mainSkinShown)) {
      state.SkipWithError("the main skin drew no frame");
      return;
    }
    state.SetIterationTime(timer.stop());
    gui.reset();
    map->setDeSerializer(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  timer.report(state, Bench::TargetTimer::Worst, 500.0);
}
BENCHMARK(StatePathAnswerToFirstMainFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void MainWindowFrame(benchmark::State& state) {
  PanelWorld world;
  ilx::RefPtr<StateMap> map = loadedEngineMap();
  VelkGUI gui(nullptr, map.get(), nullptr);
  gui.start();
  if (!waitFor(&gui, &VelkGUI::mainSkinShown)) {
    state.SkipWithError("the main skin drew no frame");
    return;
  }
  QQuickWindow* window = gui.view()->quickWindow();
  QQuickItem* root = gui.view()->rootObject();
  QuickBench::FrameTimer frames(window);
  bool dim = false;
  for (auto _ : state) {
    // A changed scene draws a new frame.
    dim = !dim;
    root->setOpacity(dim ? 0.99 : 1.0);
    if (!waitFor(window, &QQuickWindow::afterRendering)) {
      state.SkipWithError("no frame");
      return;
    }
    state.SetIterationTime(double(frames.lastNs()) / 1e9);
  }
}
BENCHMARK(MainWindowFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
