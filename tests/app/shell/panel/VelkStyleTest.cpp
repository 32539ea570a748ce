// The skin's widget style on real widgets in a window of the test display: scroll bar geometry
// and painting, the progress bar's fill, menu check marks, header dots and sort arrows, tooltips
// in the scheme's colours and font, and the icons rendered from the skin's SVG files (small files
// of known colours, drawn by the program's own renderer).

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <climits>
#include <memory>

#include "LocalStateMap.h"
#include "app/panel/VelkScriptRoot.h"
#include "app/shell/panel/VelkStyle.h"
#include "common/state/translators/StringListTranslator.h"
#include "fakes/FakePanelServices.h"
#include "fakes/WarningCapture.h"

namespace {

// Judges VelkStyle by its results: metrics and rectangles are asked for directly, while painting
// is checked by grabbing widgets and comparing pixels with known colours. The fixture writes small
// skin folders, names the current one through the fake services and signals a change of skin
// through /GUI/SelectSkin in a local state map. Tests prepare the skin and scheme first, then call
// makeStyle, show a widget with showStyled and take a snapshot. Icons are rendered from the event
// loop, so a test has to wait before it looks at them.
const QColor kCheckColor("#204060");
// Each channel of kCheckColor taken from 255: 0x20 gives 0xDF, 0x40 gives 0xBF and 0x60 gives
// 0x9F.
const QColor kInvertedCheckColor("#DFBF9F");
const QColor kTriangleTop("#FF0000");
const QColor kTriangleBottom("#0000FF");

// A palette whose roles the style reads are all told apart.
QPalette testPalette() {
  QPalette palette;
  palette.setColor(QPalette::Window, QColor("#808080"));
  palette.setColor(QPalette::WindowText, QColor("#FF00FF"));
  palette.setColor(QPalette::Base, QColor("#FFFFFF"));
  palette.setColor(QPalette::Button, QColor("#406080"));
  palette.setColor(QPalette::Highlight, QColor("#00FF00"));
  palette.setColor(QPalette::HighlightedText, QColor("#000000"));
  palette.setColor(QPalette::Text, QColor("#000000"));
  palette.setColor(QPalette::ButtonText, QColor("#000000"));
  return palette;
}

// grab paints the widget anew instead of reading the screen, so windows lying over it do not
// matter. The fixed format makes pixels comparable whatever the display uses.
QImage snapshot(QWidget& widget) {
  return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

class VelkStyleTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    // The folder has to be known before makeStyle, which waits for icons without any change of
    // skin.
    services.skin = makeSkin("First", kCheckColor, true);
    states.property("/GUI/SelectSkin")
        ->setStateRaw(StringListTranslator::createInitialState(0, 0, {"First", "Second", "Third"}));
  }
  void TearDown() override {
    // Tooltip windows outlive a test; the next one must not find them styled by a deleted style.
    QToolTip::hideText();
    // topLevelWidgets returns a list of its own, so deleting a widget inside the loop does not
    // disturb the iteration.
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (qstrcmp(widget->metaObject()->className(), "QTipLabel") == 0)
        delete widget;
  }

