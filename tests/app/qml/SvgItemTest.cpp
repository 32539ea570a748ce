// SvgDocument and SvgItem in a real window: items sharing one document draw their own overrides,
// the style slots change what they say and signal as the skins expect, binding follows the
// document property, and files named by the SVG are opened only inside the skin.

#include <QBuffer>
#include <QPainter>
#include <QSignalSpy>
#include <functional>

#include "QmlViewFixture.h"
#include "app/qml/DeclarativeSvgDocument.h"
#include "app/qml/DeclarativeSvgItem.h"
#include "app/svg/SvgStyles.h"
#include "app/svg/SvgTinyDocument.h"

namespace SvgItemTestLocal {

// Each colour repeats a fill of kTestSvg exactly, because the tests compare grabbed pixels with
// QColor equality and allow no tolerance. They must also stay apart from the red and blue the
// tests use as overrides.
const QColor kKnob("#00ff00");
const QColor kBar("#ffff00");
const QColor kLabel("#00ffff");
const QColor kGround(Qt::black);

// 200 x 100 units: the knob a square in the corner, the bar 12.9 units wide, and the label inside a
// group moved by (50, 0).
const QByteArray kTestSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100' viewBox='0 0 200 100'>"
    "<rect id='knob' x='0' y='0' width='40' height='40' fill='#00ff00'/>"
    "<rect id='bar' x='100' y='0' width='12.9' height='40' fill='#ffff00'/>"
    "<g id='group' transform='translate(50,0)'>"
    "<rect id='label' x='0' y='60' width='20' height='20' fill='#00ffff'/></g></svg>";

// The same picture with another knob colour, and a picture without ids.
const QByteArray kOtherSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100' viewBox='0 0 200 100'>"
    "<rect id='knob' x='0' y='0' width='40' height='40' fill='#ff00ff'/></svg>";
// Its only rect has no id, so setFillNamed finds nothing to fill here.
const QByteArray kNoIdsSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'><rect width='40' height='40'/></svg>";

// Three items of 200 x 100 over one document, stacked downwards on a black ground.
const QByteArray kThreeItems =
    "import QtQuick 2.0\nimport Velk 1.0\n"
    "Rectangle { color: 'black'; width: 200; height: 300\n"
    "  SvgDocument { id: doc; objectName: 'doc'; source: 'Svg/test.svg' }\n"
    "  SvgDocument { id: other; objectName: 'other'; source: 'Svg/other.svg' }\n"
    "  SvgDocument { id: noIds; objectName: 'noIds'; source: 'Svg/noids.svg' }\n"
    "  SvgItem { objectName: 'first'; width: 200; height: 100; document: doc }\n"
    "  SvgItem { objectName: 'second'; y: 100; width: 200; height: 100; document: doc }\n"
    "  SvgItem { objectName: 'third'; y: 200; width: 200; height: 100; document: doc } }\n";

// Each test starts from a freshly shown scene of three items over one parsed document. The tests
// act on the items through their slots and read the result either from a grabbed frame or from the
// overrides an item holds.
class SvgItemTest : public QmlViewFixture {
protected:
  // The files have to exist before show(), since the scene names them as sources and the document
  // is expected to be parsed as soon as show() returns. A failed ASSERT here makes googletest skip
  // the test body, so the tests use the pointers without checking them.
  void SetUp() override {
    ASSERT_TRUE(writeSkinFile("Svg/test.svg", kTestSvg));
    ASSERT_TRUE(writeSkinFile("Svg/other.svg", kOtherSvg));
    ASSERT_TRUE(writeSkinFile("Svg/noids.svg", kNoIdsSvg));
    ASSERT_NE(show(kThreeItems), nullptr);
    document = view->rootObject()->findChild<DeclarativeSvgDocument*>("doc");
    ASSERT_NE(document, nullptr);
    // node() dereferences this parsed document, so a file that failed to load has to stop the test
    // here.
    ASSERT_NE(document->document(), nullptr);
    first = item<DeclarativeSvgItem>("first");
    second = item<DeclarativeSvgItem>("second");
    third = item<DeclarativeSvgItem>("third");
    ASSERT_TRUE(first && second && third);
  }

