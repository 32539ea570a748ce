// The GUI helpers: the steps of text abbreviation and the picture of an item tree.

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include "app/panel/GuiHelpers.h"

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

TEST(GrabItemTreeTest, ThePictureShowsEachChildAtItsPlace) {
  QQuickView view;
  view.setColor(Qt::white);
  QQmlComponent component(view.engine());
  component.setData(
      "import QtQuick 2.0\n"
      "Rectangle { width: 90; height: 30; color: 'black'\n"
      "  Rectangle { x: 0; width: 30; height: 30; color: '#ff0000' }\n"
      "  Rectangle { x: 30; width: 30; height: 30; color: '#00ff00' }\n"
      "  Rectangle { x: 60; width: 30; height: 30; color: '#0000ff' } }\n",
      QUrl());
  std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
  ASSERT_TRUE(root) << component.errorString().toStdString();
  root->setParentItem(view.contentItem());
  view.resize(90, 30);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

  QSharedPointer<QQuickItemGrabResult> grab = Velk::grabItemTree(root.get());
  ASSERT_TRUE(grab);
  QSignalSpy ready(grab.data(), &QQuickItemGrabResult::ready);
  ASSERT_TRUE(ready.wait(10000));
  const QImage image = grab->image();
  ASSERT_EQ(image.size(), QSize(90, 30));
  EXPECT_EQ(QColor(image.pixel(15, 15)), QColor(255, 0, 0));
  EXPECT_EQ(QColor(image.pixel(45, 15)), QColor(0, 255, 0));
  EXPECT_EQ(QColor(image.pixel(75, 15)), QColor(0, 0, 255));
}

}  // namespace
