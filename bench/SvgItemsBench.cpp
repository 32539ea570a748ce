// The skin's SVG items per frame: the mixer's sixteen bar meters (100 x 10) taking a new value
// every frame, against the same frame without new values (added time: target under 1 ms on the
// software backend under Xvfb), and one draw of a waveform marker after its first render (target
// under 5 us, so that the hundred beats on screen cost under 0.5 ms). Run it under xvfb-run; Qt
// Quick draws in software unless QT_QUICK_BACKEND says otherwise.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QTemporaryDir>

#include "QuickBenchSupport.h"
#include "app/qml/DeclarativeSvgDocument.h"
#include "app/qml/DeclarativeSvgItem.h"
#include "app/qml/SVGMarker.h"

namespace {

using namespace QuickBench;

// A meter picture with a gradient and a few shapes, as skins draw them.
const QByteArray kMeterSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='10'>"
    "<defs><linearGradient id='g'><stop offset='0' stop-color='green'/><stop offset='0.7' stop-color='yellow'/>"
    "<stop offset='1' stop-color='red'/></linearGradient></defs>"
    "<rect width='100' height='10' rx='2' fill='url(#g)'/>"
    "<rect x='1' y='1' width='98' height='3' fill='white' opacity='0.3'/></svg>";

// Sixteen meters and a small square whose colour changes every frame, so that every iteration
// draws one frame; range(0) says whether the meters get new values too.
void MixerMetersFrame(benchmark::State& state) {
  QTemporaryDir folder;
  writeFile(folder.filePath("meter.svg"), kMeterSvg);
  writeFile(folder.filePath("back.svg"), QByteArray(kMeterSvg).replace("opacity='0.3'", "opacity='0.9'"));
  QByteArray qml =
      "import QtQuick 2.0\nimport Velk 1.0\n"
      "Rectangle { width: 420; height: 200; color: 'black'\n"
      "  SvgDocument { id: lit; source: 'meter.svg' }\n"
      "  SvgDocument { id: unlit; source: 'back.svg' }\n"
      "  SvgItem { id: litItem; document: lit; visible: false }\n"
      "  SvgItem { id: unlitItem; document: unlit; visible: false }\n"
      "  Rectangle { objectName: 'tick'; x: 400; width: 10; height: 10 }\n"
      "  Grid { columns: 4; spacing: 2\n"
      "    Repeater { model: 16\n"
      "      ScalableSVGMeter { objectName: 'meter'; width: 100; height: 10; backGroundSVG: unlitItem;"
      " meterSVG: litItem } } } }\n";
  writeFile(folder.filePath("Mixer.qml"), qml);
  QQuickWidget view;
  view.setSource(QUrl::fromLocalFile(folder.filePath("Mixer.qml")));
  view.show();
  QQuickWindow* window = view.quickWindow();
  if (view.status() != QQuickWidget::Ready || !waitForFrame(window)) {
    state.SkipWithError("the view drew no frame");
    return;
  }
  const QList<QQuickItem*> meters = itemsNamed(view.rootObject(), "meter");
  QQuickItem* tick = itemsNamed(view.rootObject(), "tick").value(0);
  QuickBench::FrameTimer frames(window);
  const bool newValues = state.range(0) != 0;
  int step = 0;
  for (auto _ : state) {
    ++step;
    tick->setProperty("color", step % 2 ? QColor(Qt::darkGray) : QColor(Qt::gray));
    if (newValues)
      for (int i = 0; i < meters.size(); ++i)
        meters[i]->setProperty("value", float((step * 7 + i * 13) % 100) / 100.0f);
    if (!waitForFrame(window)) {
      state.SkipWithError("no frame");
      return;
    }
    state.SetIterationTime(double(frames.lastNs()) / 1e9);
  }
}
BENCHMARK(MixerMetersFrame)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

// One draw of a marker whose graphic is rendered, at a new position each time, 200 px high.
void MarkerDraw(benchmark::State& state) {
  QTemporaryDir folder;
  writeFile(folder.filePath("marker.svg"), kMarkerSvg);
  DeclarativeSvgDocument document;
  document.setSource(QUrl::fromLocalFile(folder.filePath("marker.svg")));
  DeclarativeSvgItem item;
  item.setDocument(&document);
  SVGMarker marker;
  marker.setSvg(&item);
  marker.setTopMargin(6);
  marker.setBottomMargin(6);
  QImage target(1200, 200, QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::black);
  QPainter painter(&target);
  marker.draw(&painter, 10, 200);  // the first draw renders
  double x = 10;
  for (auto _ : state) {
    marker.draw(&painter, x, 200);
    x = x > 1190 ? 10 : x + 11;
  }
}
BENCHMARK(MarkerDraw)->Unit(benchmark::kMicrosecond);

}  // namespace
