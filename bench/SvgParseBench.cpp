// Cost of turning an SVG file into pixels: parse plus first draw of a skin-like file at 256 × 256
// (target under 5 ms), and one render per timer tick of an animated 64 × 64 icon loaded from a
// file (target under 1 ms).
#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "app/svg/SvgRenderer.h"
#include "app/svg/SvgTinyDocument.h"

using namespace Velk;

namespace {

/// About 200 elements: a style element, 10 gradients, 170 paths and shapes, 10 texts.
QByteArray skinLikeFile() {
  QByteArray svg =
      "<svg xmlns:xlink='http://www.w3.org/1999/xlink' width='256' height='256' "
      "viewBox='0 0 256 256'><style type='text/css'>.knob { stroke: #202020; stroke-width: 1 } "
      "text { font-size: 9px }</style><defs>";
  // Each channel rises by 8 a step, from 304050 to 788898 at i = 9. No channel carries into the
  // next and the number keeps six hex digits, which matters because QByteArray::number does not
  // pad.
  for (int i = 0; i < 10; ++i)
    svg += "<linearGradient id='g" + QByteArray::number(i) +
           "' x1='0' y1='0' x2='0' y2='1'><stop offset='0' "
           "stop-color='#" +
           QByteArray::number(0x304050 + i * 0x080808, 16) +
           "'/><stop offset='1' "
           "stop-color='#101010'/></linearGradient>";
  svg += "</defs>";
  // 37 and 53 share no factor with 240, so the 170 shapes all get different x and different y
  // values: i = 7 lands at (19, 131). Taking the kind by 3 and the gradient by 10 pairs every kind
  // with every gradient. The rectangles leave out the knob class and so get no stroke from the
  // style sheet.
  for (int i = 0; i < 170; ++i) {
    const QByteArray x = QByteArray::number((i * 37) % 240);
    const QByteArray y = QByteArray::number((i * 53) % 240);
    const QByteArray fill = "url(#g" + QByteArray::number(i % 10) + ")";
    if (i % 3 == 0)
      svg += "<path class='knob' fill='" + fill + "' d='M" + x + " " + y + " l10 0 a5 5 0 0 1 0 10 l-10 0 z'/>";
    else if (i % 3 == 1)
      svg += "<rect x='" + x + "' y='" + y + "' width='14' height='8' rx='2' fill='" + fill + "'/>";
    else
      svg += "<circle class='knob' cx='" + x + "' cy='" + y + "' r='6' fill='" + fill + "'/>";
  }
  // Baselines run from 20 to 218, inside the 256 high view; the font size comes from the style
  // sheet's text rule.
  for (int i = 0; i < 10; ++i)
    svg += "<text x='4' y='" + QByteArray::number(20 + i * 22) + "' fill='#e0e0e0'>Deck " + QByteArray::number(i) +
           "</text>";
  return svg + "</svg>";
}

// The arc ends at 31.9 instead of 32 because an arc whose end equals its start draws nothing; the
// Z closes the small gap.
const QByteArray animatedIcon =
    "<svg width='64' height='64' viewBox='0 0 64 64'><g><animateTransform attributeName='transform' "
    "type='rotate' from='0 32 32' to='360 32 32' dur='2s' repeatCount='indefinite'/>"
    "<path d='M32 4 A28 28 0 1 1 31.9 4 Z' fill='none' stroke='#40a0ff' stroke-width='4'/>"
    "<rect x='30' y='4' width='4' height='20' fill='#ffffff'/></g>"
    "<circle cx='32' cy='32' r='6' fill='#ff4040'><animateColor attributeName='fill' values='#ff4040;#40ff40' "
    "dur='1s' repeatCount='indefinite'/></circle></svg>";

void ParseAndFirstDraw(benchmark::State& state) {
  const QByteArray svg = skinLikeFile();
  QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    // Owned by the iteration, so freeing the whole tree is timed along with parsing and drawing.
    // The painter is declared later and is thus destroyed first, while document and image still
    // exist.
    std::unique_ptr<QSvgTinyDocument> document(QSvgTinyDocument::load(svg));
    image.fill(Qt::transparent);
    QPainter painter(&image);
    document->draw(&painter);
  }
}
BENCHMARK(ParseAndFirstDraw)->Unit(benchmark::kMillisecond);

void AnimatedIconTick(benchmark::State& state) {
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("icon.svg"));
  {
    // The inner scope closes the file, which flushes its buffered bytes to disk before the
    // renderer loads the path.
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(animatedIcon);
  }
  QSvgRenderer renderer;
  renderer.load(path);
  QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
  // Calls render directly instead of waiting for a timer signal, so an iteration holds one clear
  // and one render without idle time between ticks.
  for (auto _ : state) {
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
  }
}
BENCHMARK(AnimatedIconTick)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Set before the application object, which reads it while being constructed; the text in the
  // skin-like file needs that object for its fonts.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