  // Looks the id up in whatever the document holds now. After setSource() it returns nodes of the
  // new file, which are not the nodes that items bound earlier hold overrides for.
  Velk::QSvgNode* node(const char* id) const { return document->document()->namedNode(id); }

  /// What the item draws into an image of the document's size.
  static QImage rendered(DeclarativeSvgItem* item) {
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents. Without the fill, two renderings of the same picture
    // could differ where nothing is drawn, and comparing them would mean nothing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    item->render(&painter, image.rect());
    return image;
  }

  /// The colour at a point of the item, in its own units (the window shows them 1:1).
  QColor colourAt(const QImage& frame, DeclarativeSvgItem* at, int x, int y) const {
    // Goes through scene coordinates because the items are stacked: (20, 20) of the second item,
    // which sits at y 100, is read at (20, 120) of the frame.
    return QColor(frame.pixel(at->mapToScene(QPointF(x, y)).toPoint()));
  }

  // These point into the QML scene, which owns the objects. A test that deletes an item must not
  // use its pointer afterwards.
  DeclarativeSvgDocument* document = nullptr;
  DeclarativeSvgItem* first = nullptr;
  DeclarativeSvgItem* second = nullptr;
  DeclarativeSvgItem* third = nullptr;
};

TEST_F(SvgItemTest, ItemsSharingADocumentDrawTheirOwnFillsAndLeaveTheFileAsItWas) {
  first->setFill("knob", Qt::red);
  second->setFill("knob", Qt::blue);
  // The second pass paints after all three items have drawn from the shared nodes once. An
  // override left behind on a node by the first pass would show up in the wrong item here.
  for (int paint = 0; paint < 2; ++paint) {
    const QImage frame = repaintAndGrab();
    EXPECT_EQ(colourAt(frame, first, 20, 20), QColor(Qt::red)) << paint;
    EXPECT_EQ(colourAt(frame, second, 20, 20), QColor(Qt::blue)) << paint;
    EXPECT_EQ(colourAt(frame, third, 20, 20), kKnob) << paint;
  }
  // Reads the style stored on the shared node itself, not an item's override. It must still be the
  // green of the file after both paints.
  const auto* own = static_cast<Velk::QSvgFillStyle*>(node("knob")->ownStyleProperty(Velk::FILL));
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->qbrush().color(), kKnob);
}

// Also run with QT_SCALE_FACTOR=2: the expectations follow the window's device pixel ratio.
TEST_F(SvgItemTest, DevicePixelsOfAScaledViewDrawTheItemSharp) {
  const double ratio = view->quickWindow()->effectiveDevicePixelRatio();
  // Pins the ratio only when the variable is exactly 2, which proves that the scaled run really is
  // scaled. In other runs the expectations below use whatever ratio the window reports.
  if (qEnvironmentVariable("QT_SCALE_FACTOR") == "2") {
    EXPECT_EQ(ratio, 2.0);
  }
  for (double rootScale : {1.0, 2.0, 3.0}) {
    SCOPED_TRACE(rootScale);
    // Items scale about their centre by default, which would push the left edge of this 200 wide
    // root to -100 at scale 2. With the top left corner fixed, a point at x lands at x times the
    // scale.
    view->rootObject()->setTransformOrigin(QQuickItem::TopLeft);
    view->rootObject()->setScale(rootScale);
    const QImage frame = repaintAndGrab();
    // The knob's right edge at 40 units falls between two device pixels: a texture drawn at the
    // item's own size and stretched would blend them.
    const int edge = int(40 * rootScale * ratio);
    // A row well inside the knob, so that only the vertical edge is probed. At scale 3 and ratio 1
    // the edge is 120 and the row 60: pixel 119 must be pure knob and pixel 120 pure ground.
    const int middle = int(20 * rootScale * ratio);
    EXPECT_EQ(QColor(frame.pixel(edge - 1, middle)), kKnob);
    EXPECT_EQ(QColor(frame.pixel(edge, middle)), kGround);
  }
}

