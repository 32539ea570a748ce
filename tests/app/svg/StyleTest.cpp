// Style properties and their application: opacities, stroke bounds, dashes, font weights, paint
// servers held by counted reference, gradient links, and refused property types.
#include <gtest/gtest.h>

#include <QLinearGradient>

#include "SvgTestSupport.h"
#include "fakes/WarningCapture.h"

using namespace Velk;
using namespace SvgTest;

namespace {

// A painter on a small image with the document's starting pen and brush.
struct PainterFixture {
  PainterFixture() { QSvgTinyDocument::setDefaultPainterState(&painter, 4); }
  QImage image = blankImage(4, 4);
  // Declared after the image because members are built in this order and destroyed in reverse: the
  // painter begins on a finished image and ends before that image goes.
  QPainter painter{&image};
  QSvgPaintState state;
};

}  // namespace

TEST(SvgStyles, OpacitiesMultiply) {
  struct Case {
    const char* name;
    qreal groupOpacity;
    qreal rectOpacity;      // < 0: none
    qreal rectFillOpacity;  // < 0: none
  };
  const Case cases[] = {
      {"nested opacities", 0.5, 0.5, -1},
      {"fill opacity in a faded group", 0.5, -1, 0.5},
  };
  for (const Case& c : cases) {
    QSvgTinyDocument document;
    setGeometry(document, QSize(10, 10), QRectF(0, 0, 10, 10));
    auto* group = new QSvgG(&document);
    document.addChild(group, QString());
    group->appendStyleProperty(new QSvgOpacityStyle(c.groupOpacity), QString());
    QSvgRect* rect = addRect(group, QRectF(0, 0, 10, 10), Qt::red);
    // Zero is a real opacity, so a negative number marks the absent one and no style is appended
    // for it.
    if (c.rectOpacity >= 0)
      rect->appendStyleProperty(new QSvgOpacityStyle(c.rectOpacity), QString());
    if (c.rectFillOpacity >= 0) {
      // This red fill takes the place of the one addRect() gave the rectangle, so the opacity sits
      // on the fill that is drawn.
      auto* fill = fillStyle(Qt::red);
      fill->setFillOpacity(c.rectFillOpacity);
      rect->appendStyleProperty(fill, QString());
    }
    // Both cases come to 0.5 × 0.5 × 255 = 63.75, which may be rounded at different steps, so 63
    // and 64 are both accepted. A factor left out would give about 128.
    const int alpha = qAlpha(drawDocument(document, 10, 10).pixel(5, 5));
    EXPECT_GE(alpha, 63) << c.name;
    EXPECT_LE(alpha, 64) << c.name;
  }
}

TEST(SvgStyles, StrokeWidthGrowsTheBoundsByHalfOnEverySide) {
  QSvgTinyDocument document;
  QSvgRect* rect = addRect(&document, QRectF(10, 10, 100, 50), Qt::red);
  // Half of the width 10 lies outside each edge: the corner moves from 10 to 10 - 5 = 5, and the
  // size grows by 2 × 5 to 110 × 60.
  rect->appendStyleProperty(strokeStyle(Qt::black, 10), QString());
  EXPECT_EQ(rect->transformedBounds(), QRectF(5, 5, 110, 60));

  // A stroke without colour does not count.
  QSvgRect* plain = addRect(&document, QRectF(10, 10, 100, 50), Qt::red);
  auto* colourless = new QSvgStrokeStyle;
  colourless->setWidth(10);
  plain->appendStyleProperty(colourless, QString());
  EXPECT_EQ(plain->transformedBounds(), QRectF(10, 10, 100, 50));
}

