// The Default skin as the panel shows it: the main skin closes the splash dialog and draws the deck
// panels in the scheme's colours, its close button asks the engine to quit, the title bar moves the window, and the
// message box finishes with the role of the button clicked.

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "LocalStateMap.h"
#include "QuickItems.h"
#include "app/qml/RegisterQmlTypes.h"
#include "app/shell/panel/DeclarativeDialog.h"
#include "app/shell/panel/DeclarativeMessageBox.h"
#include "app/shell/panel/ResizeableWidget.h"
#include "app/shell/panel/VelkDeclarativeView.h"
#include "app/shell/panel/VelkScriptRoot.h"
#include "common/state/files/TextStateFile.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "fakes/FakePanelServices.h"

namespace {

class DefaultSkinTest : public ::testing::Test {
protected:
  void SetUp() override {
    registerQmlTypes();
    services.skin = QString(VELK_SKINS_DIR) + "/Default";
    states.property("/Engine/Quit")->setStateRaw(TwoStateTranslator::createInitialState(false, false, "", ""));
    states.text("/Engine/StartupProgressInfo", "Loading the engine");
    ASSERT_TRUE(loadTextStateFile(services.skin + "/Schemes/Default.scheme", states.map(), QString()));
  }
  bool quitIsOn() {
    ilx::RefPtr<TwoStateTranslator> quit = states.property("/Engine/Quit")->translatorAs<TwoStateTranslator>();
    return quit && quit->state();
  }

  LocalStateMap states;
  FakePanelServices services;
  VelkScriptRoot root{states.map(), &services, nullptr};
};

TEST_F(DefaultSkinTest, TheMainSkinReplacesTheSplashAndShowsTheDecks) {
  root.createDialog("SplashScreen.qml", "Welcome", false, false, nullptr, false);
  ASSERT_EQ(root.dialogs().size(), 1);
  DeclarativeDialog* splash = root.dialogs().first();
  EXPECT_EQ(splash->view()->status(), QQuickWidget::Ready);
  EXPECT_EQ(splash->size(), QSize(420, 180));

  ResizeableWidget window;
  window.restoreNormalGeometry(QRect(0, 0, 1280, 800));
  window.setWindowStateIndex(ResizeableWidget::Normal);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* view = new VelkDeclarativeView(&root, &window);
  layout->addWidget(view);
  view->setResizeMode(QQuickWidget::SizeRootObjectToView);
  view->setSource(QUrl::fromLocalFile(services.skin + "/Velk.qml"));
  ASSERT_EQ(view->status(), QQuickWidget::Ready) << view->errors().value(0).toString().toStdString();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QTRY_VERIFY(root.dialogs().isEmpty());

  QQuickItem* deckA = findItem(view->rootObject(), "Deck A");
  ASSERT_NE(deckA, nullptr);
  const QPoint centre = centreOf(deckA);
  QImage frame;
  QTRY_VERIFY((frame = view->grabFramebuffer(), QColor(frame.pixel(centre)) == QColor("#EFB03D")));
  EXPECT_EQ(frame.size(), QSize(1272, 792));
  // The colour is the scheme's: the panel follows a change of it.
  setStringState(states.map(), "/Scheme/DeckA", "#204060");
  QTRY_VERIFY((frame = view->grabFramebuffer(), QColor(frame.pixel(centre)) == QColor("#204060")));

  // The close button at the right end of the title bar.
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(1272 - 20, 16));
  EXPECT_TRUE(quitIsOn());

  // Dragging the title bar moves the window.
  const QPoint before = window.pos();
  QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(300, 16));
  QMouseEvent drag(QEvent::MouseMove, QPointF(330, 26), view->mapToGlobal(QPoint(330, 26)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &drag);
  QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(330, 26));
  EXPECT_EQ(window.pos(), before + QPoint(30, 10));
}

TEST_F(DefaultSkinTest, TheMessageBoxFinishesWithTheRoleOfTheClickedButton) {
  struct Case {
    int button;
    int role;
  };
  for (const Case& each : {Case{0, 1}, Case{1, 0}}) {
    DeclarativeMessageBox* box =
        root.createMessageBox("Default", "Warning", "Do you really want to QUIT Velk?",
                              {{"Yes", {QKeySequence("Y")}, 1}, {"No", {QKeySequence("N")}, 0}});
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->view()->status(), QQuickWidget::Ready);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    QQuickItem* button = findItem(box->view()->rootObject(), "button" + QString::number(each.button));
    ASSERT_NE(button, nullptr);
    QSignalSpy finished(box, &QDialog::finished);
    const QPoint at = centreOf(button);
    QTest::mouseClick(box->view(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), each.role);
  }
}

}  // namespace
