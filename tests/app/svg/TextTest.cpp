// Text nodes on DejaVu Sans: run joining and white space, wrapping in text areas, the box height,
// baselines and anchors, SVG fonts with their fallback glyph, and text of no size.
#include <gtest/gtest.h>

#include <QFontDatabase>

#include "SvgTestSupport.h"
#include "app/svg/SvgText.h"

using namespace Velk;
using namespace SvgTest;

namespace {

// The style comes back with no reference held; the node it is appended to takes the first one.
// Without an SVG font the family names an installed font.
QSvgFontStyle* fontStyle(qreal size, const QString& family = "DejaVu Sans", QSvgFont* svgFont = nullptr) {
  auto* font = new QSvgFontStyle(nullptr, nullptr);
  font->setFamily(family, svgFont);
  font->setSize(size);
  return font;
}

// A document of that size with a black font style of 20 points on its root.
struct TextDocument {
  explicit TextDocument(const QSize& size) {
    // The view box is as large as the image, so one unit in these tests is one pixel.
    setGeometry(document, size, QRectF(QPointF(0, 0), size));
    document.appendStyleProperty(fontStyle(20), QString());
  }
  QSvgText* addText(const QPointF& at) {
    auto* text = new QSvgText(&document, at);
    document.addChild(text, QString());
    return text;
  }
  // Text nodes are given its address as their parent, so a TextDocument has to stay where it was
  // made.
  QSvgTinyDocument document;
};

// A run of character data, with a mode (0 default, 1 preserve), a tspan, or a line break.
struct TextRun {
  // Declares the enum and the first member at once, so {R::Chars, "a"} fills kind and text and
  // leaves mode at its default.
  enum Kind { Chars, Tspan, Break } kind;
  QString text;
  int mode = QSvgText::Default;
};

QSvgText* textOf(QSvgNode* parent, const QVector<TextRun>& runs, bool area) {
  auto* text = new QSvgText(parent, QPointF());
  // A height of 0 sets no limit on the lines; the width of 100 is what makes this an area.
  if (area)
    text->setTextArea(QSizeF(100, 0));
  for (const TextRun& run : runs) {
    if (run.kind == TextRun::Break) {
      text->addLineBreak();
    } else if (run.kind == TextRun::Tspan) {
      auto* tspan = new QSvgTspan(text);
      tspan->addText(run.text);
      tspan->setWhitespaceMode(run.mode);
      text->addTspan(tspan);
    } else {
      // Set before every run of data, so that a run is added under its own mode and not under that
      // of the run before it.
      text->setWhitespaceMode(run.mode);
      text->addText(run.text);
    }
  }
  return text;
}

}  // namespace

TEST(SvgText, DejaVuSansIsInstalled) {
  EXPECT_TRUE(QFontDatabase().families().contains("DejaVu Sans")) << "scripts/setup.sh installs fonts-dejavu-core";
}

