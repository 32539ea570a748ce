// ScalableSVGMeter in a real window: which device pixels light for a value, in either direction,
// the grid, the device pixels of a scaled view, and that value changes neither render the
// pictures again nor repaint for less than a device pixel.

#include <QPainter>
#include <QSignalSpy>
#include <cmath>
#include <utility>

#include "QmlViewFixture.h"
#include "app/qml/DeclarativeSvgItem.h"
#include "app/qml/ScalableSVGMeter.h"
#include "support/Watchdog.h"

namespace SvgMeterTestLocal {

// Three colours that differ completely, so a pixel tells what drew it: blue for the unlit picture,
// red for the lit one, black where the window's own rectangle shows through.
const QColor kUnlit(Qt::blue);
const QColor kLit(Qt::red);
const QColor kGround(Qt::black);

QByteArray solidSvg(const QColor& colour) {
  return QString(
             "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
             "<rect width='10' height='10' fill='%1'/></svg>")
      .arg(colour.name())
      .toUtf8();
}

/// A view with one meter of the given QML properties over the blue and red pictures, without a grid
/// unless the properties give one; the root is scaled by rootScale.
QByteArray meterView(const QByteArray& meterProperties, double rootScale = 1) {
  // The meter stays at the frame's top left corner under rootScale, so pixel (0, 0) is its own.
  // The pictures' items are invisible and show only through the meter. gridsize: 0 is left out
  // when the properties name gridsize, because QML refuses a property set twice in one object.
  return "import QtQuick 2.0\nimport Velk 1.0\n"
         "Rectangle { color: 'black'; width: 220; height: 220; transformOrigin: Item.TopLeft; scale: " +
         QByteArray::number(rootScale) +
         "\n"
         "  SvgDocument { id: unlit; source: 'Svg/unlit.svg' }\n"
         "  SvgDocument { id: lit; source: 'Svg/lit.svg' }\n"
         "  SvgItem { id: unlitItem; objectName: 'unlitItem'; document: unlit; visible: false }\n"
         "  SvgItem { id: litItem; objectName: 'litItem'; document: lit; visible: false }\n"
         "  ScalableSVGMeter { objectName: 'meter'; backGroundSVG: unlitItem; meterSVG: litItem; " +
         (meterProperties.contains("gridsize") ? "" : "gridsize: 0; ") + meterProperties + " } }\n";
}

class SvgMeterTest : public QmlViewFixture {
protected:
  void SetUp() override {
    // meterView names these two files, so they have to exist before a test shows its view.
    ASSERT_TRUE(writeSkinFile("Svg/unlit.svg", solidSvg(kUnlit)));
    ASSERT_TRUE(writeSkinFile("Svg/lit.svg", solidSvg(kLit)));
  }

  // Null when the view does not show, so callers assert on the result. Tests that loop call this
  // once for each case and use only the pointer of the latest call.
  ScalableSVGMeter* showMeter(const QByteArray& properties, double rootScale = 1) {
    if (!show(meterView(properties, rootScale)))
      return nullptr;
    return item<ScalableSVGMeter>("meter");
  }

  /// The colours along the meter's first device row (or column), one letter a pixel: l lit,
  /// u unlit, g ground, ? anything else.
  static std::string strip(const QImage& frame, int length, bool alongX) {
    std::string letters;
    for (int i = 0; i < length; ++i) {
      const QColor colour(alongX ? frame.pixel(i, 0) : frame.pixel(0, i));
      // The colours must match exactly: a pixel blended from two pictures becomes '?' and fails
      // the comparison, which is how a blurred edge is noticed.
      letters += colour == kLit ? 'l' : colour == kUnlit ? 'u' : colour == kGround ? 'g' : '?';
    }
    return letters;
  }
};

TEST_F(SvgMeterTest, TheValueLightsTheBarFromItsStartOrItsEnd) {
  struct Case {
    const char* meter;
    bool alongX;
    // -1 in both stands for a bar with nothing lit.
    int litFrom, litTo;  // device pixels, inclusive
    bool horizontal;
  };
  // A value of 0.25 on 100 pixels lights 25 of them. A horizontal bar starts at the left, pixels 0
  // to 24; a vertical one starts at the bottom, pixels 75 to 99. inverted swaps the ends.
  const Case cases[] = {
      {"width: 100; height: 10; value: 0.25", true, 0, 24, true},
      {"width: 100; height: 10; value: 0.25; inverted: true", true, 75, 99, true},
      {"width: 10; height: 100; value: 0.25", false, 75, 99, false},
      {"width: 10; height: 100; value: 0.25; inverted: true", false, 0, 24, false},
      {"width: 40; height: 40; value: 0.25", true, 0, 9, true},  // a square meter is horizontal
      {"width: 100; height: 10; value: 0", true, -1, -1, true},
      {"width: 100; height: 10; value: 1", true, 0, 99, true},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.meter);
    ScalableSVGMeter* meter = showMeter(each.meter);
    ASSERT_NE(meter, nullptr);
    const int length = int(each.alongX ? meter->width() : meter->height());
    std::string expected;
    for (int i = 0; i < length; ++i)
      expected += i >= each.litFrom && i <= each.litTo && each.litFrom >= 0 ? 'l' : 'u';
    EXPECT_EQ(strip(view->grabFramebuffer(), length, each.alongX), expected);
    EXPECT_EQ(meter->horizontal(), each.horizontal);
  }
}

