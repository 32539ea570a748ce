// SVGMarker: an SvgItem of the skin drawn as a marker, its caps fixed and its middle band tiled to
// any height, rendered only when the item or the margins change.

#include <QPainter>
#include <QSignalSpy>
#include <functional>
#include <limits>

#include "QmlViewFixture.h"
#include "app/qml/DeclarativeSvgItem.h"
#include "app/qml/SVGMarker.h"

namespace {

/// The colour of row y of the marker graphic: every row differs.
QColor rowColour(int y) {
  return QColor(8 * y, 255 - 8 * y, (37 * y) % 256);
}

/// A graphic of 10 x 30 units whose rows all have colours of their own.
QByteArray rowsSvg() {
  QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='30' viewBox='0 0 10 30'>";
  for (int y = 0; y < 30; ++y)
    svg += QString("<rect x='0' y='%1' width='10' height='1' fill='%2'/>").arg(y).arg(rowColour(y).name()).toUtf8();
  return svg + "</svg>";
}

const QByteArray kMarkerView =
    "import QtQuick 2.0\nimport Velk 1.0\n"
    "Item { width: 100; height: 100\n"
    "  SvgDocument { id: rows; source: 'Svg/rows.svg' }\n"
    "  SvgDocument { id: empty; source: 'Svg/empty.svg' }\n"
    "  SvgItem { id: graphic; objectName: 'graphic'; document: rows; visible: false }\n"
    "  SvgItem { id: nothing; objectName: 'nothing'; document: empty; visible: false }\n"
    "  SVGMarker { objectName: 'marker'; svg: graphic; topMargin: 4; bottomMargin: 6 }\n"
    "  SVGMarker { objectName: 'emptyMarker'; svg: nothing }\n"
    "  SvgDocument { id: huge; source: 'Svg/huge.svg' }\n"
    "  SvgItem { id: hugeGraphic; document: huge; visible: false }\n"
    "  SVGMarker { objectName: 'hugeMarker'; svg: hugeGraphic; topMargin: 4; bottomMargin: 6 } }\n";

class SvgMarkerTest : public QmlViewFixture {
protected:
  void SetUp() override {
    ASSERT_TRUE(writeSkinFile("Svg/rows.svg", rowsSvg()));
    ASSERT_TRUE(writeSkinFile("Svg/empty.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='0' height='0'/>"));
    // 200000 x 200000 pixels: 160 GB as one pixmap.
    ASSERT_TRUE(writeSkinFile("Svg/huge.svg",
                              "<svg xmlns='http://www.w3.org/2000/svg' width='200000' height='200000'>"
                              "<rect width='200000' height='200000' fill='#ff0000'/></svg>"));
    ASSERT_NE(show(kMarkerView), nullptr);
    marker = view->rootObject()->findChild<SVGMarker*>("marker");
    graphic = item<DeclarativeSvgItem>("graphic");
    ASSERT_TRUE(marker && graphic);
  }

