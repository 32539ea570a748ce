// The skin's text labels per frame: 64 readouts (times, BPM, names) whose texts all change every
// frame (target: a frame under 3 ms on the software backend under Xvfb), and one plain relayout of
// a 12-character readout (target under 30 us). Run it under xvfb-run; Qt Quick draws in software
// unless QT_QUICK_BACKEND says otherwise.

#include <benchmark/benchmark.h>

#include <QFile>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QTemporaryDir>

#include "QuickBenchSupport.h"
#include "app/qml/ScalableText.h"

namespace {

using namespace QuickBench;

/// The text of readout i at frame step: a time, a BPM or a name, as the decks show them.
QString readout(int i, int step) {
  const int n = step + i * 37;
  switch (i % 3) {
    case 0:
      return QString("%1:%2.%3")
          .arg(n / 6000 % 60, 2, 10, QChar('0'))
          .arg(n / 100 % 60, 2, 10, QChar('0'))
          .arg(n % 100, 2, 10, QChar('0'));
    case 1:
      return QString::number(120.0 + (n % 400) / 100.0, 'f', 2);
    default:
      return QString("Track %1 - Artist %2").arg(n % 97).arg(n % 13);
  }
}

void ReadoutsFrame(benchmark::State& state) {
  QTemporaryDir folder;
  QFile file(folder.filePath("Readouts.qml"));
  if (!file.open(QIODevice::WriteOnly) ||
      file.write("import QtQuick 2.0\nimport Velk 1.0\n"
                 "Rectangle { width: 800; height: 400; color: 'black'\n"
                 "  Grid { columns: 8; spacing: 4\n"
                 "    Repeater { model: 64\n"
                 "      ScalableText { objectName: 'readout'; width: 96; height: 20; color: 'white';"
                 " elide: ScalableText.ElideRight; font.family: 'DejaVu Sans'; font.pixelSize: 13 } } } }\n") < 0) {
    state.SkipWithError("cannot write the skin");
    return;
  }
  file.close();
  QQuickWidget view;
  view.setSource(QUrl::fromLocalFile(file.fileName()));
  view.show();
  QQuickWindow* window = view.quickWindow();
  if (view.status() != QQuickWidget::Ready || !waitForFrame(window)) {
    state.SkipWithError("the view drew no frame");
    return;
  }
  const QList<QQuickItem*> readouts = itemsNamed(view.rootObject(), "readout");
  QuickBench::FrameTimer frames(window);
  int step = 0;
  for (auto _ : state) {
    ++step;
    // The texts change between frames, as the engine's state arrives; the frame draws them.
    for (int i = 0; i < readouts.size(); ++i)
      static_cast<ScalableText*>(readouts[i])->setText(readout(i, step));
    if (!waitForFrame(window)) {
      state.SkipWithError("no frame");
      return;
    }
    state.SetIterationTime(double(frames.lastNs()) / 1e9);
  }
}
BENCHMARK(ReadoutsFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

void PlainRelayout(benchmark::State& state) {
  ScalableText text;
  text.setSize(QSizeF(120, 20));
  QFont font("DejaVu Sans");
  font.setPixelSize(13);
  text.setFont(font);
  static_cast<QQmlParserStatus*>(&text)->componentComplete();
  const QString texts[] = {"00:12:34.567", "00:12:34.568"};
  int step = 0;
  for (auto _ : state)
    text.setText(texts[++step % 2]);
}
BENCHMARK(PlainRelayout)->Unit(benchmark::kMicrosecond);

}  // namespace