TEST(SvgText, RunsJoinIntoParagraphsWithOneSpaceBetweenWords) {
  using R = TextRun;
  struct Case {
    const char* name;
    QVector<TextRun> runs;
    bool area;
    QStringList paragraphs;
    // Numbers are read in pairs: {0, 6, 6, 5} is a run of 6 characters at 0 followed by one of 5
    // at 6, which is "Hello " and "World".
    QVector<QVector<int>> ranges;  // start and length of each run's format, per paragraph
  };
  // White space at the edge of character data becomes one joining space and is counted in that
  // data's run: "A" and " B" give {0, 1, 1, 2}. Default tspans lose such spaces, so "a " and " b"
  // join to "ab". In a text area an empty paragraph holds a single space, which leaves it with a
  // run whose font can give the line its height.
  const Case cases[] = {
      {"spaces collapse", {{R::Chars, "  a  b  "}}, false, {"a b"}, {{0, 3}}},
      {"spaces stay when preserved", {{R::Chars, " a  b", QSvgText::Preserve}}, false, {" a  b"}, {{0, 5}}},
      {"tabs and newlines become spaces", {{R::Chars, "a\tb\nc"}}, false, {"a b c"}, {{0, 5}}},
      {"preserved tabs become spaces", {{R::Chars, "a\t\tb", QSvgText::Preserve}}, false, {"a  b"}, {{0, 4}}},
      {"trailing space before a tspan takes the data's format",
       {{R::Chars, "Hello "}, {R::Tspan, "World"}},
       false,
       {"Hello World"},
       {{0, 6, 6, 5}}},
      {"leading space after a tspan takes the data's format",
       {{R::Tspan, "A"}, {R::Chars, " B"}},
       false,
       {"A B"},
       {{0, 1, 1, 2}}},
      {"tspans neither add nor absorb joining spaces",
       {{R::Tspan, "a "}, {R::Tspan, " b"}},
       false,
       {"ab"},
       {{0, 1, 1, 1}}},
      {"preserved tspans keep theirs",
       {{R::Tspan, "a ", QSvgText::Preserve}, {R::Tspan, " b", QSvgText::Preserve}},
       false,
       {"a  b"},
       {{0, 2, 2, 2}}},
      {"white space alone joins with one space",
       {{R::Chars, "a"}, {R::Chars, "   "}, {R::Chars, "b"}},
       false,
       {"a b"},
       {{0, 1, 1, 1, 2, 1}}},
      {"line breaks count in text areas only",
       {{R::Chars, "a"}, {R::Break, ""}, {R::Chars, "b"}},
       false,
       {"ab"},
       {{0, 1, 1, 1}}},
      {"two line breaks make an empty line",
       {{R::Chars, "a "}, {R::Break, ""}, {R::Break, ""}, {R::Chars, "b"}},
       true,
       {"a", " ", "b"},
       {{0, 1}, {0, 1}, {0, 1}}},
  };
  for (const Case& c : cases) {
    QSvgG group(nullptr);
    group.appendStyleProperty(fontStyle(20), QString());
    QSvgText* text = textOf(&group, c.runs, c.area);
    group.addChild(text, QString());
    QImage image = blankImage(4, 4);
    QPainter painter(&image);
    QSvgPaintState state;
    // The font of 20 comes from the group, so the group's style has to be on the painter before
    // the paragraphs are built, and is taken off again afterwards.
    group.applyStyle(&painter, state);
    const QSvgText::Paragraphs paragraphs = text->buildParagraphs(&painter, state, 5);
    group.revertStyle(&painter, state);
    EXPECT_EQ(paragraphs.texts, c.paragraphs) << c.name;
    QVector<QVector<int>> ranges;
    for (const auto& formats : paragraphs.formats) {
      ranges.append(QVector<int>());
      for (const QTextLayout::FormatRange& range : formats) {
        ranges.last() << range.start << range.length;
        // Paragraphs are laid out at the scale passed above: 20 × 5 = 100.
        EXPECT_EQ(range.format.font().pixelSize(), 100) << c.name;
      }
    }
    EXPECT_EQ(ranges, c.ranges) << c.name;
  }
}

TEST(SvgText, TextAreaWrapsAtWordsAndBreaksLongerWords) {
  struct Case {
    const char* name;
    QString text;
    int lines;
  };
  const Case cases[] = {
      {"words", "one two three four five", 3},
      {"one long word", "WWWWWWWWWWWWWW", 3},
  };
  for (const Case& c : cases) {
    TextDocument text(QSize(300, 200));
    QSvgText* area = text.addText(QPointF(10, 10));
    // The height of 0 leaves the number of lines open, so the wrapping depends on the width alone.
    area->setTextArea(QSizeF(100, 0));
    area->addText(c.text);
    const QImage image = drawDocument(text.document, 300, 200);
    const QRect ink = inkBounds(image);
    EXPECT_GE(ink.left(), 10) << c.name;
    // The area reaches from 10 to 10 + 100. The long word has no space to wrap at, so staying
    // inside means it was broken between letters.
    EXPECT_LE(ink.right(), 110) << c.name;
    // Bands of rows with ink stand for lines, which works as long as at least one clear row
    // separates them.
    EXPECT_EQ(inkBands(image), c.lines) << c.name;
  }
}

TEST(SvgText, BoxTwoLinesHighShowsTwoLinesAndNoLaterParagraph) {
  TextDocument text(QSize(300, 300));
  QSvgText* area = text.addText(QPointF(10, 10));
  // DejaVu Sans lines of 20 points are 23.3 high and 25.6 apart: two fit into 50.
  area->setTextArea(QSizeF(80, 50));
  area->addText("AAAA AAAA AAAA AAAA");
  area->addLineBreak();
  area->addText("BBB");
  const QImage image = drawDocument(text.document, 300, 300);
  // The second line ends at 25.6 + 23.3 = 48.9, inside the 50; a third would end at 74.5. The
  // paragraph after the break must not appear either, though it is short, as the box is already
  // full.
  EXPECT_EQ(inkBands(image), 2);
  EXPECT_LE(inkBounds(image).bottom(), 60);
}

