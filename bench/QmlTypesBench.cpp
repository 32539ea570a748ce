// The skin's types at the panel's start and under the hand: registering them and loading a file
// that creates one of each type a skin may create (target under 30 ms, the panel's start-up share),
// and a deck drag's press and move up to the start of the drag loop with a 300 x 200 picture
// (target under 20 ms, so the picture follows the hand). Run it under xvfb-run; Qt Quick draws in
// software unless QT_QUICK_BACKEND says otherwise.

#include <benchmark/benchmark.h>
#include <private/qhashedstring_p.h>
#include <private/qqmlmetatype_p.h>

#include <QApplication>
#include <QDrag>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "QuickBenchSupport.h"
#include "Target.h"
#include "app/shell/panel/RegisterQmlTypes.h"

namespace {

using namespace QuickBench;

/// A skin file that declares one element of every type a skin may create, read from the registry.
QByteArray everyCreatableType() {
  QByteArray qml = "import QtQuick 2.0\nimport Velk 1.0\nimport Effects 1.0\nItem {\n";
  QStringList seen;
  for (const QQmlType& type : QQmlMetaType::qmlAllTypes()) {
    const QString module = type.module();
    if ((module == "Velk" || module == "Effects") && type.isCreatable() && !seen.contains(type.elementName())) {
      seen.append(type.elementName());
      qml += "  " + type.elementName().toUtf8() + " {}\n";
    }
  }
  return qml + "}\n";
}

void RegisterAndCreateEveryType(benchmark::State& state) {
  const QByteArray qml = everyCreatableType();
  Bench::TargetTimer timer;
  for (auto _ : state) {
    timer.start();
    registerQmlTypes();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(qml, QUrl());
    std::unique_ptr<QObject> created(component.create());
    const double wall = timer.stop();
    if (!created) {
      state.SkipWithError(component.errorString().toUtf8().constData());
      return;
    }
    state.SetIterationTime(wall);
  }
  timer.report(state, Bench::TargetTimer::Mean, 30.0);
}
// Few iterations: every registration adds to Qt's registry for the rest of the process.
BENCHMARK(RegisterAndCreateEveryType)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void PressAndMoveToTheDragLoop(benchmark::State& state) {
  QTemporaryDir folder;
  auto view =
      showView(folder,
               "import QtQuick 2.0\nimport Velk 1.0\n"
               "Item { width: 400; height: 400\n"
               "  Rectangle { id: picture; y: 150; width: 300; height: 200; color: 'red'\n"
               "    Repeater { model: 20; Rectangle { x: index * 15; width: 10; height: 200; color: 'blue' } } }\n"
               "  DragZone { width: 100; height: 100; deckIndex: 0; allowDrag: true; dragItem: picture } }\n");
  if (!view) {
    state.SkipWithError("the view drew no frame");
    return;
  }
  const QPoint press = view->mapToGlobal(QPoint(50, 50));
  const QPoint moved = press + QPoint(QApplication::startDragDistance(), 0);
  // The drag loop runs inside the move: a timer in it notes the drag and cancels it.
  QElapsedTimer clock;
  qint64 startedNs = -1;
  QTimer watch;
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (startedNs >= 0 || !view->findChild<QDrag*>())
      return;
    startedNs = clock.nsecsElapsed();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &escape);
  });
  watch.start();
  for (auto _ : state) {
    startedNs = -1;
    clock.start();
    sendMouse(view.get(), QEvent::MouseButtonPress, press, Qt::LeftButton);
    sendMouse(view.get(), QEvent::MouseMove, moved, Qt::LeftButton);
    QElapsedTimer limit;
    limit.start();
    while (startedNs < 0 && limit.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    sendMouse(view.get(), QEvent::MouseButtonRelease, moved, Qt::NoButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (startedNs < 0) {
      state.SkipWithError("no drag started");
      return;
    }
    state.SetIterationTime(double(startedNs) / 1e9);
  }
}
BENCHMARK(PressAndMoveToTheDragLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