  /// The marker drawn at x 100 with height 50 into a transparent image.
  static QImage drawn(SVGMarker* drawnMarker) {
    QImage image(200, 50, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawnMarker->draw(&painter, 100, 50);
    return image;
  }

  SVGMarker* marker = nullptr;
  DeclarativeSvgItem* graphic = nullptr;
};

TEST_F(SvgMarkerTest, CapsStayAndTheMiddleBandRepeats) {
  const QImage image = drawn(marker);
  for (int y = 0; y < 50; ++y) {
    // Rows 0 to 3 and 44 to 49 are the caps; the 20 rows between them repeat.
    const int source = y < 4 ? y : y >= 44 ? y - 20 : 4 + (y - 4) % 20;
    for (int x : {95, 100, 104})
      EXPECT_EQ(QColor(image.pixel(x, y)), rowColour(source)) << x << "," << y;
    EXPECT_EQ(qAlpha(image.pixel(94, y)), 0) << y;
    EXPECT_EQ(qAlpha(image.pixel(105, y)), 0) << y;
  }
  EXPECT_EQ(marker->topCapRect(), QRectF(0, 0, 10, 4));
  EXPECT_EQ(marker->bottomCapRect(), QRectF(0, 44, 10, 6));
}

TEST_F(SvgMarkerTest, AMarginChangeRendersAtTheNextDrawAndRepaintsNothing) {
  drawn(marker);
  QSignalSpy dirty(marker, &SVGMarker::dirty);
  marker->setTopMargin(10);
  EXPECT_EQ(dirty.count(), 0);
  EXPECT_TRUE(marker->needsRender());
  const QImage image = drawn(marker);
  EXPECT_FALSE(marker->needsRender());
  EXPECT_EQ(QColor(image.pixel(100, 9)), rowColour(9));
  EXPECT_EQ(QColor(image.pixel(100, 10)), rowColour(10));
  EXPECT_EQ(QColor(image.pixel(100, 24)), rowColour(10));  // the band is rows 10 to 23 now
  EXPECT_EQ(dirty.count(), 0);
}

TEST_F(SvgMarkerTest, AChangeOfTheItemRendersAgainAndAsksForARepaint) {
  drawn(marker);
  QSignalSpy dirty(marker, &SVGMarker::dirty);
  graphic->setFillAll(Qt::red);
  EXPECT_EQ(dirty.count(), 1);
  EXPECT_TRUE(marker->needsRender());
  EXPECT_EQ(QColor(drawn(marker).pixel(100, 20)), QColor(Qt::red));
}

TEST_F(SvgMarkerTest, NothingToRenderDrawsNothingAndTriesAgainAtTheNextDraw) {
  auto* empty = view->rootObject()->findChild<SVGMarker*>("emptyMarker");
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->needsRender());
  EXPECT_EQ(drawn(empty), drawn(new SVGMarker(empty)));  // blank, like a marker without an item
  EXPECT_TRUE(empty->needsRender());
  // Given a drawable graphic, the next draw renders it.
  empty->setSvg(graphic);
  EXPECT_EQ(QColor(drawn(empty).pixel(100, 0)), rowColour(0));
}

TEST_F(SvgMarkerTest, MarginsBeyondTheirRangeDrawAsNoneOrAsTheWholeGraphic) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double top, bottom;
    std::function<int(int)> source;  // the graphic's row drawn at a row of the marker
  };
  const Case cases[] = {
      {"no numbers", nan, nan, [](int y) { return y % 30; }},
      {"negative", -5, -infinity, [](int y) { return y % 30; }},
      {"an infinite top", infinity, 0, [](int y) { return y < 30 ? y : -1; }},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    marker->setTopMargin(each.top);
    marker->setBottomMargin(each.bottom);
    const QImage image = drawn(marker);
    for (int y = 0; y < 50; ++y) {
      const int source = each.source(y);
      if (source >= 0) {
        EXPECT_EQ(QColor(image.pixel(100, y)), rowColour(source)) << y;
      }
      EXPECT_EQ(qAlpha(image.pixel(94, y)), 0) << y;
      EXPECT_EQ(qAlpha(image.pixel(105, y)), 0) << y;
    }
  }
}

TEST_F(SvgMarkerTest, AGraphicLargerThanTheDeviceIsRenderedNoLargerThanIt) {
  auto* huge = view->rootObject()->findChild<SVGMarker*>("hugeMarker");
  ASSERT_NE(huge, nullptr);
  const QImage image = drawn(huge);
  // Its top left corner as far as the device reaches, centred on x 100.
  EXPECT_LE(huge->topCapRect().width(), 200);
  EXPECT_EQ(QColor(image.pixel(100, 2)), QColor(Qt::red));
  EXPECT_EQ(QColor(image.pixel(100, 25)), QColor(Qt::red));
  EXPECT_EQ(QColor(image.pixel(100, 47)), QColor(Qt::red));
  // A larger device shows more of it.
  QImage wider(400, 50, QImage::Format_ARGB32_Premultiplied);
  wider.fill(Qt::transparent);
  QPainter painter(&wider);
  huge->draw(&painter, 200, 50);
  EXPECT_EQ(huge->topCapRect().width(), 400);
  EXPECT_EQ(QColor(wider.pixel(10, 25)), QColor(Qt::red));
}

TEST_F(SvgMarkerTest, ADestroyedItemDrawsNothing) {
  drawn(marker);
  delete graphic;
  const QImage image = drawn(marker);
  EXPECT_EQ(qAlpha(image.pixel(100, 20)), 0);
  // A null item is ignored: the marker keeps none.
  marker->setSvg(nullptr);
  EXPECT_EQ(marker->svg(), nullptr);
}

}  // namespace
