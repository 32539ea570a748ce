// The override layer: items sharing one document each draw their own changes, the document's
// slots are the same after every render, inherited strokes and transforms stay inherited, and the
// document lives as long as an item holds it.
#include <gtest/gtest.h>

#include <QMap>

#include "SvgTestSupport.h"
#include "app/svg/SvgItem.h"

using namespace Velk;
using namespace SvgTest;

namespace {

// A 100 × 100 document: a group "g" filled green with a black dashed stroke of width 4 and a
// square "r" that inherits both.
struct SharedDocument {
  SharedDocument() : document(new QSvgTinyDocument) {
    setGeometry(*document, QSize(100, 100), QRectF(0, 0, 100, 100));
    group = new QSvgG(document.data());
    document->addChild(group, QString("g"));
    group->appendStyleProperty(fillStyle(Qt::green), QString());
    auto* stroke = strokeStyle(Qt::black, 4);
    // The width of 4 is already set, so the pen stores this as {2, 1}; in the drawing the dashes
    // are 8 long and the gaps 4.
    stroke->setDashArray({8, 4});
    group->appendStyleProperty(stroke, QString());
    square = new QSvgRect(group, QRectF(20, 20, 60, 60));
    group->addChild(square, QString("r"));
  }
  QSharedPointer<QSvgTinyDocument> document;
  // Plain pointers into the tree, to be used only while something still holds the document.
  QSvgG* group;
  QSvgRect* square;
};

QImage render(SvgItem& item) {
  QImage image = blankImage(100, 100);
  QPainter painter(&image);
  item.render(&painter);
  return image;
}

// Every node's own slots, by node and type.
QMap<QPair<QSvgNode*, int>, QVector<void*>> slotsOf(QSvgTinyDocument& document) {
  QMap<QPair<QSvgNode*, int>, QVector<void*>> result;
  QList<QSvgNode*> nodes = document.namedAndChildNodes();
  // The list holds named nodes and children, so the root is added by hand to have its own slots
  // covered.
  nodes.append(&document);
  for (QSvgNode* node : nodes) {
    // Empty slots are recorded as null, so a style left behind on a node that had none shows up as
    // a difference.
    for (int type = 0; type < STYLE_TYPE_COUNT; ++type)
      result[{node, type}].append(node->ownStyleProperty(type));
    for (const auto& animation : node->animateTransforms())
      result[{node, ANIMATE_TRANSFORM}].append(animation.get());
  }
  return result;
}

}  // namespace

TEST(SvgItem, ItemsSharingADocumentDrawTheirOwnFillsAndLeaveTheSlotsAsTheyWere) {
  SharedDocument shared;
  const auto before = slotsOf(*shared.document);
  SvgItem red(shared.document), blue(shared.document), plain(shared.document);
  red.setFill(shared.square, Qt::red);
  blue.setFill(shared.square, Qt::blue);
  blue.setOpacity(shared.group, 0.5);
  // If the two calls stacked up, the blue square would come out half transparent and the exact
  // colour below would not match.
  blue.setOpacity(shared.group, 1.0);  // one override, holding the last value

  struct Case {
    SvgItem* item;
    QRgb centre;
  };
  // The plain item is drawn right after the two with overrides, and the second round draws each
  // item after all the others, so anything left in the shared tree would show in the next colour.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : {Case{&red, qRgb(255, 0, 0)}, Case{&blue, qRgb(0, 0, 255)}, Case{&plain, qRgb(0, 255, 0)}}) {
      EXPECT_EQ(render(*c.item).pixel(50, 50), c.centre);
      EXPECT_EQ(slotsOf(*shared.document), before);
    }
  }
  EXPECT_EQ(shared.square->ownStyleProperty(FILL), nullptr);  // the group's fill did not become its own
  EXPECT_EQ(shared.document->namedNode("r"), shared.square);
}

TEST(SvgItem, StrokeColourOverrideKeepsTheInheritedWidthAndDashes) {
  SharedDocument shared;
  SvgItem item(shared.document);
  // The square has no stroke of its own. Its override therefore starts from the group's stroke and
  // changes the colour alone; a fresh stroke would lose the width and the dashes.
  item.setStrokeFill(shared.square, Qt::red);
  item.setStrokeDashOffset(shared.square, 2);
  const auto* stroke = static_cast<QSvgStrokeStyle*>(item.styleOverride(shared.square, STROKE));
  const QPen inherited = static_cast<QSvgStrokeStyle*>(shared.group->ownStyleProperty(STROKE))->qpen();
  EXPECT_EQ(stroke->qpen().widthF(), 4);
  EXPECT_EQ(stroke->qpen().dashPattern(), inherited.dashPattern());
  EXPECT_EQ(stroke->qpen().color(), QColor(Qt::red));
  EXPECT_EQ(inherited.color(), QColor(Qt::black));

  // Along the top edge, outside the fill: dashes of 8 and gaps of 4, starting 2 into the first dash.
  const QImage image = render(item);
  EXPECT_EQ(image.pixel(50, 50), qRgb(0, 255, 0));
  QString edge;
  // Row 19 lies in the outer half of the stroke, which covers rows 18 to 21. From x = 20 there are
  // 8 - 2 = 6 red pixels, 4 clear, 8 red, 4 clear and the first 2 of the next dash: 24 in all. A
  // '?' marks a pixel that is neither clear nor pure red.
  for (int x = 20; x < 44; ++x)
    edge += qAlpha(image.pixel(x, 19)) == 0 ? '.' : image.pixel(x, 19) == qRgb(255, 0, 0) ? 'r' : '?';
  EXPECT_EQ(edge, "rrrrrr....rrrrrrrr....rr");
}