TEST_F(SvgItemTest, GeometryQueries) {
  EXPECT_EQ(document->size(), QSize(200, 100));
  EXPECT_EQ(document->width(), 200);
  EXPECT_EQ(document->height(), 100);
  EXPECT_EQ(document->nodeWidth("bar"), 12);  // 12.9 truncated
  EXPECT_EQ(document->nodeHeight("bar"), 40);
  // An element's own transform counts, its ancestors' do not.
  EXPECT_EQ(document->nodeRect("label"), QRectF(0, 60, 20, 20));
  // A missing id gives -1 for a single length but an all-zero rectangle from nodeRect, so the two
  // kinds of query report failure differently.
  EXPECT_EQ(document->nodeWidth("unknown"), -1);
  EXPECT_EQ(document->nodeHeight("unknown"), -1);
  EXPECT_EQ(document->nodeRect("unknown"), QRectF(0, 0, 0, 0));

  // Never given a source, so it answers as if every id were missing, and its own size is -1 by -1.
  DeclarativeSvgDocument empty;
  EXPECT_EQ(empty.width(), -1);
  EXPECT_EQ(empty.height(), -1);
  EXPECT_EQ(empty.size(), QSize(-1, -1));
  EXPECT_EQ(empty.nodeWidth("bar"), -1);
  EXPECT_EQ(empty.nodeRect("bar"), QRectF(0, 0, 0, 0));
  // A file that does not parse leaves no document either.
  ASSERT_TRUE(writeSkinFile("Svg/broken.svg", "<svg><rect"));
  // The size is read straight after this call, so loading has to finish, or fail, inside
  // setSource.
  empty.setSource(QUrl::fromLocalFile(QDir(skinFolder()).filePath("Svg/broken.svg")));
  EXPECT_EQ(empty.size(), QSize(-1, -1));
}

