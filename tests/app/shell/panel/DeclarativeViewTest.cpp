// The QML view: the constant switches, tooltip routing to the context object, the frame-time
// report, moving the window that holds the view, and the pipe traffic window's one meter.

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "LocalStateMap.h"
#include "PanelLink.h"
#include "app/panel/MSDisplay.h"
#include "app/panel/PipeDebugWindow.h"
#include "app/panel/PipeMeterModel.h"
#include "app/panel/ResizeableWidget.h"
#include "app/panel/VelkDeclarativeView.h"
#include "app/panel/VelkScriptRoot.h"
#include "fakes/FakePanelServices.h"

namespace {

class DeclarativeViewTest : public ::testing::Test {
protected:
  // The view must exist before this is called. A failed ASSERT returns from load() alone; the
  // calling test body goes on.
  void load(const QByteArray& qml) {
    QFile file(folder.filePath("View.qml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(qml);
    // Closing flushes the buffered bytes, so the view reads the whole text from disk.
    file.close();
    view->setSource(QUrl::fromLocalFile(file.fileName()));
    ASSERT_EQ(view->status(), QQuickWidget::Ready);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  }

  QTemporaryDir folder;
  LocalStateMap states;
  FakePanelServices services;
  // The root is given pointers to the map and the services, and the view one to the root. Members
  // are destroyed in reverse order, so the view must stay declared last.
  VelkScriptRoot root{states.map(), &services, nullptr};
  std::unique_ptr<VelkDeclarativeView> view;
};

TEST_F(DeclarativeViewTest, TheGraphOpensForTrueTextsAndNumbersOfAtLeastOne) {
  struct Case {
    QString text;
    bool opens;
  };
  const Case cases[] = {{"TRUE", true},   {"TrueLy", true}, {"1", true}, {"2.5", true},
                        {"false", false}, {"0", false},     {"", false}, {"0.9", false}};
  for (const Case& each : cases) {
    // Set before the view is built, because the check follows the constructor directly, with no
    // events run in between.
    states.text("/Constants/ShowMSGraph", each.text);
    VelkDeclarativeView shown(&root, nullptr);
    EXPECT_EQ(shown.msDisplay() != nullptr, each.opens) << each.text.toStdString();
  }
  // Without a translator the switch is off.
  VelkScriptRoot bare(LocalStateMap().map(), &services, nullptr);
  EXPECT_EQ(VelkDeclarativeView(&bare, nullptr).msDisplay(), nullptr);
}

TEST_F(DeclarativeViewTest, TheTopmostItemWithATooltipWins) {
  view = std::make_unique<VelkDeclarativeView>(&root, nullptr);
  load(
      "import QtQuick 2.0\n"
      "Item { width: 250; height: 100\n"
      "  Rectangle { property string toolTip: 'low'; x: 0; width: 150; height: 100 }\n"
      "  Rectangle { property string toolTip: 'high'; x: 50; width: 50; height: 100; z: 2 }\n"
      "  Rectangle { property string toolTip: ''; x: 0; width: 200; height: 100; z: 1 }\n"
      "  Rectangle { x: 120; width: 130; height: 100\n"
      "    Rectangle { property string toolTip: 'inner'; x: 40; width: 40; height: 100 } } }\n");
  struct Case {
    int x;
    QString toolTip;
  };
  // The item without a tooltip at z 1 is skipped, however high it lies.
  const Case cases[] = {{10, "low"}, {60, "high"}, {130, "low"}, {170, "inner"}, {220, ""}};
  // At 60, 'high' (50 to 100, z 2) covers 'low'. At 130 the plain rectangle from 120 lies over
  // 'low' but has no tooltip, so the search goes on beneath it. 'inner' starts at 120 + 40 = 160
  // and so holds 170. At 220 only items without a tooltip are left, which gives null.
  for (const Case& each : cases) {
    QQuickItem* item = VelkDeclarativeView::toolTipItemAt(view->rootObject(), QPointF(each.x, 50));
    EXPECT_EQ(item ? item->property("toolTip").toString() : QString(), each.toolTip) << each.x;
    QTest::mouseMove(view.get(), QPoint(each.x, 50));
    // Neighbouring cases expect different texts, so a text left over from the case before cannot
    // pass for the new one.
    QTRY_COMPARE(root.toolTip(), each.toolTip);
  }
}

TEST_F(DeclarativeViewTest, APressedItemKeepsItsTooltipDuringADrag) {
  view = std::make_unique<VelkDeclarativeView>(&root, nullptr);
  load(
      "import QtQuick 2.0\n"
      "Item { width: 200; height: 100\n"
      "  Rectangle { property string toolTip: 'left'; width: 100; height: 100 }\n"
      "  Rectangle { property string toolTip: 'right'; x: 100; width: 100; height: 100 } }\n");
  QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 50));
  EXPECT_EQ(root.toolTip(), "left");
  // Built by hand because QTest::mouseMove cannot say that a button is held. The point 150 lies
  // over 'right' (100 to 200), yet the pressed item keeps the tooltip.
  QMouseEvent drag(QEvent::MouseMove, QPointF(150, 50), view->mapToGlobal(QPoint(150, 50)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view.get(), &drag);
  EXPECT_EQ(root.toolTip(), "left");
  QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 50));
  EXPECT_EQ(root.toolTip(), "left");
  // The release alone changes nothing; this first move with no button held picks the item under
  // the mouse again.
  QMouseEvent hover(QEvent::MouseMove, QPointF(150, 50), view->mapToGlobal(QPoint(150, 50)), Qt::NoButton, Qt::NoButton,
                    Qt::NoModifier);
  QApplication::sendEvent(view.get(), &hover);
  EXPECT_EQ(root.toolTip(), "right");
}