  /// A skin folder whose check mark is one solid colour and whose triangle, when it has one, is
  /// red above and blue below.
  QString makeSkin(const QString& name, const QColor& check, bool withTriangle) {
    const QString skin = folder.filePath(name);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this method has to return
    // one.
    EXPECT_TRUE(QDir().mkpath(skin + "/Svg"));
    write(skin + "/Svg/Checkmark.svg",
          QString("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\" viewBox=\"0 0 10 10\">"
                  "<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" fill=\"%1\"/></svg>")
              .arg(check.name()));
    // Leaving the triangle out gives a skin whose second icon fails to load, as the test with two
    // skin changes needs.
    if (withTriangle)
      write(skin + "/Svg/Triangle.svg",
            QString("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"12\" height=\"12\" viewBox=\"0 0 12 12\">"
                    "<rect x=\"0\" y=\"0\" width=\"12\" height=\"6\" fill=\"%1\"/>"
                    "<rect x=\"0\" y=\"6\" width=\"12\" height=\"6\" fill=\"%2\"/></svg>")
                .arg(kTriangleTop.name(), kTriangleBottom.name()));
    return skin;
  }
  // Opening for writing empties a file already there, so a test can replace an icon of an existing
  // skin. The file is closed when the function returns.
  static void write(const QString& path, const QString& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
  }
  // Call this after the skin and scheme are set up. The script root comes first because the style
  // is built on it.
  void makeStyle() {
    root = std::make_unique<VelkScriptRoot>(states.map(), &services, nullptr);
    style = std::make_unique<VelkStyle>(root.get());
    // Only the check mark is awaited, as each skin made here has one while the triangle may be
    // missing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !style->checkMark().isNull(); }, 10000))
        << "a skin already chosen gives icons without a change";
  }
  /// Puts the widget on the display with the style and the test palette, and waits until it shows.
  void showStyled(QWidget& widget) {
    // A widget does not own the style it is given. The fixture keeps it, and the tests' widgets
    // are locals that go away before it.
    widget.setStyle(style.get());
    widget.setPalette(testPalette());
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget, 10000));
  }
  ilx::RefPtr<StringListTranslator> skins() {
    return states.property("/GUI/SelectSkin")->translatorAs<StringListTranslator>();
  }

  QTemporaryDir folder;
  LocalStateMap states;
  FakePanelServices services;
  // Declared after the map and services it uses and before the style that uses it, so destruction
  // runs from the style backwards.
  std::unique_ptr<VelkScriptRoot> root;
  std::unique_ptr<VelkStyle> style;
};

// ---- metrics and scroll bar geometry ---------------------------------------------------------------------------

TEST_F(VelkStyleTest, MetricsAndTheMinimumThumbFollowTheScreen) {
  makeStyle();
  // The minimum is a quarter of an inch: 96 / 4 = 24, 120 / 4 = 30, 144 / 4 = 36 and 72 / 4 = 18.
  for (const auto& [dpi, length] : {std::pair{96, 24}, {120, 30}, {144, 36}, {72, 18}})
    EXPECT_EQ(VelkStyle::minimumThumbLength(dpi), length) << dpi;
  // With no widget given, the metric is the one for the screen's own resolution.
  EXPECT_EQ(style->pixelMetric(QStyle::PM_ScrollBarSliderMin),
            VelkStyle::minimumThumbLength(VelkStyle::screenDotsPerInch()));
  EXPECT_EQ(style->pixelMetric(QStyle::PM_ScrollBarExtent), 17);
  EXPECT_EQ(style->pixelMetric(QStyle::PM_SplitterWidth), 7);
  EXPECT_EQ(style->pixelMetric(QStyle::PM_MenuPanelWidth), 1);
  EXPECT_EQ(style->styleHint(QStyle::SH_EtchDisabledText), 0);
  EXPECT_EQ(style->baseStyle()->objectName().toLower(), "windows");
}

