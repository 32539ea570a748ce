// The skin's mouse areas in a real window: the wheel is taken and reported with its modifiers, also
// by a disabled area, and nothing beneath scrolls; the cursor-hiding area pins the real pointer
// (moved by xdotool on the Xvfb display) and reports its moves along an axis.

#include <QCursor>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStyleHints>
#include <QWheelEvent>

#include "QmlViewFixture.h"
#include "app/qml/CursorHidingMouseArea.h"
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

// A cursor-hiding area over a mouse area that takes the right button, over the whole screen so that
// the pin lies inside it.
const QByteArray kDragView =
    "import QtQuick 2.0\nimport Velk 1.0\n"
    "Item { id: root; width: %1; height: %2\n"
    "  property int pressedBelow: 0; property int pressed: 0; property int released: 0; property int clicked: 0\n"
    "  property int doubleClicked: 0\n"
    "  MouseArea { anchors.fill: parent; acceptedButtons: Qt.RightButton; onPressed: root.pressedBelow += 1 }\n"
    "  CursorHidingMouseArea { objectName: 'area'; anchors.fill: parent\n"
    "    onPressed: root.pressed += 1; onReleased: root.released += 1; onClicked: root.clicked += 1\n"
    "    onDoubleClicked: root.doubleClicked += 1 } }\n";

class CursorHidingTest : public MouseAreasTest {
protected:
  void SetUp() override {
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    ASSERT_NE(show(QString(kDragView).arg(screen.width()).arg(screen.height()).toUtf8()), nullptr);
    view->move(0, 0);
    area = item<CursorHidingMouseArea>("area");
    ASSERT_NE(area, nullptr);
    // Where the area holds the cursor: the middle of Xvfb's default screen, and of the small one of
    // the second run, whose odd width rounds down. Every move waits for the cursor there.
    const std::pair<QSize, QPoint> pins[] = {{QSize(1280, 1024), QPoint(640, 512)},
                                             {QSize(1365, 768), QPoint(682, 384)}};
    const auto known =
        std::find_if(std::begin(pins), std::end(pins), [&](const auto& each) { return each.first == screen; });
    ASSERT_NE(known, std::end(pins)) << "no pin known for a screen of " << screen.width() << "x" << screen.height();
    pin = known->second;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view->mapToGlobal(QPoint(50, 60)) == QPoint(50, 60); }));
    pressPoint = QPoint(50, 60);
    pointerTo(pressPoint);
  }
  void TearDown() override {
    for (const char* button : {"1", "3"})
      QProcess::execute("xdotool", {"mouseup", button});
  }

  void xdotool(const QStringList& arguments) {
    ASSERT_EQ(QProcess::execute("xdotool", arguments), 0) << arguments.join(' ').toStdString();
  }
  void pointerTo(const QPoint& at) {
    xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QCursor::pos() == at; }));
  }
  /// Presses a button and waits until the area has seen it.
  void press(const char* button) {
    const int before = root().property("pressed").toInt() + root().property("pressedBelow").toInt();
    xdotool({"mousedown", button});
    ASSERT_TRUE(TestSupport::waitUntil([&] {
      return (area->pinned() && QCursor::pos() == pin) ||
             root().property("pressed").toInt() + root().property("pressedBelow").toInt() > before;
    }));
  }
  /// Moves the pointer by (dx, dy) and waits until the area has put it back at the pin.
  void moveBy(int dx, int dy) {
    xdotool({"mousemove_relative", "--", QString::number(dx), QString::number(dy)});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QCursor::pos() == pin; }))
        << "the cursor is at " << QCursor::pos().x() << "," << QCursor::pos().y() << ", not at the pin";
  }
  QQuickItem& root() { return *view->rootObject(); }

  CursorHidingMouseArea* area = nullptr;
  QPoint pin;
  QPoint pressPoint;
};