TEST_F(SvgMeterTest, TheLastRowAcrossTheBarStaysEmpty) {
  ScalableSVGMeter* meter = showMeter("width: 100; height: 10; value: 0.5");
  ASSERT_NE(meter, nullptr);
  // x 10 lies in the lit half and x 90 in the unlit half. Of the ten rows, row 8 still shows the
  // picture and row 9 the black ground.
  const QImage frame = view->grabFramebuffer();
  EXPECT_EQ(QColor(frame.pixel(10, 8)), kLit);
  EXPECT_EQ(QColor(frame.pixel(10, 9)), kGround);
  EXPECT_EQ(QColor(frame.pixel(90, 8)), kUnlit);
}

TEST_F(SvgMeterTest, GridLinesStandAStepOfDistanceAndWidthApart) {
  ScalableSVGMeter* meter = showMeter("width: 10; height: 5; value: 0; griddist: 2; gridsize: 1; gridcolor: 'white'");
  ASSERT_NE(meter, nullptr);
  QString lines;
  const QImage frame = view->grabFramebuffer();
  for (int x = 0; x < 10; ++x)
    lines += QColor(frame.pixel(x, 0)) == QColor(Qt::white) ? '|' : QColor(frame.pixel(x, 0)) == kUnlit ? '.' : '?';
  // The step is griddist plus gridsize, 2 + 1 = 3, so lines one pixel wide stand at 0, 3, 6 and 9.
  // The value of 0 keeps everything between them blue.
  EXPECT_EQ(lines, "|..|..|..|");
}

TEST_F(SvgMeterTest, GridSettersStoreAndSignalOnlyChanges) {
  ScalableSVGMeter* meter = showMeter("width: 100; height: 10");
  ASSERT_NE(meter, nullptr);
  QSignalSpy size(meter, &ScalableSVGMeter::gridSizeChanged);
  QSignalSpy distance(meter, &ScalableSVGMeter::gridDistChanged);
  QSignalSpy colour(meter, &ScalableSVGMeter::gridColorChanged);
  QSignalSpy meterColour(meter, &ScalableSVGMeter::meterColorChanged);
  meter->setGridsize(2.7);
  EXPECT_EQ(meter->gridsize(), 2.0);
  // 2.7 was stored as 2, so this is no change and the count stays at 1.
  meter->setGridsize(2.0);
  EXPECT_EQ(size.count(), 1);
  meter->setGriddist(3);
  meter->setGriddist(3);
  EXPECT_EQ(distance.count(), 1);
  meter->setGridcolor(Qt::black);  // the default
  meter->setGridcolor(Qt::white);
  EXPECT_EQ(colour.count(), 1);
  meter->setMinColor(Qt::green);  // the default
  meter->setMinColor(Qt::cyan);
  EXPECT_EQ(meterColour.count(), 1);
}

TEST_F(SvgMeterTest, ValuesAndGridSizesBeyondTheRangeDrawAWholeBar) {
  // NaN passes a clamp: it must light nothing rather than leave the bar undrawn.
  const std::pair<const char*, std::string> values[] = {
      {"NaN", std::string(100, 'u')},
      {"-Infinity", std::string(100, 'u')},
      {"Infinity", std::string(100, 'l')},
      {"1e30", std::string(100, 'l')},
  };
  for (const auto& [value, expected] : values) {
    SCOPED_TRACE(value);
    // The text lands in the QML as an expression, where NaN and Infinity are JavaScript's own
    // globals.
    ScalableSVGMeter* meter = showMeter(QByteArray("width: 100; height: 10; value: ") + value);
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(strip(view->grabFramebuffer(), 100, true), expected);
  }
  ScalableSVGMeter* meter = showMeter("width: 100; height: 10");
  ASSERT_NE(meter, nullptr);
  // The size is cut to a whole number from 0 to 4096: 3.5 becomes 3, infinity becomes 4096, and
  // NaN becomes 0.
  const std::pair<double, double> sizes[] = {
      {std::nan(""), 0.0}, {-HUGE_VAL, 0.0}, {HUGE_VAL, 4096.0}, {1e300, 4096.0}, {3.5, 3.0}};
  for (const auto& [size, width] : sizes) {
    meter->setGridsize(size);
    EXPECT_EQ(meter->gridsize(), width) << size;
  }
}

