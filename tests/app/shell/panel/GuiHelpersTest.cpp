// The GUI helpers: the steps of text abbreviation and the picture of an item tree, taken
// asynchronously or awaited.

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include "app/panel/GuiHelpers.h"
#include "support/XPointer.h"

namespace {

TEST(AbbreviateStepTest, EachCallTakesOneStep) {
  struct Step {
    QString text;
    int stage;
  };
  int stage = 0;
  QString text = "  Deck  One ";
  const Step expected[] = {{"Deck One", 1}, {"DeckOne", 2}, {"DeckOn", 2}, {"Deckn", 2}, {"Dckn", 2}, {"Dcn", 3}};
  for (const Step& step : expected) {
    text = Velk::abbreviateStep(text, &stage);
    EXPECT_EQ(text, step.text);
    EXPECT_EQ(stage, step.stage);
  }
}

TEST(AbbreviateStepTest, StepsThatChangeNothingFallThrough) {
  struct Case {
    QString text;
    int stageBefore;
    QString result;
    int stageAfter;
  };
  // An already simple text without spaces loses its last vowel in the first call.
  const Case cases[] = {{"XYZ", 0, "XZ", 3},     {"", 0, "", 3},         {"", 3, "", 3},
                        {"a b c", 1, "aB c", 2}, {"abcd", -1, "bcd", 2}, {"abcd", 3, "abd", 3}};
  for (const Case& each : cases) {
    int stage = each.stageBefore;
    EXPECT_EQ(Velk::abbreviateStep(each.text, &stage), each.result) << each.text.toStdString();
    EXPECT_EQ(stage, each.stageAfter) << each.text.toStdString();
  }
}

/// Three squares side by side, red, green and blue, in a shown window that counts the presses it
/// gets.
class GrabItemTreeTest : public ::testing::Test, public QObject {
protected:
  void SetUp() override {
    view.setColor(Qt::white);
    QQmlComponent component(view.engine());
    component.setData(
        "import QtQuick 2.0\n"
        "Rectangle { width: 90; height: 30; color: 'black'\n"
        "  Rectangle { x: 0; width: 30; height: 30; color: '#ff0000' }\n"
        "  Rectangle { x: 30; width: 30; height: 30; color: '#00ff00' }\n"
        "  Rectangle { x: 60; width: 30; height: 30; color: '#0000ff' } }\n",
        QUrl());
    root.reset(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    root->setParentItem(view.contentItem());
    view.resize(90, 30);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress)
      ++presses;
    return false;
  }
  static void expectSquares(const QImage& image) {
    ASSERT_EQ(image.size(), QSize(90, 30));
    EXPECT_EQ(QColor(image.pixel(15, 15)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(image.pixel(45, 15)), QColor(0, 255, 0));
    EXPECT_EQ(QColor(image.pixel(75, 15)), QColor(0, 0, 255));
  }

  QQuickView view;
  std::unique_ptr<QQuickItem> root;
  int presses = 0;
};

TEST_F(GrabItemTreeTest, ThePictureShowsEachChildAtItsPlace) {
  QSharedPointer<QQuickItemGrabResult> grab = Velk::grabItemTree(root.get());
  ASSERT_TRUE(grab);
  QSignalSpy ready(grab.data(), &QQuickItemGrabResult::ready);
  ASSERT_TRUE(ready.wait(10000));
  expectSquares(grab->image());
}

// A click the hand made before the picture was asked for reaches the window only after the picture
// has come, as a drag that starts with the picture needs.
TEST_F(GrabItemTreeTest, TheAwaitedPictureComesBeforeTheHandsInput) {
  const QPoint at = view.mapToGlobal(QPoint(15, 15));
  ASSERT_TRUE(ScreenPointer::xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"}));
  const QImage image = Velk::awaitItemTree(root.get());
  EXPECT_EQ(presses, 0);
  expectSquares(image);
  EXPECT_TRUE(TestSupport::waitUntil([&] { return presses == 1; }));
}

}  // namespace