TEST_F(VelkStyleTest, ScrollBarGeometry) {
  makeStyle();
  // The display's dots per inch decide the minimum (24 at 96 dpi); these stand for it in the table.
  const int minimum = style->pixelMetric(QStyle::PM_ScrollBarSliderMin);
  // Negative marks for values that depend on the screen; the loop replaces them with real lengths,
  // which are never negative.
  constexpr int kMinimum = -1, kEndLessMinimum = -2;
  struct Case {
    const char* name;
    Qt::Orientation orientation;
    Qt::LayoutDirection direction;
    int length;
    int min, max, page, position;
    int thumbStart, thumbLength;
  };
  // The thumb takes page / (range + page) of the bar. In the proportional case that is 200 * 100 /
  // 200 = 100, and position 50 of 100 puts it halfway along the 100 pixels left, at 50. Two cases
  // leave the formula: with both range and page at 0x40000000 it would give half the bar, but the
  // minimum is expected, and a range of -10 with a page of 10 sums to zero, which must give the
  // whole length and no division.
  const Case cases[] = {
      {"range 0: the whole length", Qt::Horizontal, Qt::LeftToRight, 200, 5, 5, 10, 5, 0, 200},
      {"proportional", Qt::Horizontal, Qt::LeftToRight, 200, 0, 100, 100, 50, 50, 100},
      {"vertical swaps the axes", Qt::Vertical, Qt::LeftToRight, 200, 0, 100, 100, 100, 100, 100},
      {"short thumbs are raised to the minimum", Qt::Horizontal, Qt::LeftToRight, 200, 0, 10000, 1, 0, 0, kMinimum},
      {"huge range: the minimum", Qt::Horizontal, Qt::LeftToRight, 200, 0, 0x40000000, 0x40000000, 0, 0, kMinimum},
      {"huge range near INT_MAX", Qt::Vertical, Qt::LeftToRight, 300, 0, INT_MAX, INT_MAX, INT_MAX, kEndLessMinimum,
       kMinimum},
      {"cut to a short bar", Qt::Horizontal, Qt::LeftToRight, 10, 0, 10000, 1, 0, 0, 10},
      {"right to left mirrors", Qt::Horizontal, Qt::RightToLeft, 200, 0, 100, 100, 0, 100, 100},
      {"a page step that cancels the range", Qt::Horizontal, Qt::LeftToRight, 200, 10, 0, 10, 0, 0, 200},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    QStyleOptionSlider bar;
    bar.orientation = each.orientation;
    bar.direction = each.direction;
    bar.rect = each.orientation == Qt::Horizontal ? QRect(0, 0, each.length, 17) : QRect(0, 0, 17, each.length);
    bar.minimum = each.min;
    bar.maximum = each.max;
    bar.pageStep = each.page;
    bar.sliderPosition = each.position;
    // Turns a stretch along the bar into a rectangle for either orientation, so one table serves
    // both.
    auto along = [&](int from, int size) {
      return each.orientation == Qt::Horizontal ? QRect(from, 0, size, 17) : QRect(0, from, 17, size);
    };
    auto rect = [&](QStyle::SubControl sub) { return style->subControlRect(QStyle::CC_ScrollBar, &bar, sub); };
    const int thumb = each.thumbLength == kMinimum ? minimum : each.thumbLength;
    // For a thumb at the far end: with a minimum of 24 on a bar of 300 the start is 276.
    const int start = each.thumbStart == kEndLessMinimum ? each.length - minimum : each.thumbStart;
    const int end = start + thumb;
    EXPECT_EQ(rect(QStyle::SC_ScrollBarSlider), along(start, thumb));
    EXPECT_EQ(rect(QStyle::SC_ScrollBarGroove), along(0, each.length));
    // The page areas are laid out here as before and after the thumb, which holds only from left
    // to right. The proportional case has 0 to 49 before it and 150 to 199 after it.
    if (each.direction == Qt::LeftToRight) {
      EXPECT_EQ(rect(QStyle::SC_ScrollBarSubPage), along(0, start));
      EXPECT_EQ(rect(QStyle::SC_ScrollBarAddPage), along(end, each.length - end));
    }
    for (QStyle::SubControl none : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine}) {
      EXPECT_EQ(rect(none), QRect(0, 0, 0, 0));
      // Qt counts the right edge as left + width - 1, so an empty rectangle at 0 ends at -1.
      EXPECT_EQ(rect(none).right(), -1);
    }
  }
  // Without a slider option the step buttons are still empty.
  QStyleOptionComplex plain;
  EXPECT_TRUE(style->subControlRect(QStyle::CC_ScrollBar, &plain, QStyle::SC_ScrollBarAddLine).isEmpty());
}

// ---- painting --------------------------------------------------------------------------------------------------

