// The skin's mouse areas in a real window: the wheel is taken and reported with its modifiers, also
// by a disabled area, and nothing beneath scrolls.

#include <QWheelEvent>

#include "QmlViewFixture.h"
#include "app/qml/DeclarativeMouseAndWheelArea.h"

namespace {

class MouseAreasTest : public QmlViewFixture {
protected:
  /// One wheel event at the point of the view.
  void turnWheel(const QPoint& at, const QPoint& angleDelta, Qt::KeyboardModifiers modifiers) {
    QWheelEvent event(at, view->mapToGlobal(at), QPoint(), angleDelta, Qt::NoButton, modifiers, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(view.get(), &event);
  }
};

TEST_F(MouseAreasTest, TheWheelReachesTheSkinWithItsModifiersAndScrollsNothingBeneath) {
  QQuickItem* top = show(
      "import QtQuick 2.0\nimport Velk 1.0\n"
      "Item { id: root; width: 200; height: 200\n"
      "  property int delta: 0; property int modifiers: 0; property int turns: 0\n"
      "  Flickable { objectName: 'flickable'; anchors.fill: parent; contentHeight: 2000; contentY: 500 }\n"
      "  DeclarativeMouseAndWheelArea { objectName: 'area'; width: 200; height: 200; enabled: false\n"
      "    onWheel: { root.delta = delta; root.modifiers = modifiers; root.turns += 1 } } }\n");
  ASSERT_NE(top, nullptr);
  struct Case {
    QPoint angleDelta;
    Qt::KeyboardModifiers modifiers;
    int delta;
  };
  const Case cases[] = {
      {{0, 120}, Qt::ShiftModifier, 120},                        // one notch away from the user
      {{0, -120}, Qt::NoModifier, -120},                         // towards the user
      {{-240, 0}, Qt::ControlModifier | Qt::AltModifier, -240},  // a horizontal wheel
  };
  int turns = 0;
  for (const Case& each : cases) {
    SCOPED_TRACE(each.delta);
    turnWheel(QPoint(100, 100), each.angleDelta, each.modifiers);
    EXPECT_EQ(top->property("turns").toInt(), ++turns);
    EXPECT_EQ(top->property("delta").toInt(), each.delta);
    EXPECT_EQ(Qt::KeyboardModifiers(top->property("modifiers").toInt()), each.modifiers);
  }
  // A flickable scrolls by an animation that starts after the event.
  QQuickItem* flickable = item<QQuickItem>("flickable");
  EXPECT_TRUE(TestSupport::holds([&] { return flickable->property("contentY").toReal() == 500.0; }));
}

}  // namespace
