// The "Effects" types as skins use them, as the layer effect of a white 40 x 40 square in a real
// window; each square's picture (transparent around it) is grabbed and probed. The effects are
// shaders, drawn where Qt Quick draws with OpenGL (the program's own path, Mesa's llvmpipe under
// Xvfb); its software renderer has none, and there each effect shows the square as it is.

#include <gtest/gtest.h>

#include <QQuickItemGrabResult>
#include <QSGRendererInterface>
#include <QSignalSpy>

#include "QmlViewFixture.h"
#include "app/panel/GuiHelpers.h"

namespace {

class EffectsOnAnyRenderer : public QmlViewFixture {
protected:
  /// Whether the view draws with Qt Quick's software renderer; Qt knows its renderer once a window
  /// has one.
  bool softwareRenderer() {
    if (!show("import QtQuick 2.0\nRectangle { width: 10; height: 10 }\n"))
      return false;
    return view->quickWindow()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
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

// The entries of the qml label run each fixture where its renderer draws.
class EffectsTest : public EffectsOnAnyRenderer {
protected:
  void SetUp() override {
    if (softwareRenderer())
      GTEST_SKIP() << "the shaders need OpenGL; UnshadedEffectsTest covers the software renderer";
  }
};

class UnshadedEffectsTest : public EffectsOnAnyRenderer {
protected:
  void SetUp() override {
    if (!softwareRenderer())
      GTEST_SKIP() << "for Qt Quick's software renderer; EffectsTest covers OpenGL";
  }
};

TEST_F(UnshadedEffectsTest, EachEffectShowsTheItemAsItIs) {
  struct Case {
    const char* effect;
    int alpha;  // of the square's middle
  };
  const Case cases[] = {
      {"Colorize { color: 'blue'; strength: 1 }", 255},
      {"Blur { blurRadius: 8 }", 255},
      {"DropShadow { xOffset: 4; yOffset: 4 }", 255},
      // Opacity needs no shader: it keeps its effect.
      {"Opacity { opacity: 0.5 }", 128},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.effect);
    const QImage image = squareUnder(each.effect);
    ASSERT_FALSE(image.isNull());
    const QRgb middle = image.pixel(40, 40);
    EXPECT_NEAR(qAlpha(middle), each.alpha, 2);
    for (int channel : {qRed(middle), qGreen(middle), qBlue(middle)})
      EXPECT_NEAR(channel, 255, 3);
    for (const QPoint corner : {QPoint(20, 20), QPoint(59, 59)})
      EXPECT_NEAR(qAlpha(image.pixel(corner)), each.alpha, 2);
    // Around it no white: the software grab leaves the frame black, transparent or not.
    for (const QPoint clear : {QPoint(10, 10), QPoint(19, 40), QPoint(60, 40), QPoint(62, 62)})
      EXPECT_EQ(qRed(image.pixel(clear)), 0);
  }
}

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
