// ScalableRectangle in a real window: sharp at every view scale with its border in device pixels
// (or scaled with descaleBorder), rounded corners and gradients from the scene graph, and its
// tool-tip text published through the view.

#include <QSignalSpy>

#include "QmlViewFixture.h"
#include "app/qml/ScalableRectangle.h"

namespace ScalableRectangleTestLocal {

const QColor kBackground("#808080");

QByteArray rectangleView(const QByteArray& rectangle, double rootScale = 1) {
  return "import QtQuick 2.0\nimport Velk 1.0\n"
         "Rectangle { color: '#808080'; width: 200; height: 200; transformOrigin: Item.TopLeft; scale: " +
         QByteArray::number(rootScale) + "\n  ScalableRectangle { objectName: 'rectangle'; " + rectangle + " } }\n";
}

class ScalableRectangleTest : public QmlViewFixture {
protected:
  /// The colour at a device pixel of the grabbed frame.
  QColor at(int x, int y) { return QColor(view->grabFramebuffer().pixel(x, y)); }
};

// Also run with QT_SCALE_FACTOR=2: the expectations follow the window's device pixel ratio.
TEST_F(ScalableRectangleTest, DevicePixelsKeepTheBorderWidthUnlessDescaled) {
  struct Case {
    double rootScale;
    bool descale;
  };
  for (const Case& each : {Case{1, false}, Case{1, true}, Case{2, false}, Case{2, true}}) {
    SCOPED_TRACE(QString("scale %1 descale %2").arg(each.rootScale).arg(each.descale).toStdString());
    ASSERT_NE(show(rectangleView(QByteArray("x: 20; y: 20; width: 10; height: 5; color: 'white'; "
                                            "border.color: 'black'; border.width: 1; descaleBorder: ") +
                                     (each.descale ? "true" : "false"),
                                 each.rootScale)),
              nullptr);
    const double ratio = view->quickWindow()->effectiveDevicePixelRatio();
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == "2") {
      EXPECT_EQ(ratio, 2.0);
    }
    const int f = int(each.rootScale * ratio);
    const int border = each.descale ? f : 1;
    const int left = 20 * f, top = 20 * f, middle = top + 5 * f / 2;
    const QImage frame = view->grabFramebuffer();
    auto colour = [&](int x, int y) { return QColor(frame.pixel(x, y)); };
    // The rectangle covers 10 x 5 units of device pixels, its border `border` pixels wide.
    EXPECT_EQ(colour(left - 1, middle), kBackground);
    for (int x = 0; x < border; ++x)
      EXPECT_EQ(colour(left + x, middle), QColor(Qt::black)) << x;
    EXPECT_EQ(colour(left + border, middle), QColor(Qt::white));
    EXPECT_EQ(colour(left + 10 * f - 1, middle), QColor(Qt::black));
    EXPECT_EQ(colour(left + 10 * f, middle), kBackground);
    EXPECT_EQ(colour(left + 5 * f, top + 5 * f - 1), QColor(Qt::black));
    EXPECT_EQ(colour(left + 5 * f, top + 5 * f), kBackground);
    EXPECT_EQ(colour(left + 5 * f, top + border), QColor(Qt::white));
  }
}

TEST_F(ScalableRectangleTest, RoundedCornersAndGradientsStaySharpWhenScaled) {
  ASSERT_NE(show(rectangleView("x: 10; y: 10; width: 40; height: 40; radius: 4; color: 'white'", 2)), nullptr);
  // The corner radius is 8 device pixels at scale 2.
  EXPECT_EQ(at(20, 20), kBackground);
  EXPECT_EQ(at(28, 28), QColor(Qt::white));

  ASSERT_NE(
      show(rectangleView("width: 10; height: 100; gradient: Gradient {"
                         " GradientStop { position: 0; color: 'red' } GradientStop { position: 1; color: 'blue' } }")),
      nullptr);
  const QColor first = at(5, 0);
  const QColor last = at(5, 99);
  EXPECT_GT(first.red(), 240);
  EXPECT_LT(first.blue(), 15);
  EXPECT_GT(last.blue(), 240);
  EXPECT_LT(last.red(), 15);
}

TEST_F(ScalableRectangleTest, PropertiesSignalAsTheSkinsExpectAndTheToolTipReachesTheView) {
  ASSERT_NE(show(rectangleView("x: 20; y: 20; width: 50; height: 50; color: 'white'")), nullptr);
  auto* rectangle = item<ScalableRectangle>("rectangle");
  ASSERT_NE(rectangle, nullptr);
  QSignalSpy toolTip(rectangle, &ScalableRectangle::toolTipTextChanged);
  rectangle->setToolTipText("Gain");
  rectangle->setToolTipText("Gain");
  EXPECT_EQ(toolTip.count(), 1);
  EXPECT_EQ(rectangle->property("toolTip").toString(), "Gain");

  QSignalSpy descale(rectangle, &ScalableRectangle::descaleBorderChanged);
  const int before = frames;
  rectangle->setDescaleBorder(false);
  rectangle->setDescaleBorder(false);
  EXPECT_EQ(descale.count(), 2);
  EXPECT_TRUE(TestSupport::waitUntil([&] { return frames > before; }));

  QTest::mouseMove(view.get(), QPoint(40, 40));
  EXPECT_TRUE(TestSupport::waitUntil([&] { return root.toolTip() == "Gain"; }));
}

}  // namespace ScalableRectangleTestLocal
