// The tempo field in a real window: which tempos it accepts, and the tap, reset, learn, edit and
// endEdit signals that real clicks (xdotool on the Xvfb display) and keys give.

#include <QSignalSpy>

#include "ScalableTextInputFixture.h"
#include "app/qml/TempoTextEdit.h"

namespace {

using Signals = std::vector<std::string>;

class TempoTextEditTest : public ScalableTextInputFixture {
protected:
  void SetUp() override {
    ASSERT_NE(showFocused("import QtQuick 2.0\nimport Velk 1.0\n"
                          "Rectangle { width: 200; height: 100; color: 'white'\n"
                          "  VelkTempoTextEdit { objectName: 'tempo'; x: 10; y: 10; width: 100; height: 30;"
                          " font.pixelSize: 16; text: '120' } }\n"),
              nullptr);
    tempo = item<TempoTextEdit>("tempo");
    ASSERT_NE(tempo, nullptr);
    const std::pair<void (TempoTextEdit::*)(), const char*> names[] = {
        {&TempoTextEdit::tap, "tap"},         {&TempoTextEdit::reset, "reset"}, {&TempoTextEdit::edit, "edit"},
        {&TempoTextEdit::endEdit, "endEdit"}, {&TempoTextEdit::learn, "learn"}, {&TempoTextEdit::accepted, "accepted"}};
    for (const auto& [signal, name] : names) {
      const std::string text = name;
      QObject::connect(tempo, signal, [this, text] { seen.push_back(text); });
    }
  }

  /// Runs xdotool over the middle of the field and waits until the signals seen are the expected
  /// ones, and stay so for the double-click interval.
  void click(const QStringList& arguments, const Signals& expected) {
    seen.clear();
    pointerTo(tempo, {tempo->width() / 2, tempo->height() / 2});
    xdotool(arguments);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return seen.size() >= expected.size(); }));
    waitOutDoubleClick();
    EXPECT_EQ(seen, expected) << arguments.join(' ').toStdString();
  }

  void pressKey(const QString& key) {
    tempo->forceActiveFocus();
    typeKeys({key});
  }

  TempoTextEdit* tempo = nullptr;
  Signals seen;
};

TEST_F(TempoTextEditTest, AcceptsTempos20To400WithAPoint) {
  struct Case {
    QString text;
    bool acceptable;
  };
  for (const Case& each : {Case{"19.5", false}, Case{"400.5", false}, Case{"120.25", true}, Case{"120,25", false},
                           Case{"20", true}, Case{"400", true}, Case{"120.255", false}}) {
    tempo->setText(each.text);
    EXPECT_EQ(tempo->hasAcceptableInput(), each.acceptable) << each.text.toStdString();
  }
}

TEST_F(TempoTextEditTest, ClicksTapResetLearnAndEdit) {
  tempo->setCursorPosition(1);
  click({"click", "1"}, {"tap"});
  // A press neither focuses the field nor moves its cursor.
  EXPECT_FALSE(tempo->hasActiveFocus());
  EXPECT_EQ(tempo->cursorPosition(), 1);
  click({"keydown", "shift", "click", "1", "keyup", "shift"}, {"reset"});
  click({"click", "3"}, {"learn"});
  // The right button pressed while the left one is held counts as a left click.
  click({"mousedown", "1", "mousedown", "3", "mouseup", "3", "mouseup", "1"}, {"tap", "tap"});
  click({"click", "--repeat", "2", "--delay", "40", "1"}, {"tap", "tap"});
  click({"keydown", "shift", "click", "--repeat", "2", "--delay", "40", "1", "keyup", "shift"}, {"reset", "edit"});
  // While editing, a second Shift double click starts no second edit.
  click({"keydown", "shift", "click", "--repeat", "2", "--delay", "40", "1", "keyup", "shift"}, {"reset"});
  EXPECT_EQ(tempo->cursorPosition(), 1);
}

TEST_F(TempoTextEditTest, ReturnEndsAnEditOnceAndNeverAcceptsTheText) {
  // Without an edit Return does nothing, not even the accepted of an acceptable text.
  pressKey("Return");
  EXPECT_EQ(seen, Signals{});
  EXPECT_EQ(tempo->text(), "120");

  click({"keydown", "shift", "click", "--repeat", "2", "--delay", "40", "1", "keyup", "shift"}, {"reset", "edit"});
  seen.clear();
  pressKey("Return");
  pressKey("KP_Enter");
  EXPECT_EQ(seen, Signals{"endEdit"});
  EXPECT_EQ(tempo->text(), "120");

  click({"keydown", "shift", "click", "--repeat", "2", "--delay", "40", "1", "keyup", "shift"}, {"reset", "edit"});
  seen.clear();
  tempo->finishEdit();
  tempo->finishEdit();
  EXPECT_EQ(seen, Signals{"endEdit"});
}

TEST_F(TempoTextEditTest, TheSkinsStateSignalsOnlyChanges) {
  QSignalSpy editing(tempo, &TempoTextEdit::editingChanged);
  QSignalSpy shift(tempo, &TempoTextEdit::shiftStateChanged);
  tempo->setEditing(true);
  tempo->setEditing(true);
  tempo->setShiftState(true);
  tempo->setShiftState(false);
  EXPECT_EQ(editing.count(), 1);
  EXPECT_EQ(shift.count(), 2);
  EXPECT_TRUE(tempo->editing());
  EXPECT_FALSE(tempo->shiftState());
}

}  // namespace
