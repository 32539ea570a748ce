// The document tree: view box and size, the mapping onto the target, clip rectangles, draws by id,
// display and visibility, the registries, the switch, and the animation clock.
#include <gtest/gtest.h>

#include <QLocale>

#include "SvgTestSupport.h"
#include "app/svg/SvgStructureNodes.h"
#include "fakes/WarningCapture.h"

using namespace Velk;
using namespace SvgTest;

namespace {

// Builds small node trees in code and checks what they answer and what they draw. Drawing tests
// set a size and a view box, add coloured rectangles, draw into an image of known size and compare
// ink bounds or single pixels; others ask the nodes directly. The tests share no nodes, and those
// that need time give the document's clock a local variable as its source, so they never wait.
// clipStyle makes a clip property that a test then appends to a node.
QSvgClipRectStyle* clipStyle(const QRectF& rect) {
  auto* clip = new QSvgClipRectStyle;
  clip->setRect(rect);
  return clip;
}

}  // namespace

TEST(SvgDocument, ClipRectangleIsGivenInSizeUnitsAndClipsInViewBoxUnits) {
  QSvgTinyDocument document;
  // The view box is twice the size on both axes, so the clip (10, 20, 30, 40) becomes (20, 40, 60,
  // 80) in view box units. The image below matches the view box, one unit to a pixel.
  setGeometry(document, QSize(200, 100), QRectF(0, 0, 400, 200));
  QSvgRect* rect = addRect(&document, QRectF(0, 0, 400, 200), Qt::red);
  rect->appendStyleProperty(clipStyle(QRectF(10, 20, 30, 40)), QString());

  const QImage image = drawDocument(document, 400, 200);
  // A QRect made from two points includes both, hence 20 + 60 - 1 = 79 and 40 + 80 - 1 = 119.
  EXPECT_EQ(inkBounds(image), QRect(QPoint(20, 40), QPoint(79, 119)));
  EXPECT_EQ(image.pixel(50, 80), qRgb(255, 0, 0));
}

TEST(SvgDocument, ChildClipReplacesItsGroupsClipWhileItDraws) {
  QSvgTinyDocument document;
  setGeometry(document, QSize(100, 100), QRectF(0, 0, 100, 100));
  auto* group = new QSvgG(&document);
  document.addChild(group, QString());
  group->appendStyleProperty(clipStyle(QRectF(0, 0, 50, 100)), QString());
  QSvgRect* first = addRect(group, QRectF(0, 0, 100, 100), Qt::red);
  // Shares no area with the group's clip, the left half. If the two were intersected, this child
  // would draw nothing at all.
  first->appendStyleProperty(clipStyle(QRectF(50, 0, 50, 50)), QString());
  addRect(group, QRectF(0, 50, 100, 50), Qt::blue);

  WarningCapture capture;
  const QImage image = drawDocument(document, 100, 100);
  EXPECT_EQ(first->transformedBounds(), QRectF(0, 0, 100, 100));  // clips do not count in bounds
  EXPECT_EQ(capture.warnings(), QStringList());                   // every saved painter state restored
  EXPECT_EQ(image.pixel(75, 25), qRgb(255, 0, 0));                // outside the group's clip, inside the child's
  EXPECT_EQ(qAlpha(image.pixel(25, 25)), 0);                      // inside the group's, outside the child's
  EXPECT_EQ(image.pixel(25, 75), qRgb(0, 0, 255));                // the next child: the group's clip again
  EXPECT_EQ(qAlpha(image.pixel(75, 75)), 0);
}

// With neither size nor view box given, both come from the bounds of the content, while scaling a
// clip needs the size and the view box. Bounds that took clips into account would therefore ask
// for themselves. The result is the full rectangle, although the clip ends at x = 15.
TEST(SvgDocument, ClipRectangleOnDocumentWithoutSizeOrViewBoxDoesNotRecurse) {
  QSvgTinyDocument document;
  QSvgRect* rect = addRect(&document, QRectF(10, 10, 20, 20), Qt::red);
  rect->appendStyleProperty(clipStyle(QRectF(0, 0, 15, 100)), QString());
  EXPECT_EQ(document.viewBox(), QRectF(10, 10, 20, 20));
  EXPECT_EQ(document.size(), QSize(20, 20));
}

