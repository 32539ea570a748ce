// The frameless window: its default geometry, the stored geometry check, the state index with the
// normal geometry it remembers, moving, and resizing from an edge.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>

#include "app/panel/ResizeableWidget.h"

namespace {

// The wanted size is 1280 x 800. When the area is too low for it with 30 pixels to spare, the
// height shrinks and the width follows at 1.6 to 1; then the minimum applies and the result is
// centred.
TEST(ResizeableWidgetTest, DefaultGeometryFitsTheAvailableArea) {
  struct Case {
    QRect available;
    QSize minimum;
    QRect expected;
  };
  // In the first case 900 - 30 leaves room for 800, so the size stays and the margins are (1440 -
  // 1280) / 2 = 80 and (900 - 800) / 2 = 50. In the fourth, 570 x 1.6 gives 912 x 570, the minimum
  // raises it to 1000 x 650, and centring puts the corner at -100, -25.
  const Case cases[] = {
      {QRect(0, 0, 1440, 900), QSize(1000, 650), QRect(80, 50, 1280, 800)},
      // Too low: height 700 - 30, width 670 * 1.6 truncated.
      {QRect(0, 0, 1280, 700), QSize(1000, 650), QRect(104, 15, 1072, 670)},
      // An area that does not start at x = 0 centres inside itself.
      {QRect(1920, 24, 1440, 876), QSize(1000, 650), QRect(1920 + 80, 24 + 38, 1280, 800)},
      // Smaller than the minimum: the minimum wins.
      {QRect(0, 0, 800, 600), QSize(1000, 650), QRect(-100, -25, 1000, 650)},
      {QRect(0, 0, 1280, 1024), QSize(), QRect(0, 112, 1280, 800)},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(ResizeableWidget::defaultGeometry(each.available, QSize(1280, 800), each.minimum), each.expected)
        << each.available.width() << "x" << each.available.height();
  }
}

TEST(ResizeableWidgetTest, AStoredGeometryCountsOnlyWhollyInsideOneScreen) {
  const QList<QRect> screens = {QRect(0, 0, 1440, 900), QRect(1440, 0, 1920, 1080)};
  struct Case {
    QRect stored;
    bool fits;
  };
  // Filling a screen exactly still fits. The fourth rectangle reaches from x = 1000 to 2279 and so
  // lies across both screens, which does not count even though each part is visible. The last has
  // both corners on a screen but a negative size.
  const Case cases[] = {{QRect(80, 50, 1280, 800), true},
                        {QRect(0, 0, 1440, 900), true},
                        {QRect(1500, 10, 1280, 800), true},
                        {QRect(1000, 50, 1280, 800), false},
                        {QRect(-10, 50, 1280, 800), false},
                        {QRect(5000, 50, 100, 100), false},
                        {QRect(), false},
                        {QRect(QPoint(100, 100), QPoint(50, 50)), false}};
  for (const Case& each : cases) {
    EXPECT_EQ(ResizeableWidget::fitsOnAScreen(each.stored, screens), each.fits) << each.stored.x();
  }
}

class WindowFixture : public ::testing::Test {
protected:
  void SetUp() override {
    available = QGuiApplication::primaryScreen()->availableGeometry();
    // The small minimum lets the 400 x 300 windows of the tests stand, and leaves room to shrink
    // them by dragging.
    window.setMinimumSize(200, 150);
  }
  // Restoring only stores the geometry; switching to the normal state applies it. A failed wait
  // leaves this helper only, and the calling test goes on.
  void showAt(const QRect& stored) {
    window.restoreNormalGeometry(stored);
    window.setWindowStateIndex(ResizeableWidget::Normal);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  // Sent straight to the window, so that the verdict does not hang on the X server's pointer.
  void mouse(QEvent::Type type, const QPoint& local) {
    // As in Qt's own events, a move names no button as its cause and a release reports none as
    // still held.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(pressed);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    // The local point is relative to where the window is now. When a drag has moved the window,
    // the same local point means another place on the screen.
    QMouseEvent event(type, local, window.mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&window, &event);
  }
  QRect available;
  ResizeableWidget window;
  Qt::MouseButtons pressed = Qt::LeftButton;
};

TEST_F(WindowFixture, AStoredGeometryOutsideEveryScreenGetsTheDefault) {
  // Starts 100 pixels beyond the right end of the area, so it fits nowhere there and the default
  // takes its place.
  window.restoreNormalGeometry(QRect(available.right() + 100, 0, 400, 300));
  EXPECT_EQ(window.normalGeometry(), ResizeableWidget::defaultGeometry(available, QSize(1280, 800), QSize(200, 150)));
  window.restoreNormalGeometry(QRect(10, 20, 400, 300));
  EXPECT_EQ(window.normalGeometry(), QRect(10, 20, 400, 300));
}

TEST_F(WindowFixture, TheFirstMaximiseKeepsTheRestoredNormalGeometry) {
  const QRect stored(10, 20, 400, 300);
  window.restoreNormalGeometry(stored);
  // The window has never been in the normal state here. If maximising stored the current geometry
  // as the normal one, the restored rectangle would be lost.
  window.setWindowStateIndex(ResizeableWidget::Maximized);
  EXPECT_EQ(window.geometry(), available);
  EXPECT_EQ(window.normalGeometry(), stored);
  window.setWindowStateIndex(ResizeableWidget::Normal);
  EXPECT_EQ(window.geometry(), stored);
}

TEST_F(WindowFixture, MoveIsIgnoredWhileMaximisedAndClampedToTheTop) {
  showAt(QRect(available.left() + 10, available.top() + 20, 400, 300));
  window.move(available.left() + 50, available.top() + 60);
  EXPECT_EQ(window.pos(), QPoint(available.left() + 50, available.top() + 60));
  // Only the height is corrected: the window keeps its new x and stops at the top of the available
  // area.
  window.move(available.left() + 50, available.top() - 40);
  EXPECT_EQ(window.pos(), QPoint(available.left() + 50, available.top()));

  window.setWindowStateIndex(ResizeableWidget::Maximized);
  // The move must not reach the remembered geometry either, so the normal state comes back at the
  // position from before.
  window.move(available.left() + 70, available.top() + 70);
  EXPECT_EQ(window.geometry(), available);
  window.setWindowStateIndex(ResizeableWidget::Normal);
  EXPECT_EQ(window.geometry(), QRect(available.left() + 50, available.top(), 400, 300));
}

TEST_F(WindowFixture, MaximisedThenMinimisedComesBackMaximised) {
  const QRect normal(available.left() + 10, available.top() + 20, 400, 300);
  showAt(normal);
  window.setWindowStateIndex(ResizeableWidget::Maximized);
  window.setWindowStateIndex(ResizeableWidget::Minimized);
  EXPECT_TRUE(window.isMinimizedState());
  // What the taskbar does: the system takes the minimised flag away.
  window.setWindowState(Qt::WindowNoState);
  EXPECT_TRUE(window.isMaximizedState());
  EXPECT_EQ(window.geometry(), available);
  // The normal geometry must have survived both changes, not been overwritten by the maximised
  // one.
  window.setWindowStateIndex(ResizeableWidget::Normal);
  EXPECT_EQ(window.geometry(), normal);
}

TEST_F(WindowFixture, DraggingAnEdgeResizesUntilTheMinimumWithTheOppositeEdgeFixed) {
  const QRect normal(available.left() + 100, available.top() + 100, 400, 300);
  showAt(normal);
  // Over the left edge, press, drag 50 pixels to the left, then far to the right.
  mouse(QEvent::MouseMove, QPoint(5, 150));
  EXPECT_EQ(window.cursor().shape(), Qt::SizeHorCursor);
  mouse(QEvent::MouseButtonPress, QPoint(5, 150));
  // The press took hold 5 pixels inside the edge, and the move to -45 is 50 to the left of it. The
  // left edge follows and the right one stays, so the width grows to 450.
  mouse(QEvent::MouseMove, QPoint(-45, 150));
  EXPECT_EQ(window.geometry(), QRect(normal.left() - 50, normal.top(), 450, 300));
  // The window now starts 50 further left, so this point lies 350 right of the first left edge.
  // That would leave less than 200 pixels, so the minimum width holds.
  mouse(QEvent::MouseMove, QPoint(400, 150));
  // right() is the last column inside the rectangle, so a window 200 wide that ends there starts
  // at right() - 199.
  EXPECT_EQ(window.geometry(), QRect(normal.right() - 199, normal.top(), 200, 300));
  // Back inside the window the edge stays until the cursor passes it again.
  mouse(QEvent::MouseMove, QPoint(100, 150));
  EXPECT_EQ(window.geometry(), QRect(normal.right() - 199, normal.top(), 200, 300));
  mouse(QEvent::MouseButtonRelease, QPoint(100, 150));

  // A press away from every edge moves nothing.
  mouse(QEvent::MouseMove, QPoint(100, 150));
  EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
  // The window is 200 wide now, so x = 100 is its middle, far from both side edges.
  mouse(QEvent::MouseButtonPress, QPoint(100, 150));
  mouse(QEvent::MouseMove, QPoint(130, 170));
  mouse(QEvent::MouseButtonRelease, QPoint(130, 170));
  EXPECT_EQ(window.geometry(), QRect(normal.right() - 199, normal.top(), 200, 300));

  // Maximised, the same grip at the left edge must not start a resize.
  window.setWindowStateIndex(ResizeableWidget::Maximized);
  mouse(QEvent::MouseMove, QPoint(5, 150));
  mouse(QEvent::MouseButtonPress, QPoint(5, 150));
  mouse(QEvent::MouseMove, QPoint(100, 150));
  mouse(QEvent::MouseButtonRelease, QPoint(100, 150));
  EXPECT_EQ(window.geometry(), available);
}

}  // namespace
