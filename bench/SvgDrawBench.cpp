// Per-frame cost of the SVG renderer: an animated 64 × 64 icon redrawn into a reused image (a 60 fps
// panel redraws several), one override item at 256 × 256, a frame of five text nodes, and the
// largest drawing the parser lets a file hold.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <memory>
#include <random>

#include "SvgTestSupport.h"  // the tests' tree builders
#include "app/svg/SvgHandler.h"
#include "app/svg/SvgItem.h"
#include "app/svg/SvgText.h"

using namespace Velk;
using namespace SvgTest;

namespace {

// Twenty shapes in a group: rectangles, circles and a path, half of them stroked.
QSharedPointer<QSvgTinyDocument> icon(qint64* now) {
  QSharedPointer<QSvgTinyDocument> document(new QSvgTinyDocument);
  setGeometry(*document, QSize(64, 64), QRectF(0, 0, 64, 64));
  // The clock reads the caller's variable on each query, so the caller decides the animation time.
  // The pointer is kept inside the document: the variable must outlive it, which both users ensure
  // by declaring now before the document.
  document->animationClock().setTimeSource([now] { return *now; });
  auto* group = new QSvgG(document.data());
  document->addChild(group, QString("g"));
  for (int i = 0; i < 20; ++i) {
    QSvgNode* shape;
    // Runs from 2 to 49.5, which keeps the shapes inside the 64 x 64 box before the group turns:
    // the last rectangle (i = 18) spans 47 to 59.
    const qreal at = 2 + i * 2.5;
    if (i % 3 == 0) {
      shape = new QSvgRect(group, QRectF(at, at, 12, 8));
    } else if (i % 3 == 1) {
      shape = new QSvgCircle(group, QRectF(at, 40 - at / 2, 10, 10));
    } else {
      QPainterPath path(QPointF(at, 60));
      path.cubicTo(at + 5, 40, at + 10, 50, at + 12, 60);
      shape = new QSvgPath(group, path);
    }
    // Hue steps of 17 end at 323 for i = 19, below the 360 at which fromHsv stops accepting a hue.
    shape->appendStyleProperty(fillStyle(QColor::fromHsv(i * 17, 200, 220)), QString());
    if (i % 2 == 0)
      shape->appendStyleProperty(strokeStyle(Qt::black, 1.5), QString());
    // The names s0 to s19 are how the colour animation below and ItemWithTenOverrides find their
    // shapes through namedNode.
    group->addChild(shape, QString("s%1").arg(i));
  }
  auto* spin = new QSvgAnimateTransform(0, 2000, 0);
  // Two triples of angle and centre: from 0 to 360 degrees about (32, 32), the middle of the icon.
  // Both ends look alike, so the repeat shows no jump.
  spin->setArgs(QSvgAnimateTransform::ROTATE, QSvgAnimateTransform::REPLACE, {0, 32, 32, 360, 32, 32});
  spin->setRepeatCount(-1);
  group->appendStyleProperty(spin, QString());
  auto* pulse = new QSvgAnimateColor(0, 1000, 0);
  pulse->setArgs(true, {Qt::red, Qt::blue, Qt::red});
  pulse->setRepeatCount(-1);
  document->namedNode("s0")->appendStyleProperty(pulse, QString());
  document->setAnimated(true);
  return document;
}

}  // namespace

static void AnimatedIconFrame(benchmark::State& state) {
  qint64 now = 0;
  QSharedPointer<QSvgTinyDocument> document = icon(&now);
  QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    // About one 60 fps frame in milliseconds. Stepping by hand gives successive draws different
    // animation times however fast the loop runs; a full 2000 ms turn takes 125 iterations.
    now += 16;
    image.fill(Qt::transparent);
    // Made inside the loop so that it is destroyed, and painting ends, before the next iteration
    // fills the image. Its setup and the clear are therefore part of the measured time.
    QPainter painter(&image);
    document->draw(&painter);
  }
}
BENCHMARK(AnimatedIconFrame)->Unit(benchmark::kMicrosecond);