TEST_F(VelkStyleTest, AScrollBarHasARoundedThumbThatBrightensUnderThePointer) {
  makeStyle();
  QScrollBar bar(Qt::Horizontal);
  // Half the bar is thumb: 200 * 100 / (100 + 100) = 100 pixels, and the value 50 moves it by half
  // of the other 100.
  bar.setRange(0, 100);
  bar.setPageStep(100);
  bar.setValue(50);
  bar.resize(200, 17);
  showStyled(bar);
  EXPECT_TRUE(bar.testAttribute(Qt::WA_Hover)) << "polished for hovering";
  // Asking for a step button without any option must also give an empty rectangle.
  EXPECT_EQ(style->subControlRect(QStyle::CC_ScrollBar, nullptr, QStyle::SC_ScrollBarAddLine), QRect());

  const QPalette palette = testPalette();
  QImage image = snapshot(bar);
  // Column 60 lies inside the thumb, clear of its rounded end and of the grip in the centre.
  EXPECT_EQ(image.pixelColor(60, 8), palette.color(QPalette::Button)) << "the thumb spans 50 to 149";
  EXPECT_EQ(image.pixelColor(20, 8), palette.color(QPalette::Base)) << "the groove";
  EXPECT_EQ(image.pixelColor(99, 8), palette.color(QPalette::Base)) << "the grip dot in the thumb's centre";
  EXPECT_EQ(image.pixelColor(60, 2), palette.color(QPalette::Base)) << "4 pixels off each side";

  QTest::mouseMove(&bar, QPoint(70, 8));
  // The hover reaches the bar through the event loop, so fresh snapshots are taken until the thumb
  // is drawn lighter.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return snapshot(bar).pixelColor(60, 8) == palette.color(QPalette::Button).lighter(150); }, 10000));
}

TEST_F(VelkStyleTest, SplitterHandlesHoverToo) {
  makeStyle();
  QSplitter splitter;
  splitter.addWidget(new QWidget);
  splitter.addWidget(new QWidget);
  // Setting a style on a splitter does not pass it on to its children, so the handle gets it
  // directly. Handle 1 is the one between the two widgets; Qt keeps handle 0 hidden.
  splitter.handle(1)->setStyle(style.get());
  splitter.setStyle(style.get());
  EXPECT_TRUE(splitter.handle(1)->testAttribute(Qt::WA_Hover));
}

// Busy bars have no range and used to divide by it; wide ranges overflowed 32 bits.
TEST_F(VelkStyleTest, TheProgressFillCountsFromTheMinimum) {
  makeStyle();
  // Opens up a protected method, so the test can ask for the contents rectangle with the option
  // the bar itself would fill in.
  struct Bar : QProgressBar {
    using QProgressBar::initStyleOption;
  };
  struct Case {
    int min, max, value;
    qint64 numerator, denominator;  // of the contents' width
  };
  // The fill is (value - min) / (max - min) of the width: 60 in 10 to 110 gives 50 / 100. In the
  // last case the distance from INT_MIN to 0 is 2147483648 and the range 4294967295, both too
  // large for int; a width of 200 gives 100.
  const Case cases[] = {
      {0, 0, 0, 0, 1},  // busy
      {10, 110, 60, 50, 100},
      {10, 110, 10, 0, 1},
      {10, 110, 110, 1, 1},
      {0, INT_MAX, INT_MAX / 2, INT_MAX / 2, INT_MAX},
      {INT_MIN, INT_MAX, 0, qint64(INT_MAX) + 1, 0xffffffffLL},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(::testing::Message() << each.min << ".." << each.max << " at " << each.value);
    Bar bar;
    // Text over the bar would hide some of the fill's pixels from the count.
    bar.setTextVisible(false);
    bar.setRange(each.min, each.max);
    bar.setValue(each.value);
    bar.resize(200, 20);
    showStyled(bar);
    QStyleOptionProgressBar option;
    bar.initStyleOption(&option);
    const QRect contents = style->subElementRect(QStyle::SE_ProgressBarContents, &option, &bar);
    const QImage image = snapshot(bar);
    int filled = 0;
    // Counts along the middle row only; each comparison adds 0 or 1.
    for (int x = 0; x < image.width(); ++x)
      filled += image.pixelColor(x, contents.center().y()) == testPalette().color(QPalette::Highlight);
    // The product is 64 bits wide and the division rounds down, so the fill must be rounded down
    // too.
    EXPECT_EQ(filled, contents.width() * each.numerator / each.denominator);
  }
}