TEST_F(SvgMeterTest, AGridStepBelowOnePixelDrawsNoGridAndEnds) {
  // With a grid size of 1 these distances give steps of 0 and 0.5. A loop advancing by 0 would
  // never reach the end of the bar, hence the watchdog around the paint.
  for (double distance : {-1.0, -0.5}) {
    SCOPED_TRACE(distance);
    // This meter has no window and no pictures; paint is called on it directly.
    ScalableSVGMeter meter;
    meter.setSize(QSizeF(10, 5));
    meter.setValue(0);
    meter.setGriddist(distance);
    meter.setGridsize(1);
    QImage image(10, 5, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    TestSupport::withinWatchdog(5000, "painting a meter with a grid step below one pixel", [&] {
      QPainter painter(&image);
      meter.paint(&painter);
    });
    EXPECT_EQ(meter.renderCount(), 1);
  }
}

TEST_F(SvgMeterTest, ValueChangesBelowADevicePixelRequestNoRepaint) {
  ScalableSVGMeter* meter = showMeter("width: 100; height: 10; value: 0.5");
  ASSERT_NE(meter, nullptr);
  const int renders = meter->renderCount();
  // The value was set before the first paint; the paint's lit length is what later values compare with.
  ASSERT_TRUE(settle());
  // Counted only once the view has settled, so that a frame still due from showing it is not taken
  // for a repaint.
  const int before = frames;
  // 0.501 of 100 pixels is 50.1, still 50 lit pixels as for 0.5, so no frame may follow. The 0.6
  // below lights 60 and must bring one.
  meter->setValue(0.501f);
  EXPECT_TRUE(TestSupport::holds([&] { return frames == before; }));
  meter->setValue(0.6f);
  ASSERT_TRUE(waitForFrame());
  EXPECT_EQ(strip(view->grabFramebuffer(), 100, true), std::string(60, 'l') + std::string(40, 'u'));
  // Values only copy the pictures drawn before.
  EXPECT_EQ(meter->renderCount(), renders);
}

TEST_F(SvgMeterTest, ManyChangesOfAPictureBetweenTwoFramesRenderItOnce) {
  ScalableSVGMeter* meter = showMeter("width: 100; height: 10; value: 0.5");
  ASSERT_NE(meter, nullptr);
  auto* lit = item<DeclarativeSvgItem>("litItem");
  const int renders = meter->renderCount();
  // A hundred changes in a row, with no wait for a frame between them. The last one is green, a
  // colour the loop never sets, so the frame also shows that the final state was rendered.
  for (int i = 0; i < 99; ++i)
    lit->setFillAll(QColor(i, 0, 0));
  lit->setFillAll(Qt::green);
  ASSERT_TRUE(waitForFrame());
  EXPECT_EQ(meter->renderCount(), renders + 1);
  EXPECT_EQ(QColor(view->grabFramebuffer().pixel(10, 0)), QColor(Qt::green));
}

TEST_F(SvgMeterTest, ADestroyedPictureLeavesItsPartEmpty) {
  ScalableSVGMeter* meter = showMeter("width: 100; height: 10; value: 0.5");
  ASSERT_NE(meter, nullptr);
  delete item<DeclarativeSvgItem>("litItem");
  // Called by hand so that the meter draws its pictures anew after the deletion.
  meter->backgroundChanged();
  ASSERT_TRUE(waitForFrame());
  // The lit half shows black and not blue: the unlit picture is drawn only beyond the lit length,
  // never beneath it.
  EXPECT_EQ(strip(view->grabFramebuffer(), 100, true), std::string(50, 'g') + std::string(50, 'u'));
}

// Also run with QT_SCALE_FACTOR=2: the expectations follow the window's device pixel ratio.
TEST_F(SvgMeterTest, DevicePixelsOfAScaledViewLightAndDrawSharp) {
  for (double rootScale : {1.0, 2.0}) {
    SCOPED_TRACE(rootScale);
    ScalableSVGMeter* meter = showMeter("width: 100; height: 10; value: 0.25", rootScale);
    ASSERT_NE(meter, nullptr);
    const double ratio = view->quickWindow()->effectiveDevicePixelRatio();
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == "2") {
      // Without this check a run meant for a ratio of 2 would pass unnoticed at a ratio of 1.
      EXPECT_EQ(ratio, 2.0);
    }
    // At a root scale of 2 and a ratio of 2 the bar is 400 device pixels long with 100 of them
    // lit. The view is 220 wide, so the bar of 200 still fits.
    const int deviceLength = int(100 * rootScale * ratio);
    const int lit = int(25 * rootScale * ratio);
    EXPECT_EQ(strip(view->grabFramebuffer(), deviceLength, true),
              std::string(lit, 'l') + std::string(deviceLength - lit, 'u'));
  }
}

}  // namespace SvgMeterTestLocal