TEST_F(DeclarativeViewTest, TheFirstRenderTimeComesWithThe51stFrame) {
  view = std::make_unique<VelkDeclarativeView>(&root, nullptr);
  int frames = 0;
  int framesAtReport = 0;
  QObject::connect(view->quickWindow(), &QQuickWindow::afterRendering, [&] { ++frames; });
  QObject::connect(&root, &VelkScriptRoot::debugValueChanged, [&] {
    // The view's own handler runs before the test's counter within the same frame.
    if (framesAtReport == 0) {
      // When the report comes in frame 51 the counter still stands at 50, hence the one added. The
      // result is at least 1, which leaves 0 free to mean no report yet.
      framesAtReport = frames + 1;
    }
  });
  // The endless rotation keeps the scene changing; a still picture would not go on producing
  // frames up to the report.
  load(
      "import QtQuick 2.0\n"
      "Rectangle { width: 100; height: 100\n"
      "  RotationAnimation on rotation { from: 0; to: 360; loops: Animation.Infinite; duration: 1000 } }\n");
  QTRY_VERIFY_WITH_TIMEOUT(framesAtReport != 0, 30000);
  EXPECT_EQ(framesAtReport, 51);
  bool ok = false;
  EXPECT_GT(root.debugValue("RenderTime").toDouble(&ok), 0.0);
  EXPECT_TRUE(ok);
}

TEST_F(DeclarativeViewTest, MoveWidgetMovesTheHoldingWindow) {
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  ResizeableWidget window;
  window.restoreNormalGeometry(QRect(available.left() + 100, available.top() + 5, 400, 300));
  window.setWindowStateIndex(ResizeableWidget::Normal);
  // Declared after its parent window, so it is destroyed first and leaves the parent's child list.
  // In the other order the parent would delete an object on the stack.
  VelkDeclarativeView inWindow(&root, &window);
  // The offset is subtracted: 100 - 10 = 90 from the left edge. The next call asks for 5 - 20 =
  // -15 from the top, which is held at 0.
  inWindow.moveWidget(10, 0);
  EXPECT_EQ(window.pos(), QPoint(available.left() + 90, available.top() + 5));
  // The frameless window stops at the top of the available area.
  inWindow.moveWidget(0, 20);
  EXPECT_EQ(window.pos(), QPoint(available.left() + 90, available.top()));
  window.setWindowStateIndex(ResizeableWidget::Maximized);
  inWindow.moveWidget(10, 0);
  EXPECT_EQ(window.geometry(), available);

  // A dialog moves without clamping.
  QWidget dialog;
  dialog.move(100, 5);
  VelkDeclarativeView inDialog(&root, &dialog);
  inDialog.moveWidget(0, 20);
  EXPECT_EQ(dialog.pos(), QPoint(100, -15));
  inDialog.setMouseCursor(Qt::PointingHandCursor);
  EXPECT_EQ(dialog.cursor().shape(), Qt::PointingHandCursor);
}

class PipeWindowTest : public PanelLink {};

TEST_F(PipeWindowTest, ViewsShareTheMapsMeterAndClosingTheWindowKeepsIt) {
  FakePanelServices services;
  VelkScriptRoot root(panelMap.get(), &services, nullptr);
  Property* constant = panelMap->getProperty("/Constants/ShowPipeMeterWindow");
  constant->setStateRaw(StringTranslator::createInitialState("1"));
  VelkDeclarativeView first(&root, nullptr);
  VelkDeclarativeView second(&root, nullptr);
  ASSERT_NE(first.pipeDebugWindow(), nullptr);
  ASSERT_NE(second.pipeDebugWindow(), nullptr);
  PropertyPipeMeter* meter = panelMap->pipeMeter();
  EXPECT_EQ(first.pipeDebugWindow()->model()->meter(), meter);
  EXPECT_EQ(second.pipeDebugWindow()->model()->meter(), meter);

  // The QPointer turns null when the window is deleted, so the wait below sees the deletion itself
  // and not just the hiding.
  QPointer<PipeDebugWindow> window = first.pipeDebugWindow();
  window->close();
  QTRY_VERIFY(window.isNull());
  EXPECT_EQ(first.pipeDebugWindow(), nullptr);
  // The map still hands out the same meter, which the second view's model was given too.
  EXPECT_EQ(panelMap->pipeMeter(), meter);
  EXPECT_NE(second.pipeDebugWindow(), nullptr);
}

}  // namespace