TEST_F(VelkStyleTest, MenusShowTheSkinsCheckMarkAndItsInverseOnPlainRows) {
  makeStyle();
  QMenu menu;
  QAction* selected = menu.addAction("Checked and selected");
  QAction* plain = menu.addAction("Checked");
  QAction* unchecked = menu.addAction("Not checked");
  for (QAction* action : {selected, plain, unchecked}) {
    action->setCheckable(true);
    action->setChecked(action != unchecked);
  }
  menu.setStyle(style.get());
  menu.setPalette(testPalette());
  menu.popup(QPoint(40, 40));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu, 10000));
  // Makes this row the highlighted one, which shows the mark in its own colour; the other checked
  // row shows the inverse.
  menu.setActiveAction(selected);

  const QImage image = snapshot(menu);
  auto markCentre = [&](QAction* action) {
    const QRect row = menu.actionGeometry(action);
    // The mark is 10 pixels square, starts 4 pixels from the row's left edge and is centred in its
    // height; the two 5s lead to its middle. In a row 20 high that is 10 pixels below the top.
    return image.pixelColor(row.left() + 4 + 5, row.top() + (row.height() - 10) / 2 + 5);
  };
  EXPECT_EQ(markCentre(selected), kCheckColor);
  EXPECT_EQ(markCentre(plain), kInvertedCheckColor);
  EXPECT_NE(markCentre(unchecked), kCheckColor);
  EXPECT_NE(markCentre(unchecked), kInvertedCheckColor);
  EXPECT_EQ(image.pixelColor(0, image.height() / 2), testPalette().color(QPalette::Window)) << "the frame";
}

TEST_F(VelkStyleTest, HeaderDotsMarkTheInnerEdgesAndOuterOnesOnRequest) {
  makeStyle();
  struct Case {
    int sections;
    bool leftFlag, rightFlag;
    std::vector<std::pair<bool, bool>> dots;  // per section: left, right
  };
  // An inner edge has its dot whatever the flags say, an outer edge only when its flag is set. A
  // single section has two outer edges, so the flags alone decide there.
  const Case cases[] = {
      {1, false, false, {{false, false}}},
      {1, true, false, {{true, false}}},
      {1, false, true, {{false, true}}},
      {1, true, true, {{true, true}}},
      {3, false, false, {{false, true}, {true, true}, {true, false}}},
      {3, true, true, {{true, true}, {true, true}, {true, true}}},
  };
  const QColor dot = testPalette().color(QPalette::WindowText);
  for (const Case& each : cases) {
    SCOPED_TRACE(::testing::Message() << each.sections << " sections, flags " << each.leftFlag << each.rightFlag);
    QStandardItemModel model(0, each.sections);
    // One empty label for each section; without labels the model would show column numbers.
    model.setHorizontalHeaderLabels(QVector<QString>(each.sections).toList());
    QHeaderView header(Qt::Horizontal);
    header.setModel(&model);
    header.setDefaultSectionSize(80);
    header.setProperty("_velk_DrawLeftHeaderDelimiter", each.leftFlag);
    header.setProperty("_velk_DrawRightHeaderDelimiter", each.rightFlag);
    // The header is 40 pixels wider than its sections, so the last section's right edge is not the
    // widget's edge.
    header.resize(80 * each.sections + 40, 30);
    showStyled(header);
    const QImage image = snapshot(header);
    const int y = (0 + header.height() - 1) / 2;
    for (int section = 0; section < each.sections; ++section) {
      const int left = header.sectionViewportPosition(section);
      const int right = left + header.sectionSize(section) - 1;
      // A dot is looked for one pixel inside the section's edge: the second section spans 80 to
      // 159 and is tested at 81 and 158.
      EXPECT_EQ(image.pixelColor(left + 1, y) == dot, each.dots[section].first) << "left of " << section;
      EXPECT_EQ(image.pixelColor(right - 1, y) == dot, each.dots[section].second) << "right of " << section;
    }
  }
}