static void ItemWithTenOverrides(benchmark::State& state) {
  qint64 now = 0;
  QSharedPointer<QSvgTinyDocument> document = icon(&now);
  SvgItem item(document);
  for (int i = 0; i < 10; ++i) {
    // Doubling picks s0 to s18, the even shapes, which are the ones icon() gives a stroke, so the
    // stroke override has something to recolour. The switch deals out three fills, three strokes,
    // two opacities and two clips; the fill on s0 lands on the shape whose fill is also animated.
    QSvgNode* shape = document->namedNode(QString("s%1").arg(i * 2));
    switch (i % 4) {
      case 0:
        item.setFill(shape, Qt::darkGreen);
        break;
      case 1:
        item.setStrokeFill(shape, Qt::white);
        break;
      case 2:
        item.setOpacity(shape, 0.5);
        break;
      default:
        item.setClipRect(shape, QRectF(0, 0, 48, 48));
        break;
    }
  }
  QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    now += 16;
    image.fill(Qt::transparent);
    QPainter painter(&image);
    item.render(&painter);
  }
}
BENCHMARK(ItemWithTenOverrides)->Unit(benchmark::kMicrosecond);

static void FiveTextNodes(benchmark::State& state) {
  QSvgTinyDocument document;
  setGeometry(document, QSize(256, 128), QRectF(0, 0, 256, 128));
  auto* font = new QSvgFontStyle(nullptr, &document);
  font->setFamily("DejaVu Sans");
  font->setSize(14);
  // Set on the document, since the text nodes get no font of their own.
  document.appendStyleProperty(font, QString());
  for (int i = 0; i < 5; ++i) {
    auto* text = new QSvgText(&document, QPointF(4, 20 + i * 22));
    // Nodes 1 and 3 get a text area and the other three stay plain, so a frame covers both kinds
    // of layout.
    if (i % 2)
      text->setTextArea(QSizeF(240, 40));
    // arg replaces %1 only; the closing percent sign has no digit after it and stays in the text.
    text->addText(QString("Deck %1  128.00 BPM  -0.42%").arg(i + 1));
    document.addChild(text, QString());
  }
  QImage image(256, 128, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    image.fill(Qt::transparent);
    QPainter painter(&image);
    document.draw(&painter);
  }
}
BENCHMARK(FiveTextNodes)->Unit(benchmark::kMicrosecond);

// The most a file may ask of every draw: shapes of the most points each, up to the most points in
// all, as a 256 x 256 skin image. The limits are chosen by what this costs.
static void DrawingAtThePointLimit(benchmark::State& state) {
  // A fixed seed repeats the same drawing on every run, so that timings can be compared.
  std::mt19937 random(1);
  QByteArray svg = "<svg width='256' height='256' viewBox='-400 -400 800 800'>";
  // Spends the total budget shape by shape, the last one taking what remains: with limits of 10 in
  // all and 4 a shape, the paths would get 4, 4 and 2 points.
  for (qint64 left = QSvgHandler::maxDocumentPoints; left > 0;) {
    const int points = int(qMin<qint64>(left, QSvgHandler::maxShapePoints));
    left -= points;
    svg += "<path fill='#804020' stroke='black' d='M0 0";
    // Starts at 1 because the M0 0 above is already the first point. Each step is -3 to 3 on
    // either axis; the cast comes before the subtraction, as the generator's unsigned result would
    // wrap below zero.
    for (int i = 1; i < points; ++i)
      svg += " l" + QByteArray::number(int(random() % 7) - 3) + ' ' + QByteArray::number(int(random() % 7) - 3);
    svg += "'/>";
  }
  svg += "</svg>";
  // Parsed once, outside the loop, so that only drawing is timed. A null result means the parser
  // refused the file, and the benchmark then reports an error instead of a time.
  std::unique_ptr<QSvgTinyDocument> document(QSvgTinyDocument::load(svg));
  if (!document) {
    state.SkipWithError("the drawing was refused");
    return;
  }
  QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    image.fill(Qt::transparent);
    QPainter painter(&image);
    document->draw(&painter);
  }
}
BENCHMARK(DrawingAtThePointLimit)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Must precede the application object, which picks its platform plugin when constructed;
  // offscreen lets the benchmark run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
