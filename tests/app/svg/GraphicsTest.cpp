// Graphic nodes: each shape against the same figure drawn with plain QPainter calls, the fill and
// stroke passes, polylines, images, use references (rings of them included) and the animation
// element's warning.
#include <gtest/gtest.h>

#include <functional>

#include "SvgTestSupport.h"
#include "fakes/WarningCapture.h"

using namespace Velk;
using namespace SvgTest;

namespace {

// A 100 × 100 document of that size, red fill and a blue stroke of width 4.
struct ShapeDocument {
  // The styles sit on the document, so a shape added as its child is painted with them without any
  // style of its own.
  ShapeDocument() {
    setGeometry(document, QSize(100, 100), QRectF(0, 0, 100, 100));
    document.appendStyleProperty(fillStyle(Qt::red), QString());
    document.appendStyleProperty(strokeStyle(Qt::blue, 4), QString());
  }
  QSvgTinyDocument document;
};

// The callback runs twice, first with only a brush and then with only a pen, so the inner half of
// the 4 wide stroke covers the edge of the fill. It must leave the pen and brush alone, since they
// are what tells the two passes apart.
QImage reference(const std::function<void(QPainter&)>& drawShape) {
  QImage image = blankImage(100, 100);
  QPainter painter(&image);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  painter.setBrush(Qt::red);
  painter.setPen(Qt::NoPen);
  drawShape(painter);
  // A default QPen has a square cap and a bevel join, which would change the corners. Flat cap,
  // miter join and a limit of 4 are the initial values of an SVG stroke.
  QPen pen(Qt::blue, 4, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  pen.setMiterLimit(4);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  drawShape(painter);
  return image;
}

}  // namespace

TEST(SvgGraphics, ShapesFillThenStrokeLikePlainPainterCalls) {
  QPainterPath path;
  path.moveTo(10, 10);
  path.cubicTo(90, 10, 10, 90, 90, 90);
  path.closeSubpath();
  // The sides cross each other and wind twice around the middle, so a winding fill paints the
  // centre where an odd-even fill would leave a hole.
  const QPolygonF star({{50, 5}, {90, 95}, {5, 35}, {95, 35}, {10, 95}});
  // Pairs a node builder, which gets the parent, with the plain painter calls for the same figure.
  // The radii of the rounded rectangle are percentages of the half sides: 30 % of 30 and 40 % of
  // 25 give corners of 9 by 10.
  struct Case {
    const char* name;
    std::function<QSvgNode*(QSvgNode*)> make;
    std::function<void(QPainter&)> draw;
  };
  const Case cases[] = {
      {"rect", [](QSvgNode* p) { return new QSvgRect(p, QRectF(10, 20, 60, 50)); },
       [](QPainter& p) { p.drawRect(QRectF(10, 20, 60, 50)); }},
      {"rounded rect", [](QSvgNode* p) { return new QSvgRect(p, QRectF(10, 20, 60, 50), 30, 40); },
       [](QPainter& p) { p.drawRoundedRect(QRectF(10, 20, 60, 50), 30, 40, Qt::RelativeSize); }},
      {"circle", [](QSvgNode* p) { return new QSvgCircle(p, QRectF(20, 20, 60, 60)); },
       [](QPainter& p) { p.drawEllipse(QRectF(20, 20, 60, 60)); }},
      {"ellipse", [](QSvgNode* p) { return new QSvgEllipse(p, QRectF(10, 30, 80, 40)); },
       [](QPainter& p) { p.drawEllipse(QRectF(10, 30, 80, 40)); }},
      {"path", [&](QSvgNode* p) { return new QSvgPath(p, path); }, [&](QPainter& p) { p.drawPath(path); }},
      {"polygon", [&](QSvgNode* p) { return new QSvgPolygon(p, star); },
       [&](QPainter& p) { p.drawPolygon(star, Qt::WindingFill); }},
  };
  for (const Case& c : cases) {
    ShapeDocument shape;
    shape.document.addChild(c.make(&shape.document), QString());
    const QImage image = drawDocument(shape.document, 100, 100);
    // The point (-1, -1) lies in no image, so expecting it asks for two images that are equal in
    // every pixel.
    EXPECT_EQ(firstDifference(image, reference(c.draw)), QPoint(-1, -1)) << c.name;
  }
}

TEST(SvgGraphics, FillNoneWithAStrokePaintsOnlyTheOutline) {
  QSvgTinyDocument document;
  setGeometry(document, QSize(100, 100), QRectF(0, 0, 100, 100));
  QSvgRect* rect = addRect(&document, QRectF(20, 20, 60, 60), QColor());
  rect->appendStyleProperty(fillStyle(Qt::NoBrush), QString());
  auto* stroke = strokeStyle(Qt::red, 4);
  stroke->setOpacity(0.5);
  rect->appendStyleProperty(stroke, QString());
  const QImage image = drawDocument(document, 100, 100);
  EXPECT_EQ(qAlpha(image.pixel(50, 50)), 0);
  // The stroke is centred on x = 20 and covers 18 to 22, so this pixel is fully inked. The half
  // opacity shows in the alpha alone, about 0.5 × 255, while the red channel stays full.
  EXPECT_EQ(qRed(image.pixel(20, 50)), 255);
  EXPECT_NEAR(qAlpha(image.pixel(20, 50)), 128, 1);
}

TEST(SvgGraphics, FilledPolylinePaintsTheClosedPolygonUnderTheOpenLine) {
  QSvgTinyDocument document;
  setGeometry(document, QSize(100, 100), QRectF(0, 0, 100, 100));
  // The points leave out the way back from (90, 90) to (10, 10), so the closing edge of the fill
  // is the diagonal x = y.
  auto* polyline = new QSvgPolyline(&document, QPolygonF({{10, 10}, {90, 10}, {90, 90}}));
  polyline->appendStyleProperty(fillStyle(Qt::blue), QString());
  polyline->appendStyleProperty(strokeStyle(Qt::red, 2), QString());
  document.addChild(polyline, QString());
  const QImage image = drawDocument(document, 100, 100);
  EXPECT_EQ(image.pixel(70, 30), qRgb(0, 0, 255));  // inside the closed triangle
  EXPECT_EQ(image.pixel(50, 10), qRgb(255, 0, 0));  // on the line
  EXPECT_EQ(qAlpha(image.pixel(45, 55)), 0);        // the closing edge is not stroked
  // The pixel touches the diagonal from the inside, so the fill covers it completely. A 2 wide
  // stroke along that edge would tint it red.
  EXPECT_EQ(image.pixel(52, 51), qRgb(0, 0, 255));
  // The points span 10 to 90 in both directions, and half the pen width is added on every side: 9
  // to 91.
  EXPECT_EQ(polyline->transformedBounds(), QRectF(9, 9, 82, 82));
}

TEST(SvgGraphics, LinesAreStrokedOnlyWhenThePenHasAWidth) {
  struct Case {
    qreal width;
    bool ink;
  };
  // Plain Qt draws a pen of width 0 as a one pixel hairline; an SVG stroke of width 0 must leave
  // nothing.
  for (const Case& c : {Case{0, false}, Case{2, true}}) {
    QSvgTinyDocument document;
    setGeometry(document, QSize(100, 100), QRectF(0, 0, 100, 100));
    auto* line = new QSvgLine(&document, QLineF(10, 50, 90, 50));
    line->appendStyleProperty(strokeStyle(Qt::red, c.width), QString());
    document.addChild(line, QString());
    EXPECT_EQ(!inkBounds(drawDocument(document, 100, 100)).isEmpty(), c.ink) << c.width;
  }
  // Without a stroke that counts a horizontal line has no extent: it is measured again each time.
  QSvgG group(nullptr);
  // The line names the group as its parent but is not added to it. The group is declared first so
  // that it outlives the line.
  QSvgLine line(&group, QLineF(10, 50, 90, 50));
  EXPECT_EQ(line.transformedBounds(), QRectF(10, 50, 80, 0));
}

TEST(SvgGraphics, ImageWithoutSizeDrawsAtItsOwnSize) {
  QImage picture(30, 20, QImage::Format_ARGB32);
  picture.fill(Qt::green);
  QSvgTinyDocument document;
  setGeometry(document, QSize(100, 100), QRectF(0, 0, 100, 100));
  // A width and height of 0 stand for the picture's own 30 by 20, while the second image below
  // stretches the same picture to 40 by 10.
  auto* image = new QSvgImage(&document, picture, QRect(5, 6, 0, 0));
  document.addChild(image, QString());
  auto* scaled = new QSvgImage(&document, picture, QRect(50, 50, 40, 10));
  document.addChild(scaled, QString());
  const QImage result = drawDocument(document, 100, 100);
  EXPECT_EQ(image->transformedBounds(), QRectF(5, 6, 30, 20));
  // The ink runs from the corner of the first image to the last pixel of the second: 50 + 40 - 1 =
  // 89 and 50 + 10 - 1 = 59.
  EXPECT_EQ(inkBounds(result), QRect(QPoint(5, 6), QPoint(89, 59)));
  EXPECT_EQ(qAlpha(result.pixel(40, 10)), 0);
}

TEST(SvgGraphics, UseMovesItsLinkAndTheLinksOwnStylesWin) {
  QSvgTinyDocument document;
  setGeometry(document, QSize(100, 100), QRectF(0, 0, 100, 100));
  auto* defs = new QSvgDefs(&document);
  document.addChild(defs, QString());
  // The rectangle brings no fill of its own, so each use can colour it through inheritance.
  QSvgRect* linked = addRect(defs, QRectF(0, 0, 20, 20), QColor(), "r");
  linked->setVisible(false);  // the target of a use is drawn whatever its flag
  auto* use = new QSvgUse(QPointF(10, 0), &document, linked);
  use->appendStyleProperty(fillStyle(Qt::red), QString());
  document.addChild(use, QString());
  // A second use of the same node with another fill shows that the style of one use does not stick
  // to the shared target.
  auto* recoloured = new QSvgUse(QPointF(0, 50), &document, linked);
  recoloured->appendStyleProperty(fillStyle(Qt::blue), QString());
  document.addChild(recoloured, QString());

  const QImage image = drawDocument(document, 100, 100);
  EXPECT_EQ(use->transformedBounds(), QRectF(10, 0, 20, 20));
  EXPECT_EQ(image.pixel(15, 5), qRgb(255, 0, 0));
  // This is where the rectangle would land without the offset of the use, so it also shows that
  // the content of defs is not drawn by itself.
  EXPECT_EQ(qAlpha(image.pixel(5, 5)), 0);
  EXPECT_EQ(image.pixel(5, 55), qRgb(0, 0, 255));

  // The target's own fill is nearer to the shape than the fill of the use and replaces it, even
  // when it is added after a first drawing.
  linked->appendStyleProperty(fillStyle(Qt::green), QString());
  EXPECT_EQ(drawDocument(document, 100, 100).pixel(15, 5), qRgb(0, 255, 0));
}

TEST(SvgGraphics, UseOfAnAncestorOrARingOfUsesEnds) {
  QSvgTinyDocument document;
  setGeometry(document, QSize(100, 100), QRectF(0, 0, 100, 100));
  auto* group = new QSvgG(&document);
  document.addChild(group, QString("g"));
  addRect(group, QRectF(0, 0, 10, 10), Qt::red);
  // The three uses cover a link to the direct parent, to the document above it and to nothing at
  // all. None may recurse without end or dereference the null link.
  group->addChild(new QSvgUse(QPointF(20, 0), group, group), QString());
  group->addChild(new QSvgUse(QPointF(0, 0), group, &document), QString());
  auto* self = new QSvgUse(QPointF(0, 0), group, nullptr);
  group->addChild(self, QString());

  // Two groups that use each other.
  auto* a = new QSvgG(&document);
  auto* b = new QSvgG(&document);
  document.addChild(a, QString("a"));
  document.addChild(b, QString("b"));
  addRect(a, QRectF(50, 50, 10, 10), Qt::blue);
  a->addChild(new QSvgUse(QPointF(0, 20), a, b), QString());
  b->addChild(new QSvgUse(QPointF(20, 0), b, a), QString());

  const QImage image = drawDocument(document, 100, 100);
  EXPECT_EQ(image.pixel(5, 5), qRgb(255, 0, 0));
  EXPECT_EQ(qAlpha(image.pixel(25, 5)), 0);  // the group is not drawn inside itself
  // Measuring has to stop at the ring as drawing does. Counting the group inside itself would
  // widen the box by the offset of 20.
  EXPECT_EQ(group->transformedBounds(), QRectF(0, 0, 10, 10));
  EXPECT_EQ(image.pixel(55, 55), qRgb(0, 0, 255));
  // Drawing b enters a shifted by 20, which puts the rectangle at 70 to 80. The use of b inside
  // that a is then already being drawn, and the chain ends.
  EXPECT_EQ(image.pixel(75, 55), qRgb(0, 0, 255));  // a through b's use, once
  EXPECT_EQ(document.viewBox(), QRectF(0, 0, 100, 100));
  // Only the return of the call and a non-empty box matter here, since the extent depends on where
  // the ring is cut.
  EXPECT_EQ(a->transformedBounds().isEmpty(), false);
}

TEST(SvgGraphics, AnimationElementWarnsOnEveryDraw) {
  QSvgTinyDocument document;
  setGeometry(document, QSize(10, 10), QRectF(0, 0, 10, 10));
  auto* animation = new QSvgAnimation(&document);
  document.addChild(animation, QString());
  // The capture starts after the tree is built, so both messages come from the two draws and the
  // warning is not limited to the first one.
  WarningCapture capture;
  drawDocument(document, 10, 10);
  drawDocument(document, 10, 10);
  EXPECT_EQ(capture.warnings(), (QStringList{"<animation> no implemented", "<animation> no implemented"}));
  EXPECT_EQ(animation->transformedBounds(), QRectF(0, 0, 0, 0));
}