TEST_F(VelkStyleTest, TheSortArrowTurnsOverWithTheOrder) {
  makeStyle();
  QStandardItemModel model(0, 1);
  model.setHorizontalHeaderLabels({QString()});
  QHeaderView header(Qt::Horizontal);
  header.setModel(&model);
  header.setDefaultSectionSize(120);
  header.setSortIndicatorShown(true);
  header.resize(160, 30);
  showStyled(header);
  // The mean height of the triangle's red half less that of its blue half.
  auto redAboveBlue = [&](Qt::SortOrder order) {
    header.setSortIndicator(0, order);
    const QImage image = snapshot(header);
    double red = 0, blue = 0;
    int reds = 0, blues = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        // Only exact colours count, so pixels blended at the edges are left out of both means.
        if (pixel == kTriangleTop)
          red += y, ++reds;
        else if (pixel == kTriangleBottom)
          blue += y, ++blues;
      }
    EXPECT_GT(reds, 0);
    EXPECT_GT(blues, 0);
    // Rows are numbered downwards, so the smaller mean is the higher half. The counts are tested
    // first to avoid dividing by zero.
    return reds && blues && red / reds < blue / blues;
  };
  // Asks only that the arrow turns over, not which order points up.
  EXPECT_NE(redAboveBlue(Qt::AscendingOrder), redAboveBlue(Qt::DescendingOrder));
}

TEST_F(VelkStyleTest, ATooltipTakesTheSchemesColoursAndFont) {
  states.text("/Scheme/ToolTip/Background", "#102030");
  states.text("/Scheme/ToolTip/Font", "#F0E0D0");
  // In Qt's font text 16 is the point size and 75 the weight, read back below as 16 and bold.
  states.text("/Scheme/Fonts/ToolTip_win", "DejaVu Sans Condensed,16,-1,5,75,0,0,0,0,0");
  makeStyle();
  QWidget anchor;
  anchor.resize(100, 100);
  anchor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&anchor, 10000));
  QToolTip::showText(anchor.mapToGlobal(QPoint(10, 10)), "WWWW MMMM", &anchor);
  QWidget* tip = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
          if (qstrcmp(widget->metaObject()->className(), "QTipLabel") == 0 && widget->isVisible())
            tip = widget;
        return tip != nullptr;
      },
      10000));
  tip->setStyle(style.get());  // as the panel does when a tooltip shows
  EXPECT_EQ(tip->palette().color(QPalette::ToolTipText), QColor("#F0E0D0"));
  EXPECT_EQ(tip->palette().color(QPalette::Text), QColor("#F0E0D0"));
  EXPECT_EQ(tip->font().pointSize(), 16);
  EXPECT_TRUE(tip->font().bold());

  // A scheme change shows on the next tooltip.
  states.text("/Scheme/ToolTip/Font", "#00FFFF");
  // Setting the same style again polishes the tip once more, and the new colour is taken up then.
  tip->setStyle(style.get());
  EXPECT_EQ(tip->palette().color(QPalette::ToolTipText), QColor("#00FFFF"));
  // The tip is fitted to its present font before it is painted.
  tip->resize(tip->sizeHint());
  const QImage image = snapshot(*tip);
  EXPECT_EQ(image.pixelColor(image.width() / 2, 1), QColor("#102030")) << "the rounded background";
  int textPixels = 0;
  // Counts exact matches only; the softened edges of the letters do not add to the number.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      textPixels += image.pixelColor(x, y) == QColor("#00FFFF");
  EXPECT_GT(textPixels, 20);
}

// ---- icons -----------------------------------------------------------------------------------------------------