TEST(SvgStyles, DashPatternsKeepTheirUserSpaceLength) {
  // An inherited dash pattern under a wider stroke is scaled by old width / new width.
  {
    PainterFixture f;
    QSvgG group(nullptr);
    auto* dashed = strokeStyle(Qt::black, 1);
    dashed->setDashArray({4, 2});
    group.appendStyleProperty(dashed, QString());
    auto* rect = new QSvgRect(&group, QRectF());
    group.addChild(rect, QString());
    // This stroke sets a width and nothing else, so the colour and dashes have to come from the
    // pen that the group's stroke leaves on the painter.
    auto* wide = new QSvgStrokeStyle;
    wide->setWidth(4);
    rect->appendStyleProperty(wide, QString());
    // The group is applied first, since the rectangle's stroke builds on the pen it finds. The
    // reverts below run the other way round, each putting back the pen its own apply replaced.
    group.applyStyle(&f.painter, f.state);
    rect->applyStyle(&f.painter, f.state);
    // QPen measures dashes in pen widths, so the inherited {4, 2} at width 1 becomes {4 × 1/4, 2 ×
    // 1/4} at width 4. On screen the dash is still 1 × 4 = 4 long.
    EXPECT_EQ(f.painter.pen().dashPattern(), (QVector<qreal>{1, 0.5}));
    EXPECT_EQ(f.painter.pen().widthF(), 4);
    rect->revertStyle(&f.painter, f.state);
    EXPECT_EQ(f.painter.pen().dashPattern(), (QVector<qreal>{4, 2}));
    group.revertStyle(&f.painter, f.state);
  }
  // A dash array given with a width of 2 is stored in units of the width and used unchanged.
  {
    PainterFixture f;
    QSvgRect rect(nullptr, QRectF());
    // The width of 2 is set before the array arrives, and {4, 2} is divided by it to give {2, 1}.
    // The offset of 4 becomes 2 in the same way.
    auto* stroke = strokeStyle(Qt::black, 2);
    stroke->setDashArray({4, 2});
    stroke->setDashOffset(4);
    rect.appendStyleProperty(stroke, QString());
    rect.applyStyle(&f.painter, f.state);
    EXPECT_EQ(f.painter.pen().dashPattern(), (QVector<qreal>{2, 1}));
    EXPECT_EQ(f.painter.pen().dashOffset(), 2);  // in units of the width
    rect.revertStyle(&f.painter, f.state);
  }
  // A dash offset on a solid stroke goes to the state only.
  {
    PainterFixture f;
    QSvgRect rect(nullptr, QRectF());
    auto* stroke = strokeStyle(Qt::black, 3);
    stroke->setDashOffset(5);
    rect.appendStyleProperty(stroke, QString());
    rect.applyStyle(&f.painter, f.state);
    EXPECT_EQ(f.painter.pen().style(), Qt::SolidLine);
    // With no dash array the pen stays solid, but the offset is kept undivided (5, not 5/3) in the
    // state, and revert has to take it back to 0.
    EXPECT_EQ(f.state.strokeDashOffset, 5);
    rect.revertStyle(&f.painter, f.state);
    EXPECT_EQ(f.state.strokeDashOffset, 0);
  }
}

TEST(SvgStyles, FontWeightsFollowTheStateAndMapOntoQtWeights) {
  struct Case {
    // The inherited weight is written straight into the paint state, as if a parent had set it.
    // BOLDER adds 100 and stops at 900; LIGHTER takes 100 away and stops at 100. Other weights are
    // stored as given, even 450.
    int inherited;
    int weight;
    int svgWeight;
    // Several SVG weights share one Qt weight, so the painter's font cannot tell the exact number:
    // 300 and 450 both give Normal. That is why a relative weight is worked out from the state.
    int qtWeight;
  };
  const Case cases[] = {
      {900, QSvgFontStyle::BOLDER, 900, QFont::Black},
      {400, QSvgFontStyle::BOLDER, 500, QFont::DemiBold},
      {100, QSvgFontStyle::LIGHTER, 100, QFont::Light},
      {800, QSvgFontStyle::LIGHTER, 700, QFont::Bold},
      {400, 300, 300, QFont::Normal},
      {400, 200, 200, QFont::Light},
      {400, 600, 600, QFont::DemiBold},
      {400, 800, 800, QFont::Bold},
      {400, 450, 450, QFont::Normal},
  };
  for (const Case& c : cases) {
    PainterFixture f;
    f.state.fontWeight = c.inherited;
    QSvgFontStyle font(nullptr, nullptr);
    font.setWeight(c.weight);
    font.apply(&f.painter, nullptr, f.state);
    EXPECT_EQ(f.state.fontWeight, c.svgWeight) << c.inherited << " " << c.weight;
    EXPECT_EQ(f.painter.font().weight(), c.qtWeight) << c.inherited << " " << c.weight;
    font.revert(&f.painter, f.state);
    // Without this step, a later sibling using BOLDER or LIGHTER would start from the wrong
    // weight.
    EXPECT_EQ(f.state.fontWeight, c.inherited);
  }
}

TEST(SvgStyles, GradientTakesTheStopsOfItsLinkOnceAndWarnsOnceWhenItNamesNothing) {
  QSvgTinyDocument document;
  auto* source = new QLinearGradient(0, 0, 10, 0);
  source->setStops({{0, Qt::red}, {1, Qt::blue}});
  auto* named = new QSvgGradientStyle(source);
  // A QGradient without stops still reports black to white, so the style has to be told that these
  // stops were really given.
  named->setGradientStopsSet(true);
  document.appendStyleProperty(named, QString("base"));

  PainterFixture f;
  QSvgGradientStyle linked(new QLinearGradient);
  linked.setStopLink("#base", &document);
  EXPECT_EQ(linked.brush(&f.painter, f.state).gradient()->stops(), source->stops());
  // The link is emptied once its stops are taken, so later calls to brush() have nothing left to
  // look up.
  EXPECT_TRUE(linked.stopLink().isEmpty());

  // Capturing starts after the link that resolves, so the list below holds the messages of the
  // dangling gradient alone.
  WarningCapture capture;
  QSvgGradientStyle dangling(new QLinearGradient);
  dangling.setStopLink("#g", &document);
  dangling.brush(&f.painter, f.state);
  dangling.brush(&f.painter, f.state);
  // Two calls to brush() leave one message: a failed lookup is not tried and reported again at
  // each paint.
  EXPECT_EQ(capture.warnings(), QStringList{"Could not resolve property : #g"});
  // No stops: one transparent stop.
  EXPECT_EQ(dangling.brush(&f.painter, f.state).gradient()->stops(), (QGradientStops{{0.0, QColor(0, 0, 0, 0)}}));

  // Gradients linking each other in a ring end.
  auto* a = new QSvgGradientStyle(new QLinearGradient);
  auto* b = new QSvgGradientStyle(new QLinearGradient);
  document.appendStyleProperty(a, QString("a"));
  document.appendStyleProperty(b, QString("b"));
  a->setStopLink("#b", &document);
  b->setStopLink("#a", &document);
  // Following a to b and back to a would not end by itself. No value is checked here; the test
  // passes when both calls return.
  a->brush(&f.painter, f.state);
  b->brush(&f.painter, f.state);
}

