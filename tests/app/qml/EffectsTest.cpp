// The "Effects" types as skins use them, as the layer effect of a white 40 x 40 square in a real
// window; each square's picture (transparent around it) is grabbed and probed.

#include <gtest/gtest.h>

#include <QQuickItemGrabResult>
#include <QSignalSpy>

#include "QmlViewFixture.h"
#include "app/shell/panel/GuiHelpers.h"

namespace {

class EffectsTest : public QmlViewFixture {
protected:
  void SetUp() override {
    // The sanitizer runs draw through Qt Quick's software renderer, which has no shader effects,
    // the stuff the effects are made of.
    if (QQuickWindow::sceneGraphBackend() == "software")
      GTEST_SKIP() << "the software renderer draws no shader effects";
  }

  /// The picture of the 80 x 80 frame around a white square at (20, 20) under the effect.
  QImage squareUnder(const QByteArray& effect) {
    QQuickItem* top = show(
        "import QtQuick 2.0\nimport Effects 1.0\n"
        "Item { width: 100; height: 100\n"
        "  Item { objectName: 'frame'; width: 80; height: 80\n"
        "    Rectangle { x: 20; y: 20; width: 40; height: 40; color: 'white'\n"
        "      layer.enabled: true; layer.effect: " +
        effect + " } } }\n");
    if (!top)
      return QImage();
    QSharedPointer<QQuickItemGrabResult> grab = Velk::grabItemTree(item<QQuickItem>("frame"));
    if (!grab)
      return QImage();
    QSignalSpy ready(grab.data(), &QQuickItemGrabResult::ready);
    if (!ready.wait(10000))
      return QImage();
    return grab->image().convertToFormat(QImage::Format_ARGB32);
  }
};

TEST_F(EffectsTest, ColorizeTintsTheSquare) {
  const QImage image = squareUnder("Colorize { color: 'blue'; strength: 1 }");
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.pixel(40, 40), qRgba(0, 0, 255, 255));
  EXPECT_EQ(qAlpha(image.pixel(10, 10)), 0);
  // Half the strength keeps half the white.
  const QImage half = squareUnder("Colorize { color: 'blue'; strength: 0.5 }");
  ASSERT_FALSE(half.isNull());
  EXPECT_NEAR(qRed(half.pixel(40, 40)), 128, 3);
  EXPECT_EQ(qBlue(half.pixel(40, 40)), 255);
}

TEST_F(EffectsTest, OpacityHalvesTheAlpha) {
  const QImage image = squareUnder("Opacity { opacity: 0.5 }");
  ASSERT_FALSE(image.isNull());
  EXPECT_NEAR(qAlpha(image.pixel(40, 40)), 128, 2);
  EXPECT_EQ(qAlpha(image.pixel(10, 10)), 0);
}

TEST_F(EffectsTest, BlurFadesTheEdgesAndKeepsTheMiddle) {
  const QImage image = squareUnder("Blur { blurRadius: 8 }");
  ASSERT_FALSE(image.isNull());
  for (const QPoint edge : {QPoint(20, 40), QPoint(59, 40), QPoint(40, 20), QPoint(40, 59)}) {
    SCOPED_TRACE(QString("%1,%2").arg(edge.x()).arg(edge.y()).toStdString());
    EXPECT_GT(qAlpha(image.pixel(edge)), 0);
    EXPECT_LT(qAlpha(image.pixel(edge)), 250);
  }
  EXPECT_GE(qAlpha(image.pixel(40, 40)), 250);
}

TEST_F(EffectsTest, DropShadowFallsToTheRightAndBelow) {
  struct Case {
    const char* effect;
  };
  const Case cases[] = {{"DropShadow { xOffset: 4; yOffset: 4 }"}, {"DropShadow { offset: Qt.point(4, 4) }"}};
  for (const Case& each : cases) {
    SCOPED_TRACE(each.effect);
    const QImage image = squareUnder(each.effect);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixel(40, 40), qRgba(255, 255, 255, 255));  // the square over its shadow
    for (const QPoint shadow : {QPoint(62, 40), QPoint(40, 62), QPoint(62, 62)}) {
      SCOPED_TRACE(QString("%1,%2").arg(shadow.x()).arg(shadow.y()).toStdString());
      EXPECT_GT(qAlpha(image.pixel(shadow)), 64);
      EXPECT_LT(qRed(image.pixel(shadow)), 128);
    }
    for (const QPoint clear : {QPoint(17, 40), QPoint(40, 17)})
      EXPECT_EQ(qAlpha(image.pixel(clear)), 0);
  }
}

}  // namespace
