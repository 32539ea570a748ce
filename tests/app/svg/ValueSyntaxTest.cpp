// The attribute value readers: numbers, lengths, colours, urls, transforms, path data and arcs,
// including where they knowingly depart from the SVG grammar.
#include <gtest/gtest.h>

#include <QPainterPath>
#include <cmath>

#include "app/svg/SvgValueSyntax.h"
#include "fakes/WarningCapture.h"

using namespace Velk;

namespace {

// Feeds short SVG attribute strings to the value readers and compares what comes back with tables
// of expected results. The small helpers adapt a string to the form a reader takes and reduce the
// outcome to one comparable value, so that a rejected colour or a half-read path can be expected
// like any other result. Each table's failure message prints its input text, which identifies the
// failing row. Path tests mostly count elements by kind instead of comparing coordinates, and
// check positions where the count alone would not show a misreading.
qreal number(const QString& text) {
  const QChar* position = text.constData();
  return parseSvgNumber(position);
}

QVector<qreal> numberList(const QString& text) {
  // The reader gets only a pointer and no length; the terminating null that QString keeps after
  // its characters marks the end.
  const QChar* position = text.constData();
  return parseSvgNumberList(position);
}

/// The colour a value resolves to; invalid when it fails.
QColor color(const QString& text) {
  // On failure the result is replaced by a default QColor, so anything the reader left in it is
  // not seen. Two invalid colours compare equal, which lets a table row expect failure.
  QColor result;
  return resolveSvgColor(QStringRef(&text), result, nullptr) ? result : QColor();
}

// QPainterPath stores a cubic as one CurveToElement followed by two CurveToDataElement entries, so
// counting CurveToElement gives one per cubic.
int elementCount(const QPainterPath& path, QPainterPath::ElementType type) {
  int count = 0;
  for (int i = 0; i < path.elementCount(); ++i)
    count += path.elementAt(i).type == type;
  return count;
}

// The path is returned even when reading fails, so a test can check what was built before the
// error.
QPainterPath pathOf(const QString& data, bool* complete = nullptr) {
  QPainterPath path;
  const bool ok = parseSvgPathData(QStringRef(&data), path);
  if (complete)
    *complete = ok;
  return path;
}

}  // namespace