TEST(SvgDocument, ClipRectangleTruncatesAndClampsItsCoordinates) {
  const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
  struct Case {
    QRectF rect;
    QSizeF size;
    QRectF viewBox;
    QRect expected;
  };
  // 1.9 and 2.9 become 1 and 2, so fractions are cut and not rounded. In the third row only the x
  // axis stays unscaled; y still doubles, 20 to 40 and 40 to 80. Huge values stop at 536870912,
  // which is 2^29, so that x plus width, 2^30, still fits an int. NaN becomes 0.
  const Case cases[] = {
      {QRectF(10, 20, 30, 40), QSizeF(200, 100), QRectF(0, 0, 400, 200), QRect(20, 40, 60, 80)},
      {QRectF(1.9, 1.9, 2.9, 2.9), QSizeF(1, 1), QRectF(0, 0, 1, 1), QRect(1, 1, 2, 2)},
      {QRectF(10, 20, 30, 40), QSizeF(0, 100), QRectF(0, 0, 400, 200), QRect(10, 40, 30, 80)},  // width 0: unscaled
      {QRectF(1e300, -1e300, 1e300, 1e300), QSizeF(1, 1), QRectF(0, 0, 1, 1),
       QRect(536870912, -536870912, 536870912, 536870912)},
      {QRectF(nan, nan, nan, nan), QSizeF(1, 1), QRectF(0, 0, 1, 1), QRect(0, 0, 0, 0)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QSvgClipRectStyle::clipInViewBox(c.rect, c.size, c.viewBox), c.expected) << c.rect.x();

  // The same limit seen through a draw: a clip far beyond the int range must still cover the whole
  // document and not turn into an empty one.
  QSvgTinyDocument document;
  setGeometry(document, QSize(100, 100), QRectF(0, 0, 100, 100));
  QSvgRect* rect = addRect(&document, QRectF(0, 0, 100, 100), Qt::red);
  rect->appendStyleProperty(clipStyle(QRectF(0, 0, 1e300, 1e300)), QString());
  EXPECT_EQ(inkBounds(drawDocument(document, 100, 100)), QRect(0, 0, 100, 100));
}

TEST(SvgDocument, ViewBoxDefaultsToTheBoundsOfAllContentDefinitionsIncluded) {
  QSvgTinyDocument document;
  addRect(&document, QRectF(10, 10, 20, 20), Qt::red);
  auto* defs = new QSvgDefs(&document);
  document.addChild(defs, QString());
  // Never drawn from inside the definitions, yet it counts: 10 to 30 joined with 50 to 60 gives 10
  // to 60, a width and height of 50.
  addRect(defs, QRectF(50, 50, 10, 10), Qt::red);

  EXPECT_EQ(document.viewBox(), QRectF(10, 10, 50, 50));
  EXPECT_EQ(document.size(), QSize(50, 50));
  document.setWidth(300, false);  // without a height the view box still decides
  EXPECT_EQ(document.size(), QSize(50, 50));
  // Now both are given, so they decide the size even though the view box stays square.
  document.setHeight(7, false);
  EXPECT_EQ(document.size(), QSize(300, 7));
}

TEST(SvgDocument, ViewBoxIsStretchedOntoTheTarget) {
  QSvgTinyDocument document;
  // A square view box on a target of 200 × 100 is scaled by 2 in x and 1 in y; the proportions are
  // not kept. The blue square at (50, 50) thus becomes 100 × 50 at (100, 50).
  setGeometry(document, QSize(100, 100), QRectF(0, 0, 100, 100));
  addRect(&document, QRectF(0, 0, 50, 50), Qt::red);
  addRect(&document, QRectF(50, 50, 50, 50), Qt::blue);

  QImage expected = blankImage(200, 100);
  {
    // The painter lives in its own block so that it has finished before the image is compared.
    QPainter painter(&expected);
    painter.fillRect(QRect(0, 0, 100, 50), Qt::red);
    painter.fillRect(QRect(100, 50, 100, 50), Qt::blue);
  }
  // The point (-1, -1) stands for no difference, so every pixel has to match.
  EXPECT_EQ(firstDifference(drawDocument(document, 200, 100), expected), QPoint(-1, -1));

  // Into a bounds rectangle of the device.
  const QImage inBounds = drawDocument(document, 200, 100, QRectF(20, 10, 40, 20));
  // The two rectangles touch opposite corners of the view box, so their ink spans the whole bounds
  // rectangle.
  EXPECT_EQ(inkBounds(inBounds), QRect(20, 10, 40, 20));
}

TEST(SvgDocument, DrawByIdLandsTheElementByItsOwnBoundsWithItsAncestorsStyles) {
  QSvgTinyDocument document;
  setGeometry(document, QSize(200, 100), QRectF(0, 0, 200, 100));
  auto* group = new QSvgG(&document);
  document.addChild(group, QString("g"));
  group->appendStyleProperty(fillStyle(Qt::red), QString());
  group->appendStyleProperty(new QSvgTransformStyle(QTransform::fromTranslate(50, 0)), QString());
  // Gets no fill of its own; the red checked at the end can only come from the group.
  auto* rect = new QSvgRect(group, QRectF(10, 10, 20, 10));
  rect->setVisible(false);  // drawn by id whatever its visibility
  group->addChild(rect, QString("r"));

  QImage image = blankImage(100, 50);
  {
    QPainter painter(&image);
    document.draw(&painter, QString("r"), QRectF(0, 0, 40, 20));
  }
  // The rectangle's own 20 × 10 is stretched to 40 × 20. The group's shift, which puts it at x =
  // 60 in the document, does not move it away from the corner of the bounds.
  EXPECT_EQ(inkBounds(image), QRect(0, 0, 40, 20));
  EXPECT_EQ(image.pixel(20, 10), qRgb(255, 0, 0));
}

TEST(SvgDocument, DrawByMissingIdLogsAndDrawsNothing) {
  QSvgTinyDocument document;
  addRect(&document, QRectF(0, 0, 10, 10), Qt::red, "r");
  WarningCapture capture;
  QImage image = blankImage(20, 20);
  {
    QPainter painter(&image);
    document.draw(&painter, QString("x"), QRectF());
  }
  EXPECT_EQ(capture.debugLines(), QStringList{"Couldn't find node x. Skipping rendering."});
  EXPECT_TRUE(inkBounds(image).isEmpty());
  // A draw that finds no element must not start the animations either.
  EXPECT_FALSE(document.animationClock().isStarted());
}

TEST(SvgDocument, RootWithDisplayNoneDrawsNothingButStartsTheClock) {
  QSvgTinyDocument document;
  // Not 0, so that the elapsed time is seen to count from the start of the clock and not from the
  // zero of its source.
  qint64 now = 1000;
  document.animationClock().setTimeSource([&] { return now; });
  addRect(&document, QRectF(0, 0, 10, 10), Qt::red);
  document.setDisplayMode(QSvgNode::DisplayNone);

  EXPECT_EQ(document.currentElapsed(), 0);  // before the clock starts
  // This draw leaves no ink, but starts the clock at 1000; 250 later the elapsed time is 1250 -
  // 1000.
  EXPECT_TRUE(inkBounds(drawDocument(document, 20, 20)).isEmpty());
  now += 250;
  EXPECT_EQ(document.currentElapsed(), 250);
}

TEST(SvgDocument, ContainersSkipHiddenChildrenAndShowingAChildShowsItsAncestors) {
  QSvgTinyDocument document;
  setGeometry(document, QSize(20, 10), QRectF(0, 0, 20, 10));
  auto* group = new QSvgG(&document);
  document.addChild(group, QString());
  QSvgRect* left = addRect(group, QRectF(0, 0, 10, 10), Qt::red);
  QSvgRect* right = addRect(group, QRectF(10, 0, 10, 10), Qt::blue);
  group->setVisible(false);
  EXPECT_TRUE(inkBounds(drawDocument(document, 20, 10)).isEmpty());

  right->setDisplayMode(QSvgNode::DisplayNone);
  // Only the group was hidden, not this child. Showing it must still reach the ancestors, or the
  // group would go on hiding it.
  left->setVisible(true);
  EXPECT_TRUE(group->isVisible());
  EXPECT_EQ(inkBounds(drawDocument(document, 20, 10)), QRect(0, 0, 10, 10));
  right->setVisible(false);
  EXPECT_TRUE(group->isVisible());  // hiding changes only the node itself
}

TEST(SvgDocument, RegistriesHoldEveryAddedNodeByIdOrInOrder) {
  QSvgTinyDocument document;
  auto* group = new QSvgG(&document);
  document.addChild(group, QString());
  QSvgRect* first = addRect(group, QRectF(0, 0, 10, 10), Qt::red, "same");
  QSvgRect* second = addRect(&document, QRectF(10, 0, 10, 10), Qt::blue, "same");
  QSvgRect* unnamed = addRect(group, QRectF(0, 10, 10, 10), Qt::green);

  // With two nodes under one id, the lookup gives the one added last.
  EXPECT_EQ(document.namedNode("same"), second);
  EXPECT_EQ(document.namedNode("none"), nullptr);
  // An empty id puts a node in this list, in the order of adding: the group came before its child.
  EXPECT_EQ(document.unnamedNodes(), (QList<QSvgNode*>{group, unnamed}));
  // Four nodes were added, but the first "same" lost its place in the registry: one named and two
  // unnamed remain.
  EXPECT_EQ(document.namedAndChildNodes().size(), 3);
  // The first of the two stays in the tree and is drawn.
  const QImage image = drawDocument(document, 20, 20, QRectF(0, 0, 20, 20));
  EXPECT_EQ(image.pixel(5, 5), qRgb(255, 0, 0));
  EXPECT_EQ(first->parent(), group);
  EXPECT_EQ(first->document(), &document);

  // Without a document only the drawing list changes.
  QSvgG loose(nullptr);
  auto* orphan = new QSvgRect(&loose, QRectF());
  // There is no document to register the id with, so addChild has to do without one.
  loose.addChild(orphan, QString("o"));
  EXPECT_EQ(loose.document(), nullptr);
}

TEST(SvgDocument, PreviousSiblingNode) {
  QSvgG group(nullptr);
  QSvgRect* a = addRect(&group, QRectF());
  QSvgRect* b = addRect(&group, QRectF());
  QSvgRect stranger(nullptr, QRectF());
  EXPECT_EQ(group.previousSiblingNode(a), nullptr);
  EXPECT_EQ(group.previousSiblingNode(b), a);
  // A node that is not a child gets the last child, as if it stood after the end of the list.
  EXPECT_EQ(group.previousSiblingNode(&stranger), b);
  QSvgG empty(nullptr);
  // An empty group has no last child, so the answer is null for a node from elsewhere.
  EXPECT_EQ(empty.previousSiblingNode(a), nullptr);
}

TEST(SvgDocument, SwitchDrawsTheFirstChildWhoseConditionsPass) {
  // The switch takes the system language when it is made.
  struct LocaleGuard {
    // Set before any switch is made, and put back by the destructor when the test ends, because
    // the default locale is shared by the whole process.
    LocaleGuard() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Austria)); }
    ~LocaleGuard() { QLocale::setDefault(QLocale::system()); }
  } locale;

  struct Case {
    const char* name;
    QStringList features, extensions, languages, formats, fonts;
    bool passes;
  };
  const QString feature = "http://www.w3.org/Graphics/SVG/feature/1.2/#";
  // Feature names have to match exactly, case included. "de-CH" passes on an Austrian system
  // because only the language before the hyphen has to agree. Extensions, formats and fonts are
  // not supported, so naming one is enough to fail.
  const Case cases[] = {
      {"no conditions", {}, {}, {}, {}, {}, true},
      {"supported features", {feature + "Shape", feature + "Text"}, {}, {}, {}, {}, true},
      {"unsupported feature", {feature + "Audio"}, {}, {}, {}, {}, false},
      {"feature in other case", {feature + "shape"}, {}, {}, {}, {}, false},
      {"any extension", {}, {"http://example.org/x"}, {}, {}, {}, false},
      {"other languages", {}, {}, {"en", "fr"}, {}, {}, false},
      {"language by prefix", {}, {}, {"en", "de-CH"}, {}, {}, true},
      {"any format", {}, {}, {}, {"image/png"}, {}, false},
      {"any font", {}, {}, {}, {}, {"Arial"}, false},
  };
  for (const Case& c : cases) {
    QSvgTinyDocument document;
    setGeometry(document, QSize(10, 10), QRectF(0, 0, 10, 10));
    auto* svgSwitch = new QSvgSwitch(&document);
    document.addChild(svgSwitch, QString());
    QSvgRect* child = addRect(svgSwitch, QRectF(0, 0, 10, 10), Qt::red);
    child->setRequiredFeatures(c.features);
    child->setRequiredExtensions(c.extensions);
    child->setRequiredLanguages(c.languages);
    child->setRequiredFormats(c.formats);
    child->setRequiredFonts(c.fonts);
    // The child fills the document, so an image without ink means that its conditions failed.
    EXPECT_EQ(!inkBounds(drawDocument(document, 10, 10)).isEmpty(), c.passes) << c.name;
  }

  // The first passing child wins; hidden ones are skipped.
  QSvgTinyDocument document;
  setGeometry(document, QSize(10, 10), QRectF(0, 0, 10, 10));
  auto* svgSwitch = new QSvgSwitch(&document);
  document.addChild(svgSwitch, QString());
  QSvgRect* hidden = addRect(svgSwitch, QRectF(0, 0, 10, 10), Qt::green);
  hidden->setVisible(false);
  QSvgRect* failing = addRect(svgSwitch, QRectF(0, 0, 10, 10), Qt::yellow);
  failing->setRequiredExtensions({"x"});
  // The first child that is both shown and passing. The blue one after it passes too and lies on
  // top, so red shows only if the switch stops here.
  addRect(svgSwitch, QRectF(0, 0, 10, 10), Qt::red);
  addRect(svgSwitch, QRectF(0, 0, 10, 10), Qt::blue);
  EXPECT_EQ(drawDocument(document, 10, 10).pixel(5, 5), qRgb(255, 0, 0));
}

