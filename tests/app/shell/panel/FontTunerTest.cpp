// The font tuner in a window of the test display: its lines show the scheme's font texts, Return
// and "Apply" store what was typed, Qt's own font dialog (driven like a user would, through its
// widgets) stores the picked font, and a line follows its property.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDialog>
#include <QLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "LocalStateMap.h"
#include "app/panel/VelkScriptRoot.h"
#include "app/shell/panel/VelkFontDialog.h"
#include "common/state/translators/StringTranslator.h"
#include "fakes/FakePanelServices.h"
#include "fakes/WarningCapture.h"

namespace {

// Works a shown font tuner with synthetic Qt key and mouse events and compares its fields with the
// string properties behind them. The fixture fills a local state map, adds three lines whose third
// has no state, and waits for the window to be active. Tests then find a line's widgets by object
// name, act on them, and read the property back through its translator. Since the click on
// "browseButton" returns only after the modal dialog has closed, the dialog's answer is scheduled
// before that click.
const char* const kArtist = "DejaVu Sans Condensed,10,-1,5,50,0,0,0,0,0";

class FontTunerTest : public ::testing::Test {
protected:
  void SetUp() override {
    states.text("/Scheme/Fonts/Artist_win", kArtist);
    states.text("/Scheme/Fonts/Song_win", "Sans,12,bold");
    // With true the line takes the path plus the platform suffix, so this one lands on
    // "/Scheme/Fonts/Artist_win". With false the path is used as given.
    tuner.addFontProperty("/Scheme/Fonts/Artist", true);
    tuner.addFontProperty("/Scheme/Fonts/Song", true);
    tuner.addFontProperty("/Scheme/Fonts/Missing", true);
    tuner.resize(420, 300);
    tuner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tuner, 10000));
    // Keys reach its fields only while it is the active window: before, the keyboard handler
    // takes them for the engine.
    tuner.activateWindow();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test types into a window
    // that is not active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tuner, 10000));
  }

  // Looked up afresh on each call, so lines added during a test are found too. The tests index the
  // result in the order of addition.
  QList<QWidget*> lines() const { return tuner.findChildren<QWidget*>("VelkFontDialogLine"); }
  template <class Part>
  Part* part(int line, const char* name) const {
    // Both the type and the object name must match, or findChild returns null.
    return lines().at(line)->findChild<Part*>(name);
  }
  QLineEdit* fontField(int line) const { return part<QLineEdit>(line, "fontLineEdit"); }
  QString text(const char* path) { return states.property(path)->stringTranslator()->string(); }

  /// Answers the next modal font dialog through the answer, from inside its own event loop.
  void whenTheFontDialogOpens(const std::function<void(QFontDialog*)>& answer) {
    // The timer must run before the click, as it then fires inside the dialog's nested event loop.
    // The tuner owns it, so it also goes away when no dialog ever opens.
    auto* poll = new QTimer(&tuner);
    // The answer is copied into the lambda because this method returns long before the dialog
    // opens.
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
      // The cast gives null for no modal widget as well as for another kind, and the polling goes
      // on.
      if (auto* dialog = qobject_cast<QFontDialog*>(QApplication::activeModalWidget())) {
        // The timer is inside its own signal here, so it may only be deleted later. Stopping it
        // first keeps the answer from being given twice.
        poll->deleteLater();
        poll->stop();
        answer(dialog);
      }
    });
    poll->start(10);
  }

  // Members are built in this order and destroyed in reverse: the root takes the map and the
  // services, the tuner takes the root, so the tuner goes first.
  LocalStateMap states;
  FakePanelServices services;
  VelkScriptRoot root{states.map(), &services, nullptr};
  VelkFontDialog tuner{&root};
};

TEST_F(FontTunerTest, EachLineShowsItsPlatformPathAndFontText) {
  EXPECT_EQ(tuner.windowTitle(), "Velk Font Tuner");
  ASSERT_EQ(lines().size(), 3);
  const char* const paths[] = {"/Scheme/Fonts/Artist_win", "/Scheme/Fonts/Song_win", "/Scheme/Fonts/Missing_win"};
  const char* const texts[] = {kArtist, "Sans,12,bold", ""};
  for (int line = 0; line < 3; ++line) {
    EXPECT_EQ(part<QLineEdit>(line, "pathLineEdit")->text(), paths[line]);
    EXPECT_TRUE(part<QLineEdit>(line, "pathLineEdit")->isReadOnly());
    EXPECT_EQ(fontField(line)->text(), texts[line]);
    EXPECT_EQ(part<QToolButton>(line, "applyButton")->text(), "Apply");
  }
  auto* area = tuner.findChild<QScrollArea*>();
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

  // The new width reaches the scroll area's content through the event loop, hence the wait instead
  // of an immediate check.
  tuner.resize(600, 300);
  ASSERT_TRUE(QTest::qWaitFor([&] { return area->widget()->width() == area->viewport()->width(); }, 10000));
  EXPECT_EQ(lines().at(0)->width(), area->viewport()->width() - area->widget()->layout()->contentsMargins().left() -
                                        area->widget()->layout()->contentsMargins().right());
}