TEST_F(VelkStyleTest, TheInvertedCheckMarkKeepsAlpha) {
  // Replaces the fixture's check mark before the style is made: the left half is opaque, the right
  // half half transparent.
  write(services.skin + "/Svg/Checkmark.svg",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\" viewBox=\"0 0 10 10\">"
        "<rect x=\"0\" y=\"0\" width=\"5\" height=\"10\" fill=\"#204060\"/>"
        "<rect x=\"5\" y=\"0\" width=\"5\" height=\"10\" fill=\"#C08040\" fill-opacity=\"0.5\"/></svg>");
  makeStyle();
  // This format keeps colours apart from alpha, so the channels can be inverted and compared
  // directly.
  const QImage mark = style->checkMark().toImage().convertToFormat(QImage::Format_ARGB32);
  const QImage& inverted = style->invertedCheckMark();
  ASSERT_EQ(inverted.size(), QSize(10, 10));
  EXPECT_EQ(inverted.format(), QImage::Format_ARGB32);
  EXPECT_EQ(inverted.pixelColor(2, 5), kInvertedCheckColor);
  EXPECT_EQ(qAlpha(inverted.pixel(7, 5)), qAlpha(mark.pixel(7, 5)));
  // Half of 255 is about 128; the bounds leave room for the renderer's rounding.
  EXPECT_GT(qAlpha(mark.pixel(7, 5)), 100);
  EXPECT_LT(qAlpha(mark.pixel(7, 5)), 155);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      // In each pixel the three colours are inverted and alpha stays as it was; the first mismatch
      // ends the test.
      const QRgb in = mark.pixel(x, y), out = inverted.pixel(x, y);
      ASSERT_EQ(out, qRgba(255 - qRed(in), 255 - qGreen(in), 255 - qBlue(in), qAlpha(in))) << x << "," << y;
    }
}

TEST_F(VelkStyleTest, TwoSkinChangesInOnePassRenderTheIconsOnceFromTheNewSkin) {
  makeStyle();
  EXPECT_EQ(style->triangle().size(), QSize(12, 12));
  EXPECT_EQ(style->checkMark().size(), QSize(10, 10));
  const QString second = makeSkin("Second", QColor("#A0A0A0"), true);
  const QString third = makeSkin("Third", QColor("#00C000"), false);

  WarningCapture warnings;
  // The folder is switched before the index, so it is already in place when the change is
  // announced. No events run between the two changes.
  services.skin = second;
  skins()->setIndex(1);
  services.skin = third;
  skins()->setIndex(2);
  EXPECT_EQ(style->checkMark().toImage().pixelColor(5, 5), kCheckColor) << "nothing is rendered before the loop";
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return style->checkMark().toImage().pixelColor(5, 5) == QColor("#00C000"); }, 10000));
  // Gives a second rendering, if one were still queued, the chance to run and be counted.
  QCoreApplication::processEvents();
  // The third skin has no triangle, so each rendering from it would add one such warning; a single
  // one means a single rendering.
  const QStringList failures = warnings.warnings().filter("Failed to load SVG from:");
  ASSERT_EQ(failures.size(), 1) << "one rendering, and only its triangle is missing";
  EXPECT_EQ(failures.at(0),
            "GUI: class QPixmap __thiscall VelkStyle::renderSvg(const class QString &,const class QSize &) "
            "Failed to load SVG from: \"" +
                third + "/Svg/Triangle.svg\"");
  EXPECT_TRUE(style->triangle().isNull()) << "headers show no sort arrow";
}

TEST(VelkStyleWithoutMapTest, WorksWithoutSkinOrScheme) {
  FakePanelServices services;
  // Without a state map there is neither a chosen skin nor a scheme, yet the style has to be
  // usable.
  VelkScriptRoot root(nullptr, &services, nullptr);
  WarningCapture warnings;
  VelkStyle style(&root);
  EXPECT_FALSE(warnings.warnings().filter("no state map").isEmpty());
  EXPECT_TRUE(style.checkMark().isNull());
  QImage image(40, 20, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  QStyleOption option;
  option.rect = image.rect();
  // With no scheme to ask, the tip's background has to come from this palette role.
  option.palette.setColor(QPalette::ToolTipBase, QColor("#123456"));
  style.drawPrimitive(QStyle::PE_PanelTipLabel, &option, &painter);
  // The painting is ended before the image is read.
  painter.end();
  EXPECT_EQ(image.pixelColor(20, 10), QColor("#123456"));
}

}  // namespace