TEST(SvgItem, TransformOverrideStartsFromTheElementsOwnTransform) {
  SharedDocument shared;
  shared.group->appendStyleProperty(new QSvgTransformStyle(QTransform::fromTranslate(50, 0)), QString());
  auto* child = new QSvgRect(shared.group, QRectF(0, 0, 10, 10));
  shared.group->addChild(child, QString("c"));
  // With the square hidden, the ink measured below comes from the child alone.
  shared.square->setVisible(false);
  shared.square->appendStyleProperty(new QSvgTransformStyle(QTransform::fromTranslate(0, 30)), QString());

  SvgItem item(shared.document);
  // The child has no transform of its own, so its override starts at identity and not at the
  // group's shift of 50, which is applied by the group anyway and would count twice.
  const auto* fresh = static_cast<QSvgTransformStyle*>(item.styleOverride(child, TRANSFORM));
  EXPECT_TRUE(fresh->qtransform().isIdentity());
  // Asking for an override that was not added yet makes a new style that the item does not keep,
  // so the caller has to delete it.
  delete fresh;  // never recorded
  const auto* own = static_cast<QSvgTransformStyle*>(item.styleOverride(shared.square, TRANSFORM));
  EXPECT_EQ(own->qtransform(), QTransform::fromTranslate(0, 30));
  delete own;

  item.setTransform(child, QTransform::fromTranslate(10, 0));
  const QRect ink = inkBounds(render(item));
  // The child's left edge lies at 0 + 10 + 50 = 60, and half of the stroke width 4 reaches out to
  // 58.
  EXPECT_EQ(ink.left(), 58);  // 60 less the stroke's half width
  EXPECT_EQ(child->ownStyleProperty(TRANSFORM), nullptr);
}

TEST(SvgItem, ClipRectangleOverride) {
  SharedDocument shared;
  SvgItem item(shared.document);
  EXPECT_EQ(item.clipRect(shared.square), QRectF(0, 0, 0, 0));
  EXPECT_EQ(item.clipRect(nullptr), QRectF(0, 0, 0, 0));
  item.setClipRect(shared.square, QRectF(0, 0, 50, 100));
  // The second call updates the same override, which remembers the rectangle it had before.
  item.setClipRect(shared.square, QRectF(0, 0, 40, 100));
  EXPECT_EQ(item.clipRect(shared.square), QRectF(0, 0, 40, 100));
  EXPECT_EQ(static_cast<QSvgClipRectStyle*>(item.styleOverride(shared.square, CLIP_RECT))->previousRect(),
            QRectF(0, 0, 50, 100));
  // The clip ends at x = 40, so 39 is the last column with ink. The left side is not cut: the
  // square starts at 20 and its stroke at 18.
  EXPECT_EQ(inkBounds(render(item)).right(), 39);
  EXPECT_EQ(inkBounds(render(item)).left(), 18);
}

TEST(SvgItem, OverridesOfEveryTypeStartAsTheTableSaysAndNullElementsDoNothing) {
  SharedDocument shared;
  SvgItem item(shared.document);
  // These types have no override: two real ones, a number without a slot and a negative one all
  // give null.
  for (int type : {int(QUALITY), int(FONT), 13, -1})
    EXPECT_EQ(item.styleOverride(shared.square, type), nullptr) << type;
  for (int type : {FILL, VIEWPORT_FILL, STROKE, SOLID_COLOR, GRADIENT, TRANSFORM, ANIMATE_TRANSFORM, ANIMATE_COLOR,
                   OPACITY, COMP_OP, CLIP_RECT}) {
    QSvgStyleProperty* property = item.styleOverride(shared.square, type);
    ASSERT_NE(property, nullptr) << type;
    EXPECT_EQ(property->type(), type);
    item.addStyleOverride(shared.square, property);
    // Adding the same style again must not take a second reference, or the count below would be 2.
    item.addStyleOverride(shared.square, property);  // once
    EXPECT_EQ(item.styleOverride(shared.square, type), property);
    EXPECT_EQ(property->refCount(), 1);
  }
  EXPECT_EQ(item.styleOverride(nullptr, FILL), nullptr);
  item.setFill(nullptr, Qt::red);
  item.setOpacity(nullptr, 0.5);
  // Every type in at once still leaves the document as it was.
  const auto before = slotsOf(*shared.document);
  render(item);
  EXPECT_EQ(slotsOf(*shared.document), before);
}

TEST(SvgItem, DocumentLivesWhileAnItemHoldsIt) {
  SharedDocument shared;
  SvgItem item(shared.document);
  item.setFill(shared.square, Qt::red);
  // From here on the item's shared pointer is the last one, and the square it overrides lives only
  // through it.
  shared.document.reset();  // the owner lets go
  EXPECT_EQ(render(item).pixel(50, 50), qRgb(255, 0, 0));

  // An item without a document renders nothing and must not fail.
  SvgItem empty{QSharedPointer<QSvgTinyDocument>()};
  EXPECT_TRUE(inkBounds(render(empty)).isEmpty());
}

TEST(SvgItem, RootWithDisplayNoneDrawsNothingButStartsTheClock) {
  SharedDocument shared;
  shared.document->setDisplayMode(QSvgNode::DisplayNone);
  SvgItem item(shared.document);
  EXPECT_TRUE(inkBounds(render(item)).isEmpty());
  // Read through the test's own pointer, which works because the item shares the document and does
  // not copy it.
  EXPECT_TRUE(shared.document->animationClock().isStarted());
}