TEST_F(SvgItemTest, StyleSlotsChangeAndSignalAsTheSkinsExpect) {
  // One row per slot call: before prepares the item, slot is the call under test, emits is the
  // exact number of itemChanged signals it may send, and check looks at the state left behind.
  struct Case {
    const char* what;
    std::function<void(DeclarativeSvgItem*)> before;  // not counted
    std::function<void(DeclarativeSvgItem*)> slot;
    int emits;
    std::function<void(DeclarativeSvgItem*)> check;
  };
  // Reads the clip override the item holds for the shared node, not what is painted, so these
  // cases need no repaint.
  auto clipOf = [this](DeclarativeSvgItem* item, const char* id) { return item->svgItem()->clipRect(node(id)); };
  // Fills the unused steps of a row. The loop calls before and check unconditionally, and calling
  // an empty std::function throws.
  auto nothing = [](DeclarativeSvgItem*) {};
  // In the first row the left edge goes from 10 to 20 and the width from 100 to 70: it loses the
  // 10 units of the move and then another 20, the value of the new x. The second row does the same
  // for the height. With no override, setClipWidth starts from an all-zero rectangle, so the
  // height stays 0.
  const Case cases[] = {
      {"setClipX moves the left edge and shrinks the width twice",
       [](DeclarativeSvgItem* item) { item->setClipRect("bar", QRectF(10, 0, 100, 50)); },
       [](DeclarativeSvgItem* item) { item->setClipX("bar", 20); }, 1,
       [&](DeclarativeSvgItem* item) { EXPECT_EQ(clipOf(item, "bar"), QRectF(20, 0, 70, 50)); }},
      {"setClipY likewise", [](DeclarativeSvgItem* item) { item->setClipRect("bar", 0, 10, 50, 100); },
       [](DeclarativeSvgItem* item) { item->setClipY("bar", 20); }, 1,
       [&](DeclarativeSvgItem* item) { EXPECT_EQ(clipOf(item, "bar"), QRectF(0, 20, 50, 70)); }},
      {"setClipWidth without a clip override", nothing, [](DeclarativeSvgItem* item) { item->setClipWidth("bar", 30); },
       1, [&](DeclarativeSvgItem* item) { EXPECT_EQ(clipOf(item, "bar"), QRectF(0, 0, 30, 0)); }},
      {"setClipHeight keeps the rest", [](DeclarativeSvgItem* item) { item->setClipRect("bar", 1, 2, 3, 4); },
       [](DeclarativeSvgItem* item) { item->setClipHeight("bar", 9); }, 1,
       [&](DeclarativeSvgItem* item) { EXPECT_EQ(clipOf(item, "bar"), QRectF(1, 2, 3, 9)); }},
      {"setDashOffset changes nothing", nothing, [](DeclarativeSvgItem* item) { item->setDashOffset(5); }, 1,
       [&](DeclarativeSvgItem* item) { EXPECT_EQ(rendered(item), rendered(third)); }},
      {"setFill of a missing id still emits", nothing,
       [](DeclarativeSvgItem* item) { item->setFill("missing", Qt::red); }, 1, nothing},
      {"setClipX of a missing id still emits", nothing, [](DeclarativeSvgItem* item) { item->setClipX("missing", 3); },
       1, nothing},
      {"setNodeTranslate of a missing id is silent", nothing,
       [](DeclarativeSvgItem* item) { item->setNodeTranslate("missing", 1, 1, false); }, 0, nothing},
      {"setStrokeDashOffset of a missing id is silent", nothing,
       [](DeclarativeSvgItem* item) { item->setStrokeDashOffset("missing", 1); }, 0, nothing},
      {"resetTransform of a missing id is silent", nothing,
       [](DeclarativeSvgItem* item) { item->resetTransform("missing"); }, 0, nothing},
      {"resetTransform sets the identity", [](DeclarativeSvgItem* item) { item->setNodeRotate("knob", 30, false); },
       [](DeclarativeSvgItem* item) { item->resetTransform("knob"); }, 1,
       [&](DeclarativeSvgItem* item) {
         // styleOverride returns the common base type, so the cast is right only while the class
         // matches the style type passed as the second argument.
         auto* transform =
             static_cast<Velk::QSvgTransformStyle*>(item->svgItem()->styleOverride(node("knob"), Velk::TRANSFORM));
         EXPECT_TRUE(transform->qtransform().isIdentity());
       }},
      {"setTransform sets the matrix", nothing,
       [](DeclarativeSvgItem* item) { item->setTransform("bar", 1, 0, 0, 2, 5, 6); }, 1,
       [&](DeclarativeSvgItem* item) {
         auto* transform =
             static_cast<Velk::QSvgTransformStyle*>(item->svgItem()->styleOverride(node("bar"), Velk::TRANSFORM));
         // The six arguments arrive in QTransform's own order: x becomes x + 5 and y becomes 2y +
         // 6.
         EXPECT_EQ(transform->qtransform(), QTransform(1, 0, 0, 2, 5, 6));
       }},
      {"setFillAll fills every element once and emits once", nothing,
       [](DeclarativeSvgItem* item) { item->setFillAll(Qt::red); }, 1,
       [&](DeclarativeSvgItem* item) {
         // The label lies inside the group, so this shows that setFillAll also reaches nested
         // elements.
         auto* fill = static_cast<Velk::QSvgFillStyle*>(item->svgItem()->styleOverride(node("label"), Velk::FILL));
         EXPECT_EQ(fill->qbrush().color(), QColor(Qt::red));
       }},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    first->setDocument(document);  // binds anew: no overrides
    each.before(first);
    // Created only after the rebinding and the preparation, because both can emit itemChanged
    // themselves and would spoil the count.
    QSignalSpy changes(first, &DeclarativeSvgItem::itemChanged);
    each.slot(first);
    EXPECT_EQ(changes.count(), each.emits);
    each.check(first);
  }

  // The whole-document fills emit once on a document without ids, also with nothing to fill.
  auto* noIds = view->rootObject()->findChild<DeclarativeSvgDocument*>("noIds");
  second->setDocument(noIds);
  // Attached after setDocument so that the signal of the binding is not counted.
  QSignalSpy changes(second, &DeclarativeSvgItem::itemChanged);
  second->setFillNamed(Qt::red);
  EXPECT_EQ(changes.count(), 1);
  // Without a parsed document the slots do nothing at all.
  DeclarativeSvgDocument unloaded;
  second->setDocument(&unloaded);
  // Binding to the unloaded document has already emitted, so the count starts again before the
  // slots are tried.
  changes.clear();
  second->setFill("knob", Qt::red);
  second->setFillNamed(Qt::red);
  second->setTranslate(1, 1, false);
  EXPECT_EQ(changes.count(), 0);
  // Neither with an object that is not an SvgDocument.
  second->setDocument(second);
  second->setFill("knob", Qt::red);
  EXPECT_EQ(changes.count(), 1);  // the binding's own signal only
}

