// The parser: small SVG texts load into the expected trees, styles and messages.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QXmlStreamReader>
#include <cfloat>
#include <memory>

#include "SvgTestSupport.h"
#include "app/svg/SvgAnimatedStyles.h"
#include "app/svg/SvgText.h"
#include "fakes/WarningCapture.h"

using namespace Velk;
using namespace SvgTest;

namespace ParserTestLocal {

// The text goes in as bytes without a resource folder. The result is null when the load fails, and
// otherwise belongs to the caller.
std::unique_ptr<QSvgTinyDocument> parse(const QString& svg) {
  return std::unique_ptr<QSvgTinyDocument>(QSvgTinyDocument::load(svg.toUtf8()));
}

/// A document of one 100×100 user space around the content.
std::unique_ptr<QSvgTinyDocument> parseBody(const QString& body) {
  return parse(QStringLiteral("<svg xmlns:xlink='http://www.w3.org/1999/xlink' width='100' height='100' "
                              "viewBox='0 0 100 100'>") +
               body + QStringLiteral("</svg>"));
}

// Returns the strings a text element ends up with after white space handling. Building them needs
// a painter, so a small image is made for it that nobody looks at.
QStringList texts(const QSvgText* text, QSvgTinyDocument& document) {
  QImage image = blankImage(10, 10);
  QPainter painter(&image);
  return text->buildParagraphs(&painter, document.drawState(), 1).texts;
}

TEST(SvgParser, RootSizeAndViewBoxFollowTheUnits) {
  // Without a view box it is derived from the size in user units: 200pt is 200 × 1.25 = 250, while
  // the size keeps the plain 200. A list of three numbers is ignored and the size used instead.
  // Without a size the view box is rounded, 10.5 to 11 and 2.4 to 2.
  const struct {
    const char* attributes;
    QSize size;
    QRectF viewBox;
  } cases[] = {
      {"width='200pt' height='100pt'", QSize(200, 100), QRectF(0, 0, 250, 125)},
      {"width='10cm' height='1in'", QSize(354, 90), QRectF(0, 0, 354.3307, 90)},
      {"width='100' height='40' viewBox='0,0 100 50'", QSize(100, 40), QRectF(0, 0, 100, 50)},
      {"width='100' height='40' viewBox='0 0 100'", QSize(100, 40), QRectF(0, 0, 100, 40)},
      {"viewBox='0 0 10.5 2.4'", QSize(11, 2), QRectF(0, 0, 10.5, 2.4)},
      // Far wider than an int: the size is clamped, the view box kept.
      {"viewBox='0 0 1e300 1e300'", QSize(536870912, 536870912), QRectF(0, 0, 1e300, 1e300)},
  };
  for (const auto& c : cases) {
    auto document = parse(QStringLiteral("<svg %1><rect width='1' height='1'/></svg>").arg(c.attributes));
    ASSERT_TRUE(document) << c.attributes;
    EXPECT_EQ(document->size(), c.size) << c.attributes;
    // The width gets a tolerance because 10cm is listed with four decimals; the heights are exact.
    EXPECT_NEAR(document->viewBox().width(), c.viewBox.width(), 1e-4) << c.attributes;
    EXPECT_EQ(document->viewBox().height(), c.viewBox.height()) << c.attributes;
  }
  // Percentages set the two flags, and the bare numbers 100 and 50 still become the view box.
  auto percent = parse(QStringLiteral("<svg width='100%' height='50%'/>"));
  ASSERT_TRUE(percent);
  EXPECT_TRUE(percent->widthPercent());
  EXPECT_TRUE(percent->heightPercent());
  EXPECT_EQ(percent->viewBox(), QRectF(0, 0, 100, 50));
}

TEST(SvgParser, OnlyAnSvgRootMakesADocument) {
  // An svg further down does not help: the root element itself has to be one.
  EXPECT_FALSE(parse(QStringLiteral("<html><svg/></html>")));
  EXPECT_FALSE(parse(QStringLiteral("<svg><rect></svg>")));  // an XML error fails the load
  EXPECT_TRUE(parse(QStringLiteral("<svg/>")));
}

TEST(SvgParser, ElementsGoWhereTheirParentCanHoldThem) {
  WarningCapture capture;
  auto document =
      parseBody(QStringLiteral("<foo>dropped<rect id='inFoo' width='5' height='5'/></foo>"
                               "<circle r='5'><rect id='inCircle'/></circle>"
                               "<text><rect id='inText'/></text>"
                               "<text><tspan>a<tspan id='inTspan'>b</tspan></tspan></text>"
                               "<g><tspan id='inGroup'>c</tspan></g>"));
  ASSERT_TRUE(document);
  QSvgNode* inFoo = document->namedNode(QStringLiteral("inFoo"));
  ASSERT_TRUE(inFoo);
  // An unknown element makes no node, so its rectangle goes to the nearest parent that exists,
  // here the document.
  EXPECT_EQ(inFoo->parent(), document.get());
  // An element its parent cannot hold is dropped together with its id, so a later reference cannot
  // reach it.
  EXPECT_FALSE(document->namedNode(QStringLiteral("inCircle")));
  EXPECT_FALSE(document->namedNode(QStringLiteral("inText")));
  // A tspan outside any text is accepted by a group, even though it belongs in a text element.
  EXPECT_TRUE(document->namedNode(QStringLiteral("inGroup")));
  // The messages follow the order of the document, and a text parent has a wording of its own. The
  // unknown foo gives no warning.
  EXPECT_EQ(capture.warnings(),
            (QStringList{"Could not add child element to parent element because the types are incorrect.",
                         "'text' or 'textArea' element contains invalid element type.",
                         "Could not add child element to parent element because the types are incorrect."}));
}

TEST(SvgParser, ContainerAttachedNowhereKeepsItsIdsAndIsNotDrawn) {
  auto document =
      parseBody(QStringLiteral("<circle r='1'><g id='lost'><rect id='inside' width='100' height='100' "
                               "fill='red'/></g></circle><use xlink:href='#inside'/>"));
  ASSERT_TRUE(document);
  QSvgNode* inside = document->namedNode(QStringLiteral("inside"));
  ASSERT_TRUE(inside);
  // The group is reached through its child, as it hangs in no list of renderers. Unlike the plain
  // rectangle in a circle of the test above, a container is kept with the content and ids inside
  // it.
  QSvgNode* lost = inside->parent();
  EXPECT_EQ(lost->type(), G);
  EXPECT_FALSE(document->renderers().contains(lost));
  // The use still reaches the rectangle inside it, and draws it.
  EXPECT_EQ(drawDocument(*document, 10, 10).pixel(5, 5), qRgb(255, 0, 0));
}

TEST(SvgParser, WhiteSpaceModeIsInheritedAndAnInvalidValueWarns) {
  WarningCapture capture;
  auto document =
      parseBody(QStringLiteral("<text id='kept' xml:space='keep'>a  b</text>"
                               "<g xml:space='preserve'><text id='preserved'>a  b</text></g>"
                               "<text id='note'>see <desc>note</desc></text>"));
  ASSERT_TRUE(document);
  // One stream item: the text is quoted, its own quotes escaped.
  EXPECT_EQ(capture.warnings(), QStringList(QStringLiteral("\"\\\"keep\\\" is an invalid value for attribute "
                                                           "xml:space. Valid values are \\\"preserve\\\" and "
                                                           "\\\"default\\\".\"")));
  // The cast is unchecked, so this may be called only with the ids of text elements.
  const auto text = [&](const char* id) { return static_cast<QSvgText*>(document->namedNode(QLatin1String(id))); };
  EXPECT_EQ(texts(text("kept"), *document), QStringList("a b"));
  EXPECT_EQ(texts(text("preserved"), *document), QStringList("a  b"));
  EXPECT_EQ(texts(text("note"), *document), QStringList("see note"));
}

TEST(SvgParser, UnresolvedPaintServerWarnsForEveryNodeItReaches) {
  WarningCapture capture;
  auto document =
      parseBody(QStringLiteral("<g fill='url(#missing)'><rect width='10' height='10'/>"
                               "<circle r='3'/><path d='M0 0 L5 5'/></g>"));
  ASSERT_TRUE(document);
  // Four messages for one attribute: the group that carries it and each of the three shapes that
  // inherit it.
  EXPECT_EQ(capture.warnings(), QVector<QString>(4, QStringLiteral("Could not resolve property : missing")).toList());
  // A fill that cannot be resolved paints nothing; it does not fall back to the black that SVG
  // uses when no fill is given.
  EXPECT_EQ(inkBounds(drawDocument(*document, 20, 20)), QRect());
}

TEST(SvgParser, GradientDefinedAfterItsUserIsFoundAtTheEnd) {
  auto document =
      parseBody(QStringLiteral("<rect width='100' height='100' fill='url(#g)'/>"
                               "<linearGradient id='g'><stop offset='0' stop-color='blue'/>"
                               "<stop offset='1' stop-color='blue'/></linearGradient>"));
  ASSERT_TRUE(document);
  EXPECT_EQ(drawDocument(*document, 10, 10).pixel(5, 5), qRgb(0, 0, 255));
}

TEST(SvgParser, StopsReachOnlyTheirGradientAndIncreaseStrictly) {
  WarningCapture capture;
  auto document = parseBody(
      QStringLiteral("<stop offset='0.5'/>"
                     "<linearGradient id='a'><stop offset='0.5'/><stop offset='0.2'/><foo><stop offset='80%'/></foo>"
                     "</linearGradient>"
                     "<linearGradient id='b'><stop offset='0'/><stop offset='1'/><stop offset='1'/></linearGradient>"
                     "<linearGradient id='c' x2='50%'/><linearGradient id='d' x2='50'/><radialGradient id='r' r='50%'/>"
                     "<font id='f'><stop offset='0'/></font>"));
  ASSERT_TRUE(document);
  // Only the first stop, which stands outside everything, is reported. The one inside the font is
  // passed over without a message.
  EXPECT_EQ(capture.warnings(), QStringList(QStringLiteral("Problem parsing stop")));
  const auto stops = [&](const char* id) {
    return static_cast<QSvgGradientStyle*>(document->namedStyle(QLatin1String(id)))->qgradient()->stops();
  };
  const QGradientStops a = stops("a");
  // The stop inside the unknown foo still counts for the gradient around it, which makes three.
  ASSERT_EQ(a.size(), 3);
  // The offset 0.2 comes after 0.5 and may not go back, so it is moved just past its predecessor.
  EXPECT_EQ(a.at(1).first, 0.5 + FLT_EPSILON);
  EXPECT_EQ(a.at(2).first, 0.8);
  const QGradientStops b = stops("b");
  ASSERT_EQ(b.size(), 3);
  // Nothing may lie beyond 1, so for two stops at the end the earlier one is pushed down and the
  // last one keeps its place.
  EXPECT_EQ(b.at(1).first, 1 - FLT_EPSILON);
  EXPECT_EQ(b.at(2).first, 1);
  const auto gradient = [&](const char* id) {
    return static_cast<QSvgGradientStyle*>(document->namedStyle(QLatin1String(id)))->qgradient();
  };
  // The percentage on the linear gradient becomes a fraction, 0.5, and the plain 50 stays as
  // written. The radius of the radial gradient below reads 50% as 50.
  EXPECT_EQ(static_cast<QLinearGradient*>(gradient("c"))->finalStop(), QPointF(0.5, 0));
  EXPECT_EQ(static_cast<QLinearGradient*>(gradient("d"))->finalStop(), QPointF(50, 0));
  EXPECT_EQ(static_cast<QRadialGradient*>(gradient("r"))->radius(), 50);
}

TEST(SvgParser, RectangleRadiiBecomePercentagesOfTheHalfSides) {
  // Radii are stored relative to half of their side: rx 10 on a width of 100 is 10 / 50 = 20 %. A
  // missing ry takes over rx, so on a height of 40 it becomes 10 / 20 = 50 %, and values above 100
  // such as 30 / 5 = 600 % are kept. A side of 0 gives 0 instead of a division by zero, and a tiny
  // height ends at the clamp of 536870912.
  const struct {
    const char* attributes;
    int rx;
    int ry;
  } cases[] = {
      {"width='100' height='40' rx='10'", 20, 50},      {"width='100' height='10' rx='30'", 60, 600},
      {"width='100' height='40' rx='0' ry='5'", 0, 25}, {"width='0' height='40' rx='10'", 0, 0},
      {"width='100' height='0' ry='1e999'", 0, 0},      {"width='100' height='1e-300' rx='10'", 20, 536870912}};
  for (const auto& c : cases) {
    auto document = parseBody(QStringLiteral("<rect id='r' %1/>").arg(c.attributes));
    ASSERT_TRUE(document);
    auto* rect = static_cast<QSvgRect*>(document->namedNode(QStringLiteral("r")));
    EXPECT_EQ(rect->rx(), c.rx) << c.attributes;
    EXPECT_EQ(rect->ry(), c.ry) << c.attributes;
  }
  auto document = parseBody(QStringLiteral("<rect id='r' x='10mm' width='10mm' height='1'/>"));
  const QRectF rect = static_cast<QSvgRect*>(document->namedNode(QStringLiteral("r")))->rect();
  // The position ignores its unit and reads 10, while the width converts 10mm to user units.
  EXPECT_EQ(rect.x(), 10);
  EXPECT_NEAR(rect.width(), 35.43307, 1e-9);
}

TEST(SvgParser, UseLinksOnlyEarlierElementsOutsideItsAncestors) {
  WarningCapture capture;
  auto document =
      parseBody(QStringLiteral("<use xlink:href='#a'/><rect id='a' width='5' height='5'/>"
                               "<use id='u' y='5' xlink:href='#a'/><use xlink:href='a'/>"
                               "<g id='outer'><g><use xlink:href='#outer'/></g></g>"));
  ASSERT_TRUE(document);
  // The first use comes before its target. The second message has an empty name because a
  // reference without # yields none. In the third the target is still open around the use, and
  // linking it would make a ring.
  EXPECT_EQ(capture.warnings(), (QStringList{"link a hasn't been detected!", "link  hasn't been detected!",
                                             "link outer hasn't been detected!"}));
  auto* use = static_cast<QSvgUse*>(document->namedNode(QStringLiteral("u")));
  ASSERT_TRUE(use);
  EXPECT_EQ(use->link(), document->namedNode(QStringLiteral("a")));
  QImage image = drawDocument(*document, 100, 100);
  // The rectangle covers y from 0 to 5 and the one working use repeats it at 5 to 10; the three
  // failed ones add no ink.
  EXPECT_EQ(inkBounds(image), QRect(0, 0, 5, 10));
}

TEST(SvgParser, FontIsFoundUnderItsIdAndItsFamily) {
  auto document =
      parseBody(QStringLiteral("<defs><font id='fid' horiz-adv-x='500'><font-face font-family='Fam' "
                               "units-per-em='1000'/><glyph unicode='A' d='M0 0 L500 0 L500 700 z'/>"
                               "<missing-glyph d='M0 0 L100 100'/></font></defs>"
                               "<text id='t' font-family='Fam' font-size='50' y='80'>AB</text>"
                               // Huge advances from the file must not overflow the text's width.
                               "<font id='Huge' horiz-adv-x='1e300'><glyph unicode='B' d='M0 0 L5 5'/></font>"
                               "<text font-family='Huge' text-anchor='middle'>BBBBBBBB</text>"));
  ASSERT_TRUE(document);
  QSvgFont* byId = document->svgFont(QStringLiteral("fid"));
  ASSERT_TRUE(byId);
  // Both names lead to the same object, not to two equal fonts.
  EXPECT_EQ(byId, document->svgFont(QStringLiteral("Fam")));
  EXPECT_EQ(byId->familyName(), QStringLiteral("Fam"));
  // Drawing also runs the second text, where eight advances of 1e300 are added up and halved for
  // the middle anchor; that part passes by finishing.
  EXPECT_NE(inkBounds(drawDocument(*document, 100, 100)), QRect());
}

TEST(SvgParser, AnimationTimesAndTheDocumentsDuration) {
  auto document = parseBody(QStringLiteral(
      "<rect id='r' width='10' height='10'><animateTransform type='rotate' from='0' to='90' begin='500ms' dur='2'/>"
      "</rect><rect id='s' width='1' height='1'><animateColor attributeName='fill' values='red;;blue' begin='1s' "
      "dur='3s' repeatCount='indefinite'/><animateTransform type='wobble' by='1'/><animateTransform "
      "type='scale'/></rect><rect id='huge'><animateTransform type='scale' from='1' to='2' begin='1e999' "
      "dur='1e300s'/></rect>"));
  ASSERT_TRUE(document);
  // One working animation is enough; the two faulty ones on the second rectangle do not take the
  // flag away.
  EXPECT_TRUE(document->animated());
  // A non-finite begin reads 0; a duration beyond an int's range is clamped.
  const auto& huge = document->namedNode(QStringLiteral("huge"))->animateTransforms();
  ASSERT_EQ(huge.size(), 1);
  EXPECT_EQ(huge.first()->begin(), 0);
  EXPECT_EQ(huge.first()->end(), 536870912);
  // The document lasts as long as its latest end, which here is the clamped one.
  EXPECT_EQ(document->animationDuration(), 536870912);
  const auto& transforms = document->namedNode(QStringLiteral("r"))->animateTransforms();
  ASSERT_EQ(transforms.size(), 1);
  EXPECT_EQ(transforms.first()->begin(), 500);
  // A time without a unit counts in milliseconds: 500 + 2 = 502.
  EXPECT_EQ(transforms.first()->end(), 502);
  auto* color =
      static_cast<QSvgAnimateColor*>(document->namedNode(QStringLiteral("s"))->ownStyleProperty(ANIMATE_COLOR));
  ASSERT_TRUE(color);
  EXPECT_EQ(color->begin(), 1000);
  // The end is the begin plus one run, 1000 + 3000. Repetition is not included but kept apart, as
  // a negative count for indefinite.
  EXPECT_EQ(color->end(), 4000);
  EXPECT_LT(color->repeatCount(), 0);
}

TEST(SvgParser, AnimateTransformWithoutValuesIsAProblem) {
  WarningCapture capture;
  auto document =
      parseBody(QStringLiteral("<rect width='1' height='1'><animateTransform type='wobble' by='1'/>"
                               "<animateTransform type='scale'/></rect><tbreak/>"));
  ASSERT_TRUE(document);
  // The failed transforms and the tbreak outside a text area are each reported, yet the load
  // succeeds without them.
  EXPECT_EQ(capture.warnings(), (QStringList{"Problem parsing animateTransform", "Problem parsing animateTransform",
                                             "Problem parsing tbreak"}));
  // A rejected animation must not leave the document marked as animated.
  EXPECT_FALSE(document->animated());
}

TEST(SvgParser, InlinePngImageDrawsAndAnUnknownInlineFormatLogs) {
  WarningCapture capture;
  // The 8 by 8 picture is stretched over the whole view box, so every pixel shows its colour. The
  // second reference lacks the base64 marker and is not recognised as an inline image.
  auto document = parseBody(QStringLiteral("<image width='100' height='100' xlink:href='data:image/png;base64,%1'/>"
                                           "<image xlink:href='data:image/png,AAAA'/>")
                                .arg(QString::fromLatin1(pngBytes(8, 8, Qt::green).toBase64())));
  ASSERT_TRUE(document);
  EXPECT_EQ(drawDocument(*document, 10, 10).pixel(5, 5), qRgb(0, 255, 0));
  // The refusal is logged twice, first by the inline decoding with its reason and then by the
  // caller with the reference it could not use.
  EXPECT_EQ(capture.debugLines(), (QStringList{"QSvgHandler::createImageNode: Unrecognized inline image format!",
                                               "couldn't create image from  \"data:image/png,AAAA\""}));
}

TEST(SvgParser, CallersReaderStopsAfterTheSvgRoot) {
  const QByteArray xml = "<page><svg><g><svg/><rect/></g></svg><after/></page>";
  QXmlStreamReader reader(xml);
  // The reader is moved onto the page element first: loading goes on from wherever the caller's
  // reader stands and does not need svg to be the first element of the stream.
  reader.readNext();  // start document
  reader.readNext();  // <page>
  std::unique_ptr<QSvgTinyDocument> document(QSvgTinyDocument::load(&reader));
  ASSERT_TRUE(document);
  // The nested svg's end tag ends the reading: the rect after it is not read.
  EXPECT_EQ(reader.name(), QLatin1String("svg"));
  // Just the group was added to the document before the reading ended.
  EXPECT_EQ(document->renderers().size(), 1);
}

TEST(SvgParser, NestedSvgRegistersItsOwnIds) {
  auto document =
      parseBody(QStringLiteral("<svg id='inner'><rect id='deep' width='1' height='1'/>"
                               "<use id='u' xlink:href='#deep'/></svg>"));
  ASSERT_TRUE(document);
  // A nested svg is a full document node with its own table of ids, hence the cast.
  auto* inner = static_cast<QSvgTinyDocument*>(document->namedNode(QStringLiteral("inner")));
  ASSERT_TRUE(inner);
  // The outer document does not search nested tables, so the rectangle is visible through the
  // inner document only, and the use beside it resolves there.
  EXPECT_FALSE(document->namedNode(QStringLiteral("deep")));
  EXPECT_TRUE(inner->namedNode(QStringLiteral("deep")));
  EXPECT_TRUE(inner->namedNode(QStringLiteral("u")));
}

TEST(SvgParser, PresentationAttributesWinOverTheStyleAttribute) {
  WarningCapture capture;
  auto document = parseBody(QStringLiteral(
      "<rect id='a' style='fill:red' fill='blue' width='1' height='1'/>"
      "<rect id='b' fill='blue' style='fill:red' width='1' height='1'/>"
      "<rect id='dash' stroke='red' stroke-dasharray='5' stroke-width='2' width='1' height='1'/>"
      "<rect id='op' opacity='1.5' comp-op='foo' display='table-row' width='1' height='1'/>"
      "<rect id='bad' opacity='abc' display='flex' width='1' height='1'/>"
      "<g id='hidden' visibility='hidden'><rect id='h1'/><rect id='h2' visibility='visible'/><rect id='h3'/></g>"
      "<text id='t' font-size='larger' font-weight='550' font-family='Arial, sans-serif'>x</text>"
      "<rect xml:id='x1' width='1' height='1'/><rect id='b2' xml:id='a2' width='1' height='1'/>"));
  ASSERT_TRUE(document);
  const auto node = [&](const char* id) { return document->namedNode(QLatin1String(id)); };
  // The two rectangles differ only in the order of the attributes, which must not matter.
  for (const char* id : {"a", "b"})
    EXPECT_EQ(static_cast<QSvgFillStyle*>(node(id)->ownStyleProperty(FILL))->qbrush().color(), QColor(Qt::blue));
  const QPen pen = static_cast<QSvgStrokeStyle*>(node("dash")->ownStyleProperty(STROKE))->qpen();
  // QPen measures dashes in pen widths, so 5 / 2 = 2.5. It also needs an even number of entries,
  // which is why the single value appears twice.
  EXPECT_EQ(pen.dashPattern(), (QVector<qreal>{2.5, 2.5}));
  // An opacity above 1 is clamped, while one that is no number, as on the bad rectangle, creates
  // no style at all.
  EXPECT_EQ(static_cast<QSvgOpacityStyle*>(node("op")->ownStyleProperty(OPACITY))->opacity(), 1);
  // An unknown composition name is logged and falls back to source-over, the normal way of
  // painting.
  EXPECT_EQ(static_cast<QSvgCompOpStyle*>(node("op")->ownStyleProperty(COMP_OP))->compOp(),
            QPainter::CompositionMode_SourceOver);
  EXPECT_EQ(node("op")->displayMode(), 11);
  EXPECT_FALSE(node("bad")->ownStyleProperty(OPACITY));
  EXPECT_EQ(node("bad")->displayMode(), 1);
  EXPECT_EQ(capture.debugLines(), QStringList(QStringLiteral("Operation:  \"foo\"  is not implemented")));
  // Visibility is settled while reading. The first rectangle takes the hidden state of its group;
  // the second is explicitly visible and turns the group visible as well; the third then inherits
  // that new state. The first one is not changed afterwards.
  EXPECT_FALSE(node("h1")->isVisible());
  EXPECT_TRUE(node("h2")->isVisible());
  EXPECT_TRUE(node("hidden")->isVisible());
  EXPECT_TRUE(node("h3")->isVisible());
  auto* font = static_cast<QSvgFontStyle*>(node("t")->ownStyleProperty(FONT));
  // The relative keyword larger gives no point size, so 0 is left. The weight is kept as the
  // number written, and the family list stays one string instead of being split at the comma.
  EXPECT_EQ(font->pointSize(), 0);
  EXPECT_EQ(font->weight(), 550);
  EXPECT_EQ(font->qfont().family(), QStringLiteral("Arial, sans-serif"));
  EXPECT_TRUE(node("x1"));
  EXPECT_TRUE(node("b2"));
  // When an element has both id and xml:id, the plain id is registered; xml:id counts only when it
  // stands alone.
  EXPECT_FALSE(node("a2"));
}

}  // namespace ParserTestLocal