TEST_F(CursorHidingTest, APinnedDragReportsHalfTheMoveAlongItsAxis) {
  struct Case {
    QString axis;
    std::vector<QPoint> moves;
    std::vector<float> moved;
  };
  const Case cases[] = {
      {"XYAxis", {{10, 4}}, {3.0f}},
      {"XAxis", {{10, 4}}, {5.0f}},
      {"YAxis", {{10, 4}}, {-2.0f}},
      {"XAxis", {{1, 0}}, {0.5f}},
      {"XAxis", {{0, 5}}, {}},
      // Equal steps in a row, as a steady hand makes: each lands on the same point beside the pin.
      {"YAxis", {{0, -20}, {0, -20}, {0, -20}}, {10.0f, 10.0f, 10.0f}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(
        (each.axis + QString(" %1,%2 x%3").arg(each.moves[0].x()).arg(each.moves[0].y()).arg(each.moves.size()))
            .toStdString());
    area->setAxis(each.axis);
    press("1");
    ASSERT_TRUE(area->pinned());
    EXPECT_EQ(area->cursor().shape(), Qt::BlankCursor);
    EXPECT_EQ(QCursor::pos(), pressPoint);  // the cursor goes to the pin at the first move
    QSignalSpy moved(area, &CursorHidingMouseArea::moved);
    for (const QPoint& move : each.moves)
      moveBy(move.x(), move.y());
    std::vector<float> seen;
    for (const QList<QVariant>& signal : moved)
      seen.push_back(signal.at(0).toFloat());
    EXPECT_EQ(seen, each.moved);
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QCursor::pos() == pressPoint; }));
    EXPECT_FALSE(area->pinned());
    EXPECT_EQ(area->cursor().shape(), Qt::ArrowCursor);
    // The next case's press is no double click with this one.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
  }
  // The base area's signals go on while pinned.
  EXPECT_EQ(root().property("pressed").toInt(), 6);
  EXPECT_EQ(root().property("released").toInt(), 6);
  EXPECT_EQ(root().property("clicked").toInt(), 6);
}

// A double click, as a user resets a knob: the area sees it and lets go of the cursor after it.
TEST_F(CursorHidingTest, ADoubleClickEndsUnpinnedWhereItBegan) {
  xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
  EXPECT_TRUE(TestSupport::waitUntil([&] { return root().property("doubleClicked").toInt() == 1; }));
  EXPECT_TRUE(TestSupport::waitUntil([&] { return root().property("released").toInt() == 2; }));
  EXPECT_FALSE(area->pinned());
  EXPECT_TRUE(TestSupport::waitUntil([&] { return QCursor::pos() == pressPoint; }));
}

TEST_F(CursorHidingTest, AxisNamesOtherThanTheThreeStoreXYAxis) {
  for (const char* name : {"xaxis", "", "ZAxis"}) {
    area->setAxis("XAxis");
    area->setAxis(name);
    EXPECT_EQ(area->axis(), "XYAxis") << name;
  }
  area->setAxis("YAxis");
  EXPECT_EQ(area->axis(), "YAxis");
}

TEST_F(CursorHidingTest, ARightPressAloneAsksToLearnAndGoesToTheItemBelow) {
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    area->setEnabled(enabled);
    QSignalSpy learn(area, &CursorHidingMouseArea::learn);
    const int below = root().property("pressedBelow").toInt();
    press("3");
    EXPECT_EQ(learn.count(), 1);
    EXPECT_EQ(root().property("pressedBelow").toInt(), below + 1);
    EXPECT_FALSE(area->pinned());
    EXPECT_EQ(QCursor::pos(), pressPoint);
    xdotool({"mouseup", "3"});
  }
}

TEST_F(CursorHidingTest, ASecondButtonPinsAgainAndTheReleaseReturnsToItsPress) {
  QSignalSpy learn(area, &CursorHidingMouseArea::learn);
  press("1");
  ASSERT_TRUE(area->pinned());
  moveBy(4, 0);
  // The right button held with the left is no right-only press: it pins again, from the pin.
  xdotool({"mousedown", "3"});
  moveBy(6, 0);
  EXPECT_EQ(learn.count(), 0);
  EXPECT_TRUE(area->pinned());
  xdotool({"mouseup", "3"});
  ASSERT_TRUE(TestSupport::waitUntil([&] { return !area->pinned(); }));
  EXPECT_EQ(QCursor::pos(), pin);  // where the newer press happened
  xdotool({"mouseup", "1"});
  // A release after no pinning press changes nothing.
  EXPECT_TRUE(TestSupport::holds([&] { return QCursor::pos() == pin; }));
  EXPECT_EQ(area->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(CursorHidingTest, APopupTakingTheMouseUnpinsWithoutMovingThePointer) {
  press("1");
  ASSERT_TRUE(area->pinned());
  // The popup takes the focus from the active window, which lets go of its mouse grab then. Without a
  // window manager the press itself asks the server to activate the view: its answer comes later.
  ASSERT_TRUE(TestSupport::waitUntil([&] { return view->isActiveWindow(); }));
  QWidget popup(nullptr, Qt::Popup);
  popup.setGeometry(300, 300, 50, 50);
  popup.show();
  ASSERT_TRUE(TestSupport::waitUntil([&] { return !area->pinned(); }));
  EXPECT_EQ(area->cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(QCursor::pos(), pressPoint);
  popup.close();
}

}  // namespace