TEST(SvgText, PlainTextSitsOnItsBaselineAndTextAreasHangFromTheirTop) {
  TextDocument plain(QSize(200, 100));
  plain.addText(QPointF(10, 50))->addText("HHH");
  const QRect onBaseline = inkBounds(drawDocument(plain.document, 200, 100));
  // An H has no part below the baseline, so its last row of ink is 49, just above y = 50, or 50
  // when smoothing touches the next row.
  EXPECT_GE(onBaseline.bottom(), 49);
  EXPECT_LE(onBaseline.bottom(), 50);
  // The top is expected at 50 - 14.58 = 35.42, with some room for hinting and smoothing.
  EXPECT_NEAR(onBaseline.top(), 50 - 0.729 * 20, 1.5);  // DejaVu's cap height
  EXPECT_NEAR(onBaseline.left(), 10, 3);

  TextDocument area(QSize(200, 100));
  QSvgText* box = area.addText(QPointF(10, 50));
  // A size of 0 by 0 still makes this a text area, one without a limit in either direction. Its y
  // is then the top of the first line and not the baseline.
  box->setTextArea(QSizeF(0, 0));
  box->addText("HHH");
  const QRect hanging = inkBounds(drawDocument(area.document, 200, 100));
  // The letters start 0.199 × 20, about 4, below the top of the line, so near 54.
  EXPECT_NEAR(hanging.top(), 50 + (0.928 - 0.729) * 20, 1.5);  // ascent above the cap height
}

TEST(SvgText, MiddleAnchorCentresEachLine) {
  // One style serves nodes in two documents. The reference held here keeps it alive whichever of
  // them lets go first.
  QSvgRef<QSvgFontStyle> anchor(new QSvgFontStyle(nullptr, nullptr));
  anchor->setTextAnchor(Qt::AlignHCenter);
  TextDocument text(QSize(200, 100));
  QSvgText* line = text.addText(QPointF(100, 50));
  // The style sets an anchor but no size or family, so the text keeps the root's font of 20.
  line->appendStyleProperty(anchor.get(), QString());
  line->addText("HHHH");
  const QRect ink = inkBounds(drawDocument(text.document, 200, 100));
  // For plain text the anchor centres the line on the node's own x.
  EXPECT_NEAR(ink.center().x(), 100, 2);

  TextDocument areaText(QSize(200, 100));
  QSvgText* area = areaText.addText(QPointF(20, 10));
  area->appendStyleProperty(anchor.get(), QString());
  area->setTextArea(QSizeF(160, 0));
  area->addText("HH");
  // In an area the line is centred in the box instead: 20 + 160 / 2 = 100.
  EXPECT_NEAR(inkBounds(drawDocument(areaText.document, 200, 100)).center().x(), 100, 2);
}

TEST(SvgText, SvgFontDrawsItsGlyphsWithGlyphZeroForMissingCharacters) {
  QSvgRef<QSvgFont> font(new QSvgFont(60));
  font->setFamilyName("Boxes");
  font->setUnitsPerEm(100);
  QPainterPath tall;
  tall.addRect(0, 0, 50, 100);
  font->addGlyph('a', tall);
  QPainterPath small;
  small.addRect(0, 0, 20, 20);
  // This glyph has its own advance; the one for 'a' has none and uses the font's 60.
  font->addGlyph(QChar(0), small, 60);

  TextDocument text(QSize(300, 150));
  // The font has to be in the document before svgFont() below can find it by its family name.
  text.document.addSvgFont(font.get());
  QSvgText* node = text.addText(QPointF(10, 120));
  node->appendStyleProperty(fontStyle(100, "Boxes", text.document.svgFont("Boxes")), QString());
  node->addText("ab");
  const QImage image = drawDocument(text.document, 300, 150);
  // At size 100 with 100 units per em the scale is 1, and glyphs grow upwards from the baseline at
  // 120. The 'a' covers x 10 to 59 and y 20 to 119. The next glyph starts at 10 + 60 = 70 and
  // covers x 70 to 89 and y 100 to 119.
  EXPECT_EQ(inkBounds(image), QRect(QPoint(10, 20), QPoint(89, 119)));
  EXPECT_EQ(image.pixel(30, 50), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(80, 110), qRgb(0, 0, 0));  // 'b' drawn with glyph 0
  EXPECT_EQ(qAlpha(image.pixel(80, 50)), 0);
}

TEST(SvgText, SvgFontWithoutFontFaceOrGlyphZero) {
  QSvgFont font(500);
  EXPECT_EQ(font.unitsPerEm(), 1000);  // a font without font-face
  // Zero is not taken over: the glyph scale is the pixel size divided by this number.
  font.setUnitsPerEm(0);
  EXPECT_EQ(font.unitsPerEm(), 1000);
  QPainterPath square;
  square.addRect(0, 0, 500, 500);
  font.addGlyph('x', square);

  struct Case {
    qreal pixelSize;
    QString text;
    QRect ink;
  };
  // At size 100 the scale is 100 / 1000, so the square of 500 units is drawn 50 wide and 50 high.
  // The skipped '?' also takes no advance, or the x after it would not start at 10. Sizes of zero,
  // below zero and NaN draw nothing.
  const Case cases[] = {
      {100, "x", QRect(QPoint(10, 50), QPoint(59, 99))},
      {100, "?x", QRect(QPoint(10, 50), QPoint(59, 99))},  // no glyph and no glyph 0: skipped
      {0, "x", QRect()},
      {-10, "x", QRect()},
      {std::numeric_limits<qreal>::quiet_NaN(), "x", QRect()},
  };
  for (const Case& c : cases) {
    QImage image = blankImage(200, 200);
    QPainter painter(&image);
    // The glyphs are drawn with the painter's own pen and brush; an outline would make the ink
    // larger than the glyph.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    font.draw(&painter, QPointF(10, 100), c.text, c.pixelSize, Qt::AlignLeft);
    painter.end();
    EXPECT_EQ(inkBounds(image), c.ink) << c.pixelSize << " " << c.text.toStdString();
  }
}