TEST(SvgStyles, FillKeepsItsGradientWhenAnotherWithTheSameIdReplacesIt) {
  QSvgTinyDocument document;
  setGeometry(document, QSize(10, 10), QRectF(0, 0, 10, 10));
  auto* defs = new QSvgDefs(&document);
  document.addChild(defs, QString());
  auto* first = new QLinearGradient(0, 0, 10, 0);
  // Both stops are red, so the pixel tested below does not depend on where along the gradient it
  // lies.
  first->setStops({{0, Qt::red}, {1, Qt::red}});
  auto* firstStyle = new QSvgGradientStyle(first);
  firstStyle->setGradientStopsSet(true);
  defs->appendStyleProperty(firstStyle, QString("g"));
  QSvgRect* rect = addRect(&document, QRectF(0, 0, 10, 10));
  auto* fill = new QSvgFillStyle;
  // The id is resolved here, while it still names the first gradient. The fill holds that style
  // itself and not its name.
  fill->setFillStyle(document.namedStyle("g"));
  rect->appendStyleProperty(fill, QString());

  // A second gradient of that id in the same container takes the slot and the registry entry.
  auto* second = new QSvgGradientStyle(new QLinearGradient);
  defs->appendStyleProperty(second, QString("g"));
  EXPECT_EQ(document.namedStyle("g"), second);
  // The second gradient has no stops and would paint nothing, so red shows that the fill still
  // uses the first one. Its counted reference keeps that style alive after the container has let
  // go of it.
  EXPECT_EQ(drawDocument(document, 10, 10).pixel(5, 5), qRgb(255, 0, 0));
}

TEST(SvgStyles, SlotsHoldOnePropertyPerTypeAndRefuseUnknownTypes) {
  struct Unknown : QSvgStyleProperty {
    void apply(QPainter*, const QSvgNode*, QSvgPaintState&) override {}
    void revert(QPainter*, QSvgPaintState&) override {}
    int type() const override { return 13; }
  };
  QSvgG group(nullptr);
  auto* rect = new QSvgRect(&group, QRectF());
  group.addChild(rect, QString());
  WarningCapture capture;
  // It lives on the stack, so the node must not take a counted reference: letting go of it later
  // would delete an object that was not made with new. A count of 0 shows that none was kept.
  Unknown unknown;
  rect->appendStyleProperty(&unknown, QString());
  EXPECT_EQ(capture.debugLines(), QStringList{"QSvgNode: Trying to append unknown property!"});
  EXPECT_EQ(unknown.refCount(), 0);

  auto* groupFill = fillStyle(Qt::red);
  group.appendStyleProperty(groupFill, QString());
  EXPECT_EQ(rect->styleProperty(FILL), groupFill);  // inherited
  EXPECT_EQ(rect->ownStyleProperty(FILL), nullptr);
  // The extra reference keeps the blue fill alive after it is replaced, so its count can still be
  // read: 1 held here, 2 with the rectangle's slot, 1 again after the green fill takes over.
  QSvgRef<QSvgFillStyle> held(fillStyle(Qt::blue));
  rect->appendStyleProperty(held.get(), QString());
  EXPECT_EQ(rect->styleProperty(FILL), held.get());
  EXPECT_EQ(held->refCount(), 2);
  rect->appendStyleProperty(fillStyle(Qt::green), QString());  // replaces, letting go of the first
  EXPECT_EQ(held->refCount(), 1);
  rect->removeStyleProperty(FILL);
  // A type outside the slots is ignored. With the rectangle's own fill gone, the lookup reaches
  // the group's fill again.
  rect->removeStyleProperty(99);
  EXPECT_EQ(rect->styleProperty(FILL), groupFill);
  EXPECT_EQ(group.styleProperty(STROKE), nullptr);

  // Transform animations are the exception to one property per type: they collect in a list, a
  // lookup by type gives the first, and removing the type clears them all.
  auto* first = new QSvgAnimateTransform(0, 1, 0);
  rect->appendStyleProperty(first, QString());
  rect->appendStyleProperty(new QSvgAnimateTransform(0, 1, 0), QString());
  EXPECT_EQ(rect->animateTransforms().size(), 2);
  EXPECT_EQ(rect->styleProperty(ANIMATE_TRANSFORM), first);
  rect->removeStyleProperty(ANIMATE_TRANSFORM);
  EXPECT_TRUE(rect->animateTransforms().isEmpty());
}