TEST_F(FontTunerTest, ReturnOrApplyStoresExactlyTheTypedText) {
  struct Case {
    const char* name;
    const char* typed;
    bool byReturn;
  };
  // The second text has eleven fields and keeps its last, 110, and the third keeps its outer
  // spaces: typed text is neither cut to ten fields nor trimmed nor checked as a font.
  for (const Case& each :
       {Case{"Return", "DejaVu Sans,13,-1,5,75,0,0,0,0,0", true},
        Case{"Apply", "DejaVu Sans,9,-1,5,50,1,0,0,0,0,110", false}, Case{"no font at all", "  Comic, sans ", false}}) {
    SCOPED_TRACE(each.name);
    // The field still holds the previous case's text, and typed keys would be added to it.
    fontField(0)->clear();
    QTest::keyClicks(fontField(0), each.typed);
    if (each.byReturn)
      QTest::keyClick(fontField(0), Qt::Key_Return);
    else
      QTest::mouseClick(part<QToolButton>(0, "applyButton"), Qt::LeftButton);
    EXPECT_EQ(text("/Scheme/Fonts/Artist_win"), QString(each.typed));
  }
  // A property with no state yet stays without one.
  QTest::keyClicks(fontField(2), "DejaVu Sans,11,-1,5,50,0,0,0,0,0");
  QTest::mouseClick(part<QToolButton>(2, "applyButton"), Qt::LeftButton);
  // Browsing on this same line does give the property a text, as a later test shows.
  EXPECT_EQ(states.property("/Scheme/Fonts/Missing_win")->stateType(), StateType::None);
}

TEST_F(FontTunerTest, AnAcceptedFontIsStoredInTenFieldsAndACancelStoresNothing) {
  QFont shown;
  QString expected;
  whenTheFontDialogOpens([&](QFontDialog* dialog) {
    // Read before the dialog is changed, so it is the font the dialog was opened with.
    shown = dialog->currentFont();
    dialog->setCurrentFont(QFont("DejaVu Sans Condensed", 14, QFont::Bold));
    // Read back from the dialog, as it may settle on another style than the one asked for.
    // QFont::toString can give more than ten fields, and only the first ten are expected in the
    // property.
    expected = dialog->currentFont().toString().split(',').mid(0, 10).join(',');
    dialog->accept();
  });
  QTest::mouseClick(part<QToolButton>(0, "browseButton"), Qt::LeftButton);
  EXPECT_EQ(shown.family(), "DejaVu Sans Condensed") << "the dialog starts from the line's font";
  EXPECT_EQ(shown.pointSize(), 10);
  EXPECT_EQ(text("/Scheme/Fonts/Artist_win"), expected);
  EXPECT_EQ(expected.split(',').size(), 10);
  EXPECT_TRUE(expected.startsWith("DejaVu Sans Condensed,14,"));
  EXPECT_EQ(fontField(0)->text(), expected) << "the line follows its property";

  whenTheFontDialogOpens([](QFontDialog* dialog) {
    // A different font is picked before the cancel, so storing the selection would show up as a
    // text other than the expected one.
    dialog->setCurrentFont(QFont("DejaVu Sans", 20));
    dialog->reject();
  });
  QTest::mouseClick(part<QToolButton>(0, "browseButton"), Qt::LeftButton);
  EXPECT_EQ(text("/Scheme/Fonts/Artist_win"), expected);
}

TEST_F(FontTunerTest, AnUnreadableFontStartsTheDialogFromTheDefaultAndANewPropertyGetsText) {
  WarningCapture warnings;
  QFont shown;
  whenTheFontDialogOpens([&](QFontDialog* dialog) {
    shown = dialog->currentFont();
    dialog->reject();
  });
  QTest::mouseClick(part<QToolButton>(1, "browseButton"), Qt::LeftButton);
  // "Sans,12,bold" has three fields, which QFont cannot read, so the dialog opens with the
  // application's default family.
  EXPECT_EQ(shown.family(), QFont().family());
  EXPECT_EQ(text("/Scheme/Fonts/Song_win"), "Sans,12,bold");
  // Matches a whole warning, not a part of one, so the signature, the suffixed path and the quoted
  // font must all be exact.
  EXPECT_TRUE(warnings.warnings().contains(
      "GUI: void __thiscall VelkFontDialog::_selectFontForProperty(const struct VelkFontDialog::FontInfo &) "
      "Font is invalid, path: /Scheme/Fonts/Song_win , font: \"Sans,12,bold\""))
      << warnings.warnings().join('\n').toStdString();

  whenTheFontDialogOpens([](QFontDialog* dialog) {
    dialog->setCurrentFont(QFont("DejaVu Sans", 12));
    dialog->accept();
  });
  QTest::mouseClick(part<QToolButton>(2, "browseButton"), Qt::LeftButton);
  EXPECT_TRUE(text("/Scheme/Fonts/Missing_win").startsWith("DejaVu Sans,12,"));
}

TEST_F(FontTunerTest, OfTwoLinesOnOnePropertyOnlyTheFirstFollowsIt) {
  tuner.addFontProperty("/Scheme/Fonts/Artist_win", false);
  ASSERT_EQ(lines().size(), 4);
  EXPECT_EQ(fontField(3)->text(), kArtist);
  states.property("/Scheme/Fonts/Artist_win")->stringTranslator()->setString("DejaVu Sans,8,-1,5,50,0,0,0,0,0");
  EXPECT_EQ(fontField(0)->text(), "DejaVu Sans,8,-1,5,50,0,0,0,0,0");
  EXPECT_EQ(fontField(3)->text(), kArtist);
}

TEST(FontTunerWithoutMapTest, AddsNoLines) {
  FakePanelServices services;
  VelkScriptRoot root(nullptr, &services, nullptr);
  VelkFontDialog tuner(&root);
  // Capturing starts after the tuner is built, so the one warning counted comes from adding the
  // property.
  WarningCapture warnings;
  tuner.addFontProperty("/Scheme/Fonts/Artist", true);
  EXPECT_TRUE(tuner.findChildren<QWidget*>("VelkFontDialogLine").isEmpty());
  EXPECT_EQ(warnings.warnings().size(), 1);
}

}  // namespace