TEST(SvgText, TextOfNoFontSizeIsNotDrawn) {
  // NaN is false in every ordered comparison, so a plain test for size <= 0 would let it through.
  for (qreal size : {0.0, -3.0, std::numeric_limits<qreal>::quiet_NaN()}) {
    TextDocument text(QSize(200, 100));
    QSvgText* node = text.addText(QPointF(10, 50));
    node->appendStyleProperty(fontStyle(size), QString());
    node->addText("HHH");
    // The second text keeps the root's size of 20. Its tspan has the bad size, so the tspan must
    // vanish without taking the "I" after it along.
    QSvgText* sized = text.addText(QPointF(10, 90));
    auto* tspan = new QSvgTspan(sized);
    tspan->appendStyleProperty(fontStyle(size), QString());
    tspan->addText("HHH");
    sized->addTspan(tspan);
    sized->addText("I");
    const QRect ink = inkBounds(drawDocument(text.document, 200, 100));
    EXPECT_GT(ink.top(), 60) << size;  // only the run of the second text that has a size
    // A single "I" is this narrow; three H's of 20 points would be far wider.
    EXPECT_LT(ink.width(), 10) << size;
  }
}

TEST(SvgText, HugeFontSizesAreClampedWhenLaidOut) {
  QSvgG group(nullptr);
  group.appendStyleProperty(fontStyle(20), QString());
  auto* text = new QSvgText(&group, QPointF());
  group.addChild(text, QString());
  // One size far too large, one infinite and one far too small, each in a tspan of its own so that
  // each would get its own run.
  for (qreal size : {1e300, std::numeric_limits<qreal>::infinity(), 1e-300}) {
    auto* tspan = new QSvgTspan(text);
    tspan->appendStyleProperty(fontStyle(size), QString());
    tspan->addText("x");
    text->addTspan(tspan);
  }
  QImage image = blankImage(4, 4);
  QPainter painter(&image);
  QSvgPaintState state;
  group.applyStyle(&painter, state);
  const QSvgText::Paragraphs paragraphs = text->buildParagraphs(&painter, state, 5);
  group.revertStyle(&painter, state);
  ASSERT_EQ(paragraphs.formats.size(), 1);
  ASSERT_EQ(paragraphs.formats.first().size(), 2);  // an infinite size counts as none
  // QFont takes its pixel size as an int that must be above zero, so the scaled size is brought
  // into 1 to 16384 first. The infinite run is left out, which puts the tiny one at index 1.
  EXPECT_EQ(paragraphs.formats.first().at(0).format.font().pixelSize(), 16384);
  EXPECT_EQ(paragraphs.formats.first().at(1).format.font().pixelSize(), 1);
}

TEST(SvgText, StrokedTextIsOutlinedAndUnstrokedTextOnlyFilled) {
  struct Case {
    const char* name;
    QBrush fill;
    QColor stroke;  // invalid: none
    bool red, black;
  };
  const Case cases[] = {
      {"filled", Qt::black, QColor(), false, true},
      {"outlined", Qt::NoBrush, Qt::red, true, false},
  };
  for (const Case& c : cases) {
    TextDocument text(QSize(200, 100));
    QSvgText* node = text.addText(QPointF(10, 60));
    node->appendStyleProperty(fillStyle(c.fill), QString());
    // Text is laid out five times larger and drawn scaled down, so a width of 40 comes out as 40 /
    // 5 = 8 pixels, enough to leave some fully red.
    if (c.stroke.isValid())
      node->appendStyleProperty(strokeStyle(c.stroke, 40), QString());  // at the layout's scale of 5
    node->addText("HHH");
    const QImage image = drawDocument(text.document, 200, 100);
    bool red = false, black = false;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        // Only exact, opaque colours count. Smoothed edge pixels are partly transparent and match
        // neither, so one full pixel inside a shape decides.
        red |= image.pixel(x, y) == qRgb(255, 0, 0);
        black |= image.pixel(x, y) == qRgb(0, 0, 0);
      }
    EXPECT_EQ(red, c.red) << c.name;
    EXPECT_EQ(black, c.black) << c.name;
  }
}