TEST(SvgValueSyntax, NumbersTakeOnlyALowercaseExponentAndNeverAnInfinity) {
  // A capital E ends the number, so "1E5" reads 1, while an exponent too large for a double gives
  // 0. The twelve-digit row does not fit a 32-bit integer.
  const struct {
    const char* text;
    qreal value;
  } cases[] = {{"1E5", 1},    {"1e5", 100000},  {"-.5", -0.5}, {"+3", 3},        {"1e999", 0},
               {"-1e999", 0}, {"12.25", 12.25}, {"abc", 0},    {"1.5e-1", 0.15}, {"123456789012", 123456789012.0}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(number(QLatin1String(c.text)), c.value) << c.text;
  // -0.0 compares equal to 0.0, so the sign of a lone minus has to be read from the sign bit.
  EXPECT_TRUE(std::signbit(number(QStringLiteral("-"))));
  bool ok = true;
  // This overload judges the whole text: the trailing space clears ok, yet the 12 read before it
  // is still returned.
  EXPECT_EQ(parseSvgNumber(QStringLiteral("12 "), &ok), 12);
  EXPECT_FALSE(ok);
  // A second decimal point starts a new number, as a sign does on the next line. An empty item
  // between commas ends the list but keeps what came before it.
  EXPECT_EQ(numberList(QStringLiteral("1.5.5")), (QVector<qreal>{1.5, 0.5}));
  EXPECT_EQ(numberList(QStringLiteral("1-2")), (QVector<qreal>{1, -2}));
  EXPECT_EQ(numberList(QStringLiteral("1,,2")), (QVector<qreal>{1}));
  EXPECT_TRUE(numberList(QStringLiteral(",1")).isEmpty());
}

TEST(SvgValueSyntax, LengthsKeepTheirUnitAndOnlyAbsoluteUnitsConvert) {
  // Inches and points convert at 90 pixels to the inch: 2in gives 180 and 8pt gives 8 * 90 / 72 =
  // 10. The mm row needs the factor 3.543307 exactly, because 10 * 90 / 25.4 differs by about
  // 9e-7, far over the 1e-9 tolerance. Percent and pc values pass through unchanged.
  const struct {
    const char* text;
    qreal value;
    SvgLengthUnit unit;
    qreal pixels;
    bool ok;
  } cases[] = {{"50%", 50, SvgLengthUnit::Percent, 50, true}, {"2in", 2, SvgLengthUnit::In, 180, true},
               {"3pc", 3, SvgLengthUnit::Pc, 3, true},        {"10mm", 10, SvgLengthUnit::Mm, 35.43307, true},
               {"8pt", 8, SvgLengthUnit::Pt, 10, true},       {"12 px", 12, SvgLengthUnit::Px, 12, false},
               {"12PX", 12, SvgLengthUnit::Px, 12, false},    {" 7 ", 7, SvgLengthUnit::Px, 7, true}};
  for (const auto& c : cases) {
    // Left unset on purpose of the check: the reader must write a unit even when it reports
    // failure, since rows with ok false compare it too.
    SvgLengthUnit unit;
    bool ok = false;
    const qreal value = parseSvgLength(QLatin1String(c.text), unit, nullptr, &ok);
    EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    EXPECT_EQ(unit, c.unit) << c.text;
    EXPECT_NEAR(svgLengthToPixels(value, unit), c.pixels, 1e-9) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
  }
}

TEST(SvgValueSyntax, ColoursFollowTheReadersOwnRules) {
  // Nine hex digits are three per channel with the last of each dropped: 123 456 789 gives 12, 45,
  // 78. The first rgb component decides about percentages: after 100% a plain 0 is accepted, but
  // after a plain 0 a 100% fails. Components are clamped, so 300 becomes 255 and -5 becomes 0.
  // Colour names ignore case, whereas currentColor and rgb do not.
  const struct {
    const char* text;
    QColor expected;  // invalid: the value fails
  } cases[] = {{"#abc", QColor(0xaa, 0xbb, 0xcc)},
               {"#ABCDEF", QColor(0xab, 0xcd, 0xef)},
               {"#abcd", QColor()},
               {"#12345g", QColor()},
               {"#123456789", QColor(0x12, 0x45, 0x78)},
               {"rgb(255, 0, 0)", QColor(255, 0, 0)},
               {"rgb(100%, 0%, 0%)", QColor(255, 0, 0)},
               {"rgb(100%, 0, 0)", QColor(255, 0, 0)},
               {"rgb(0, 100%, 0)", QColor()},
               {"rgb(1,2)", QColor()},
               {"RGB(1,2,3)", QColor()},
               {"rgb(300, -5, 1e999)", QColor(255, 0, 0)},
               {"  red ", QColor(Qt::red)},
               {"Red", QColor(Qt::red)},
               {"currentcolor", QColor()},
               {"currentColor", QColor(Qt::black)},
               {"inherit", QColor()},
               {"", QColor()}};
  for (const auto& c : cases)
    EXPECT_EQ(color(QLatin1String(c.text)), c.expected) << c.text;

  // An opacity with a trailing space is not a valid number and leaves the colour opaque. Others
  // are clamped to 0..1, and 0.5 of 255 is 127.5, expected as 128.
  const struct {
    const char* opacity;
    int alpha;
  } opacities[] = {{"0.5 ", 255}, {"2", 255}, {"-1", 0}, {"0.5", 128}};
  for (const auto& o : opacities) {
    QColor result;
    // A QStringRef only points at its QString, so both strings need names that outlive the call.
    const QString value = QStringLiteral("red");
    const QString opacity = QLatin1String(o.opacity);
    ASSERT_TRUE(constructSvgColor(QStringRef(&value), QStringRef(&opacity), result, nullptr));
    EXPECT_EQ(result.alpha(), o.alpha) << o.opacity;
  }
}

TEST(SvgValueSyntax, UrlIdsKeepInnerAndTrailingSpaces) {
  // Spaces before the # are skipped, but everything from there to the closing bracket belongs to
  // the id. Without a bracket the id runs to the end of the text.
  EXPECT_EQ(idFromSvgUrl(QStringLiteral("( #g1 )")), QStringLiteral("g1 "));
  EXPECT_EQ(idFromSvgUrl(QStringLiteral("(#grad)")), QStringLiteral("grad"));
  EXPECT_EQ(idFromSvgUrl(QStringLiteral("(#open")), QStringLiteral("open"));
  EXPECT_EQ(splitSvgList(QStringLiteral("a, b,,c")), (QStringList{"a", " b", "c"}));
}

TEST(SvgValueSyntax, TransformListsApplyLaterItemsFirstAndStopAtAnError) {
  const auto map = [](const char* text, QPointF point) {
    const QString value = QLatin1String(text);
    return parseSvgTransform(QStringRef(&value)).map(point);
  };
  // The point is scaled to 2 first and then moved to 12; the opposite order would give 22.
  EXPECT_EQ(map("translate(10) scale(2)", QPointF(1, 0)), QPointF(12, 0));
  const QPointF rotated = map("rotate(90 10 10)", QPointF(20, 10));
  EXPECT_NEAR(rotated.x(), 10, 1e-9);
  EXPECT_NEAR(rotated.y(), 20, 1e-9);
  EXPECT_EQ(map("scale(1,2,3)", QPointF(3, 4)), QPointF(3, 4));
  // The malformed scale drops itself and the translate(100) after it, while the translate(5,0)
  // before it still applies.
  EXPECT_EQ(map("translate(5,0) scale(1,2,3) translate(100)", QPointF(0, 0)), QPointF(5, 0));
  EXPECT_EQ(map("matrix(1 0 0 1 7 8)", QPointF(1, 1)), QPointF(8, 9));
  EXPECT_EQ(map("Translate(5)", QPointF(1, 1)), QPointF(1, 1));
}

TEST(SvgValueSyntax, PathDataFollowsTheCommandsAndStopsAtAnUnknownOne) {
  bool complete = false;
  const QPainterPath triangle = pathOf(QStringLiteral("M0 0 10 0 10 10z"), &complete);
  EXPECT_TRUE(complete);
  EXPECT_EQ(elementCount(triangle, QPainterPath::LineToElement), 3);  // two lines and the close

  // The L lacks its y, so no line is added and only the move remains.
  const QPainterPath lone = pathOf(QStringLiteral("M 0 0 L 10"));
  EXPECT_EQ(lone.elementCount(), 1);

  const QPainterPath stopped = pathOf(QStringLiteral("M0 0 X 5 5"), &complete);
  EXPECT_FALSE(complete);
  EXPECT_EQ(stopped.elementCount(), 1);

  const QPainterPath smooth = pathOf(QStringLiteral("M0 0 s 10 10 20 0"));
  // One move plus the three elements of a cubic; element 1 is therefore the first control point.
  ASSERT_EQ(smooth.elementCount(), 4);
  EXPECT_EQ(QPointF(smooth.elementAt(1)), QPointF(0, 0));  // the current point as first control

  // Further pairs after m are relative lines: (10,10), then (15,10), h5 to (20,10) and v5 to
  // (20,15).
  const QPainterPath relative = pathOf(QStringLiteral("m10 10 5 0 h5 v5"));
  EXPECT_EQ(relative.currentPosition(), QPointF(20, 15));
}

TEST(SvgValueSyntax, ArcsBecomeOneCubicPerQuarterAndDegenerateArcsAreSafe) {
  // With radius 1 the end points 20 apart cannot be reached, so the radii grow to 10 and the arc
  // is a half turn, hence two cubics.
  const struct {
    const char* data;
    int cubics;
    int lines;
  } cases[] = {
      {"M0 0 A10 10 0 0 1 10 10", 1, 0},    // 90 degrees
      {"M0 0 A10 10 0 0 1 20 0", 2, 0},     // 180 degrees
      {"M0 0 A1 1 0 0 1 20 0", 2, 0},       // radii enlarged to fit
      {"M0 0 A0 10 0 0 1 20 0", 0, 1},      // radius 0: a straight line
      {"M5 5 A10 10 0 1 1 5 5", 0, 0},      // coincident end points: nothing
      {"M0 0 A1e999 10 0 0 1 20 0", 0, 1},  // a non-finite number reads 0
      {"M0 0 A10 10 0 1 1 0.001 0", 4, 0},  // almost a full turn: never over four
  };
  for (const auto& c : cases) {
    const QPainterPath path = pathOf(QLatin1String(c.data));
    EXPECT_EQ(elementCount(path, QPainterPath::CurveToElement), c.cubics) << c.data;
    EXPECT_EQ(elementCount(path, QPainterPath::LineToElement), c.lines) << c.data;
  }
  const QPainterPath half = pathOf(QStringLiteral("M0 0 A10 10 0 0 1 20 0"));
  // A half circle of radius 10 rises 10 above its chord, which the cubic count cannot show; the
  // tolerance allows for the approximation.
  EXPECT_NEAR(half.boundingRect().height(), 10, 0.01);
}

TEST(SvgValueSyntax, ArcFlagsAreOneCharacterEach) {
  // In "1014 0" the flags are 1 and 0, and 14 is the x. In "0110 0" they are 0 and 1, then x is
  // 10, and the numbers after that pair start another arc without repeating the letter.
  const struct {
    const char* data;
    const char* separated;  // the same arcs with every argument separated
    QPointF end;
  } cases[] = {
      {"M0 0 a10 10 0 1014 0", "M0 0 a10 10 0 1 0 14 0", QPointF(14, 0)},
      {"M0 0 a7 7 0 100 14", "M0 0 a7 7 0 1 0 0 14", QPointF(0, 14)},
      {"M1 1 a.5.5 0 011 1", "M1 1 a.5 .5 0 0 1 1 1", QPointF(2, 2)},
      {"M0 0 a7,7,0,1,1,0,14", "M0 0 a7 7 0 1 1 0 14", QPointF(0, 14)},
      {"M0 0 a5 5 0 0110 0 5 5 0 11-10 0", "M0 0 a5 5 0 0 1 10 0 a5 5 0 1 1 -10 0", QPointF(0, 0)},
      {"M0 0 A10 6 30 1 0 20 0", "M0 0 A10 6 30 1 0 20 0", QPointF(20, 0)},
  };
  for (const auto& c : cases) {
    bool complete = false;
    const QPainterPath path = pathOf(QLatin1String(c.data), &complete);
    EXPECT_TRUE(complete) << c.data;
    EXPECT_EQ(path, pathOf(QLatin1String(c.separated))) << c.data;
    EXPECT_EQ(path.currentPosition(), c.end) << c.data;
    // The fifth row ends where it began, at the origin, so its end point alone would not prove
    // that arcs were drawn.
    EXPECT_GT(elementCount(path, QPainterPath::CurveToElement), 0) << c.data;
  }
  // A flag that is neither 0 nor 1 ends the path data, as an unknown command does.
  bool complete = true;
  const QPainterPath stopped = pathOf(QStringLiteral("M0 0 A10 10 0 2 1 20 0"), &complete);
  EXPECT_FALSE(complete);
  EXPECT_EQ(stopped.elementCount(), 1);
}

TEST(SvgValueSyntax, PathDataStopsOnceThePathPassesItsElementLimit) {
  const QString data = QStringLiteral("M0 0") + QStringLiteral(" l1 1").repeated(1000);
  QPainterPath path;
  EXPECT_FALSE(parseSvgPathData(QStringRef(&data), path, 100));
  // The limit is passed by one element before reading stops: 100 is still allowed, 101 is not. The
  // move and 1000 lines make 1001, so a limit of exactly 1001 lets the whole path through.
  EXPECT_EQ(path.elementCount(), 101);
  QPainterPath whole;
  EXPECT_TRUE(parseSvgPathData(QStringRef(&data), whole, 1001));
  EXPECT_EQ(whole.elementCount(), 1001);
}