TEST(SvgDocument, SeekingToAFrameMakesTheClockAnswerThatFrame) {
  QSvgTinyDocument document;
  qint64 now = 0;
  document.animationClock().setTimeSource([&] { return now; });
  EXPECT_EQ(document.currentFrame(), 0);  // no duration
  document.setAnimationDuration(2000);

  struct Case {
    int frame;
    int answer;
  };
  // Seeking to a frame must give back the same frame. Frames past the end of the animation are
  // held at 60000, which is 30 times the duration, and negative ones at 0.
  const Case cases[] = {{0, 0},         {1, 1},         {29, 29},       {31, 31}, {1000, 1000},
                        {59999, 59999}, {60000, 60000}, {70000, 60000}, {-5, 0}};
  for (const Case& c : cases) {
    document.setCurrentFrame(c.frame);
    EXPECT_EQ(document.currentFrame(), c.answer) << c.frame;
    now += 17;  // the clock runs on between seeks
  }
  document.setFramesPerSecond(25);
  document.setCurrentFrame(12345);
  EXPECT_EQ(document.currentFrame(), 12345);
  // 12345.5 / 25 is 493.82, cut to 493. Multiplying back gives only 12325, so the frame checked
  // above cannot be worked out from this whole number alone.
  EXPECT_EQ(document.currentElapsed(), 493);  // 12345.5 / 25 ms
}