TEST_F(SvgItemTest, TransformSlotsMoveTheElementsOnScreen) {
  // A point in the item's own units and the colour expected there once the slot has run.
  struct Probe {
    QPoint at;
    QColor colour;
  };
  struct Case {
    const char* what;
    std::function<void(DeclarativeSvgItem*)> slot;
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      // The knob (0, 0, 40, 40) turned a quarter clockwise about (10, 20) covers (-10, 10) to
      // (30, 50); anticlockwise it would cover (-10, -10) to (30, 30).
      {"rotate about a point",
       [](DeclarativeSvgItem* item) { item->setRotateAroundPoint("knob", 90, 10, 20, true); },
       {{{10, 20}, kKnob}, {{10, 45}, kKnob}, {{35, 5}, kGround}, {{5, 5}, kGround}}},
      {"two moves add",
       [](DeclarativeSvgItem* item) {
         // The bar starts at 100 to 112.9. Two moves of 10 put it at 120 to 132.9, so 105 is bare
         // and 125 is covered.
         item->setNodeTranslate("bar", 10, 0, false);
         item->setNodeTranslate("bar", 10, 0, false);
       },
       {{{105, 20}, kGround}, {{125, 20}, kBar}}},
      {"replacing keeps the last move only",
       [](DeclarativeSvgItem* item) {
         // The true flag drops the first move, which leaves the bar at 110 to 122.9: 115 is
         // covered and 125, where two added moves would show it, is bare.
         item->setNodeTranslate("bar", 10, 0, false);
         item->setNodeTranslate("bar", 10, 0, true);
       },
       {{{105, 20}, kGround}, {{115, 20}, kBar}, {{125, 20}, kGround}}},
      {"a child of the moved group lands after the group's move",
       [](DeclarativeSvgItem* item) { item->setNodeTranslate("label", 10, 0, false); },
       {{{59, 70}, kGround}, {{60, 70}, kLabel}, {{79, 70}, kLabel}, {{80, 70}, kGround}}},
      {"scale in the element's own coordinates",
       [](DeclarativeSvgItem* item) { item->setNodeScale("knob", 0.5, 0.5, false); },
       {{{10, 10}, kKnob}, {{30, 30}, kGround}}},
      {"the whole document moves",
       [](DeclarativeSvgItem* item) { item->setTranslate(0, 50, false); },
       {{{20, 20}, kGround}, {{20, 70}, kKnob}}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    // Binding the same document again has to clear the overrides of the previous case, otherwise
    // the transforms would pile up from row to row.
    first->setDocument(document);
    each.slot(first);
    const QImage frame = repaintAndGrab();
    for (const Probe& probe : each.probes)
      EXPECT_EQ(colourAt(frame, first, probe.at.x(), probe.at.y()), probe.colour)
          << probe.at.x() << "," << probe.at.y();
    // The other items show the file as it is.
    EXPECT_EQ(colourAt(frame, second, 20, 20), kKnob);
    EXPECT_EQ(colourAt(frame, second, 105, 20), kBar);
  }
}

TEST_F(SvgItemTest, ManySlotCallsThenDestroyingTheItemLeaveNothingBehind) {
  // Every slot that takes an override; the sanitizer build reports any it did not keep or free.
  const std::function<void(DeclarativeSvgItem*, int)> calls[] = {
      [](DeclarativeSvgItem* item, int i) { item->setFill("knob", QColor(i % 256, 0, 0)); },
      [](DeclarativeSvgItem* item, int) { item->setFillAll(Qt::red); },
      [](DeclarativeSvgItem* item, int) { item->setFillNamed(Qt::red); },
      [](DeclarativeSvgItem* item, int) { item->setFillUnnamed(Qt::red); },
      [](DeclarativeSvgItem* item, int) { item->setStrokeFill("bar", Qt::red); },
      [](DeclarativeSvgItem* item, int i) { item->setNodeTranslate("bar", 1, 0, i % 2); },
      [](DeclarativeSvgItem* item, int i) { item->setTranslate(0, 1, i % 2); },
      [](DeclarativeSvgItem* item, int i) { item->setNodeRotate("label", 1, i % 2); },
      [](DeclarativeSvgItem* item, int i) { item->setRotate(1, i % 2); },
      [](DeclarativeSvgItem* item, int i) { item->setRotateAroundPoint("group", 1, 5, 5, i % 2); },
      [](DeclarativeSvgItem* item, int i) { item->setStrokeDashOffset("knob", i); },
      [](DeclarativeSvgItem* item, int i) { item->setDashOffset(i); },
      [](DeclarativeSvgItem* item, int i) { item->setNodeScale("knob", 1, 1, i % 2); },
      [](DeclarativeSvgItem* item, int i) { item->setScale(1, 1, i % 2); },
      [](DeclarativeSvgItem* item, int) { item->setOpacity("label", 0.5); },
      [](DeclarativeSvgItem* item, int) { item->setClipRect("bar", QRectF(0, 0, 5, 5)); },
      [](DeclarativeSvgItem* item, int) { item->setClipRect("knob", 0, 0, 5, 5); },
      [](DeclarativeSvgItem* item, int) { item->setClipX("label", 1); },
      [](DeclarativeSvgItem* item, int) { item->setClipY("group", 1); },
      [](DeclarativeSvgItem* item, int) { item->setClipWidth("knob", 1); },
      [](DeclarativeSvgItem* item, int) { item->setClipHeight("bar", 1); },
      [](DeclarativeSvgItem* item, int) { item->setTransform("knob", 1, 0, 0, 1, 0, 0); },
      [](DeclarativeSvgItem* item, int) { item->resetTransform("bar"); },
  };
  // Every id in the table exists in the test picture, so no call may stay silent and the total
  // must equal the number of calls.
  QSignalSpy changes(first, &DeclarativeSvgItem::itemChanged);
  // The table has 23 entries, an odd number, so the parity of i flips each time an entry comes
  // round again and its i % 2 flag takes both values. With an even number of entries each one
  // would only ever see one of them.
  for (int i = 0; i < 1000; ++i)
    calls[i % std::size(calls)](first, i);
  EXPECT_EQ(changes.count(), 1000);
  // Paints once with the overrides in place, so that the item is destroyed after it has been drawn
  // and not merely set up.
  repaintAndGrab();
  delete first;
  const QImage frame = repaintAndGrab();
  // Reads the frame directly because colourAt needs the item, which no longer exists.
  EXPECT_EQ(QColor(frame.pixel(20, 20)), kGround);
  EXPECT_EQ(colourAt(frame, second, 20, 20), kKnob);
}

TEST_F(SvgItemTest, AnItemDrawsTheDocumentItWasBoundToUntilItsDocumentIsWrittenAgain) {
  first->setFill("knob", Qt::red);
  // Without a document the item keeps its overrides and draws nothing.
  first->setDocument(nullptr);
  QImage frame = repaintAndGrab();
  EXPECT_EQ(colourAt(frame, first, 20, 20), kGround);
  // The node can still be looked up because only the item was unbound: the document holds the same
  // file, and so the same node the override belongs to.
  auto* fill = static_cast<Velk::QSvgFillStyle*>(first->svgItem()->styleOverride(node("knob"), Velk::FILL));
  EXPECT_EQ(fill->qbrush().color(), QColor(Qt::red));
  // Bound again, it starts without overrides.
  first->setDocument(document);
  frame = repaintAndGrab();
  EXPECT_EQ(colourAt(frame, first, 20, 20), kKnob);

  // A new source leaves the bound items on the former document, alive through their binding.
  second->setFill("knob", Qt::blue);
  document->setSource(QUrl::fromLocalFile(QDir(skinFolder()).filePath("Svg/other.svg")));
  frame = repaintAndGrab();
  EXPECT_EQ(colourAt(frame, first, 20, 20), kKnob);
  EXPECT_EQ(colourAt(frame, second, 20, 20), QColor(Qt::blue));
  EXPECT_EQ(colourAt(frame, third, 105, 20), kBar);
  // The new file has no bar, so this works only if the slot looks ids up in the document the item
  // is bound to and not in the one now loaded.
  second->setFill("bar", Qt::red);
  frame = repaintAndGrab();
  EXPECT_EQ(colourAt(frame, second, 105, 20), QColor(Qt::red));
  // Rebound, an item shows the new file.
  third->setDocument(document);
  frame = repaintAndGrab();
  EXPECT_EQ(colourAt(frame, third, 20, 20), QColor("#ff00ff"));
  // The new file has nothing at the bar's place, so the old picture must be gone entirely.
  EXPECT_EQ(colourAt(frame, third, 105, 20), kGround);
  EXPECT_EQ(colourAt(frame, first, 20, 20), kKnob);
}

TEST_F(SvgItemTest, AnItemBoundBeforeItsDocumentHasASourceStaysEmptyUntilBoundAgain) {
  DeclarativeSvgDocument late;
  // The binding takes what the document holds at this moment, which is nothing. The setSource that
  // follows does not reach the item.
  first->setDocument(&late);
  late.setSource(QUrl::fromLocalFile(QDir(skinFolder()).filePath("Svg/test.svg")));
  QImage frame = repaintAndGrab();
  EXPECT_EQ(colourAt(frame, first, 20, 20), kGround);
  // The pointer is the same as before, so setDocument must not return early on an unchanged value:
  // this second call is what picks up the parsed file.
  first->setDocument(&late);
  frame = repaintAndGrab();
  EXPECT_EQ(colourAt(frame, first, 20, 20), kKnob);
}

TEST_F(SvgItemTest, FilesTheSvgNamesOpenOnlyInsideTheSkin) {
  // A red 4 x 4 PNG built in memory, so the test needs no image file of its own.
  const QByteArray dot = [] {
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
  }();
  // The SVG lies in Svg but names Images/dot.png, so its paths count from the skin folder and not
  // from the folder of the SVG. Its ../dot.png therefore points just outside the skin.
  ASSERT_TRUE(writeSkinFile("Images/dot.png", dot));
  // The outer file has to exist, otherwise the second image would stay blank merely because there
  // was nothing to open.
  ASSERT_TRUE(writeSkinFile("../dot.png", dot));  // beside the skin folder, not inside it
  ASSERT_TRUE(writeSkinFile("Svg/images.svg",
                            "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'"
                            " width='200' height='100'>"
                            "<image x='0' y='0' width='40' height='40' xlink:href='Images/dot.png'/>"
                            "<image x='100' y='0' width='40' height='40' xlink:href='../dot.png'/></svg>"));
  document->setSource(QUrl::fromLocalFile(QDir(skinFolder()).filePath("Svg/images.svg")));
  // Bound only after the source has changed, since an item already bound would go on drawing the
  // former file.
  first->setDocument(document);
  const QImage frame = repaintAndGrab();
  EXPECT_EQ(colourAt(frame, first, 20, 20), QColor(Qt::red));
  // The second image would cover 100 to 140, so bare ground at 120 shows that it was not drawn,
  // while the first image proves that images are drawn at all.
  EXPECT_EQ(colourAt(frame, first, 120, 20), kGround);
}

}  // namespace SvgItemTestLocal
