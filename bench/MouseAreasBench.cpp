// The skin's drag and rectangles per event and frame: the GUI thread's cost of one pinned move of
// a cursor-hiding area (the warp back, `moved`, the mouse area's own move handling; target under
// 50 us, so a knob drag keeps up with a 1000 Hz mouse), and one frame of a page of 500 rectangles
// with changing colours (four mixer strips' worth; target under 2 ms on the software backend under
// Xvfb). Run it under xvfb-run; Qt Quick draws in software unless QT_QUICK_BACKEND says otherwise.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickWidget>
#include <QScreen>
#include <QTemporaryDir>
#include <memory>

#include "QuickBenchSupport.h"
#include "Target.h"
#include "app/qml/CursorHidingMouseArea.h"

namespace {

using namespace QuickBench;

void PinnedMove(benchmark::State& state) {
  QTemporaryDir folder;
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  auto view = showView(folder, QString("import QtQuick 2.0\nimport Velk 1.0\n"
                                       "Item { width: %1; height: %2\n"
                                       "  property real total: 0\n"
                                       "  CursorHidingMouseArea { objectName: 'area'; anchors.fill: parent;"
                                       " onMoved: total += distance } }\n")
                                   .arg(screen.width())
                                   .arg(screen.height())
                                   .toUtf8());
  if (!view) {
    state.SkipWithError("the view drew no frame");
    return;
  }
  auto* area = qobject_cast<CursorHidingMouseArea*>(itemsNamed(view->rootObject(), "area").value(0));
  const QPoint pin(screen.width() / 2, screen.height() / 2);
  sendMouse(view.get(), QEvent::MouseButtonPress, QPoint(50, 50), Qt::LeftButton);
  if (!area || !area->pinned()) {
    state.SkipWithError("the area did not pin");
    return;
  }
  int step = 0;
  Bench::TargetTimer timer;
  for (auto _ : state) {
    timer.start();
    sendMouse(view.get(), QEvent::MouseMove, pin + QPoint(++step % 2 ? 3 : -3, 1), Qt::LeftButton);
    timer.stop();
  }
  sendMouse(view.get(), QEvent::MouseButtonRelease, pin, Qt::NoButton);
  timer.report(state, Bench::TargetTimer::Mean, 0.050);
}
BENCHMARK(PinnedMove)->Unit(benchmark::kMicrosecond);

void RectanglesPageFrame(benchmark::State& state) {
  QTemporaryDir folder;
  auto view = showView(folder,
                       "import QtQuick 2.0\nimport Velk 1.0\n"
                       "Item { width: 1000; height: 500; property int tick: 0\n"
                       "  Grid { columns: 25\n"
                       "    Repeater { model: 500\n"
                       "      ScalableRectangle { width: 40; height: 25; radius: index % 3; border.width: 1;"
                       " border.color: 'black'; color: Qt.hsla(((index + tick) % 50) / 50, 0.6, 0.5, 1) } } } }\n");
  if (!view) {
    state.SkipWithError("the view drew no frame");
    return;
  }
  QQuickWindow* window = view->quickWindow();
  QuickBench::FrameTimer frames(window);
  int tick = 0;
  for (auto _ : state) {
    view->rootObject()->setProperty("tick", ++tick);
    if (!waitForFrame(window)) {
      state.SkipWithError("no frame");
      return;
    }
    state.SetIterationTime(double(frames.lastNs()) / 1e9);
  }
}
BENCHMARK(RectanglesPageFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
