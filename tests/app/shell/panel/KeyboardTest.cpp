// Keyboard handling with real key events: xdotool types into the Xvfb display, the panel's
// keyboard handler sends the records on pipe 2 of a real port, and the caps-lock mirror changes
// the engine's property. A focused text field, list or dialog takes its keys before the engine.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QTimer>

#include "PanelLink.h"
#include "XKeys.h"
#include "app/panel/VelkKeyboardHandler.h"
#include "app/panel/VelkScriptRoot.h"
#include "app/shell/panel/VelkFontDialog.h"
#include "common/keyboard/KeyboardHandler.h"
#include "common/state/translators/StringListTranslator.h"
#include "fakes/FakePanelServices.h"
#include "fakes/WarningCapture.h"
#include "platform/rewire/ReWire.h"

namespace {

// Presses real keys through xdotool and checks where each one ends: as a record on the engine's
// side of pipe 2, or in the focused widget. The fixture links a panel map with an engine map,
// installs the handler and waits for its window to have the focus. Tests press keys, wait while
// the pipe is read, and compare the records gathered since the test began, where type 6 is a press
// and 7 a release. The last tests need no display and check how raised keyboard states choose
// between capturing and letting keys through.
struct Record {
  int type;
  int key;
  int scanCode;
  int autoRepeat;
  bool operator==(const Record& other) const {
    return type == other.type && key == other.key && scanCode == other.scanCode && autoRepeat == other.autoRepeat;
  }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Record.
// Keys print in hex like Qt's key constants, as in {6, 0x41, 38, 0}, and std::dec is needed
// because std::hex stays in force on the stream.
void PrintTo(const Record& record, std::ostream* out) {
  *out << "{" << record.type << ", 0x" << std::hex << record.key << std::dec << ", " << record.scanCode << ", "
       << record.autoRepeat << "}";
}

using XKeys::keycode;

// A window that takes the keyboard's focus but is no text field, list or dialog: the keys the
// GUI gets show in its text.
class KeyTarget : public QWidget {
public:
  // A plain QWidget accepts no focus by default, while the fixture only activates the window and
  // waits for it to have the focus.
  KeyTarget() { setFocusPolicy(Qt::StrongFocus); }
  QString text() const { return _text; }

protected:
  // A modifier adds nothing, as its event has no text, while Return adds "\r".
  void keyPressEvent(QKeyEvent* event) override { _text += event->text(); }

private:
  QString _text;
};

class KeyboardTest : public PanelLink {
protected:
  void SetUp() override {
    PanelLink::SetUp();
    // Changes queued for the panel's map are applied every 30 ms, but only while an event loop
    // runs, as it does in the waits.
    QObject::connect(&tick, &QTimer::timeout, [this] { panelMap->applyQueued(); });
    tick.start(30);
    // The list index is the lock's state: 0 is "Unlocked", 1 is "Locked". The property is made on
    // the engine's side and has to travel to the panel.
    engineMap->createProperty("/Engine/ControlStates/CapsLock",
                              StringListTranslator::createInitialState(0, 0, {"Unlocked", "Locked"}), true);
    keyboard = std::make_unique<VelkKeyboardHandler>(nullptr, panelMap.get(), panel.get());
    // The translator stays null until the engine's state has arrived on the panel's side.
    ASSERT_TRUE(waitFor([this] { return capsLock() != nullptr; }));
    window.show();
    window.activateWindow();
    // xdotool types to whatever has the display's focus, so both the native window and the widget
    // must have it before a test presses a key.
    ASSERT_TRUE(
        waitFor([this] { return QGuiApplication::focusWindow() == window.windowHandle() && window.hasFocus(); }));
  }
  void TearDown() override {
    // The handler was given the panel's map and port, so it goes before the base class takes those
    // down. In a test that moved the handler away the pointer is already null and this does
    // nothing.
    keyboard.reset();
    PanelLink::TearDown();
  }

  ilx::RefPtr<StringListTranslator> capsLock() {
    return panelMap->getProperty("/Engine/ControlStates/CapsLock")->translatorAs<StringListTranslator>();
  }
  void xdotool(const QStringList& arguments) {
    // Returns when xdotool has exited, not when Qt has handled the keys. Tests therefore wait for
    // an effect before they check anything.
    ASSERT_EQ(QProcess::execute("xdotool", arguments), 0) << arguments.join(' ').toStdString();
  }
  // Reads the messages on pipe 2 as the engine's side would, checking each is one length word and
  // one 20-byte record.
  void readRecords() {
    std::vector<char> buffer(kRWMaxMessageSize);
    uint16_t size = 0;
    // Takes every message waiting now and stops at the first read that is not kRWOK, so an empty
    // pipe is no error.
    while (RWDComReadImp(engineHandle, 2, &size, buffer.data()) == kRWOK) {
      raw.append(QByteArray(buffer.data(), size));
      int32_t words[6] = {};
      // Checked before the copy, which takes six 4-byte words: 24 bytes are the length word and
      // the 20 bytes it announces.
      ASSERT_EQ(size, 24);
      std::memcpy(words, buffer.data(), 24);
      ASSERT_EQ(words[0], 20);
      ASSERT_EQ(words[4], 0);
      // After the length come type, key, scan code, a word that stays 0, and the auto-repeat word.
      records.push_back(Record{words[1], words[2], words[3], words[5]});
    }
  }
  // The count is a total since the test began, not the number of new records: after four earlier
  // ones, a test waits for 6 to get two more.
  bool waitForRecords(size_t count) {
    return waitFor([&] {
      readRecords();
      return records.size() >= count;
    });
  }

  QTimer tick;
  KeyTarget window;
  std::unique_ptr<VelkKeyboardHandler> keyboard;
  std::vector<Record> records;
  QList<QByteArray> raw;
};

TEST_F(KeyboardTest, AKeyUnderDefaultGoesToTheEngineAsTwoRecords) {
  const int a = keycode(XKeys::A);
  ASSERT_GT(a, 0);
  xdotool({"key", "a"});
  ASSERT_TRUE(waitForRecords(2));
  // The scan code as two hex digits, so a key code of 38 becomes "26". The words are
  // little-endian: 20 reads 14000000 and Qt::Key_A, 0x41, reads 41000000.
  const QByteArray code = QByteArray::number(a, 16).rightJustified(2, '0');
  EXPECT_EQ(raw.at(0).toHex(), "140000000600000041000000" + code + "0000000000000000000000");
  EXPECT_EQ(raw.at(1).toHex(), "140000000700000041000000" + code + "0000000000000000000000");
  EXPECT_TRUE(window.text().isEmpty());  // captured: the GUI never saw it
}

TEST_F(KeyboardTest, AHeldKeyRepeatsWithTheAutoRepeatWord) {
  const int b = keycode(XKeys::B);
  xdotool({"keydown", "b"});
  // Kept in a variable so that the key is let go before an assertion can end the test. Otherwise
  // it would stay held on the display and go on repeating.
  const bool repeated = waitForRecords(3);
  xdotool({"keyup", "b"});
  ASSERT_TRUE(repeated);
  EXPECT_EQ(records.at(0), (Record{6, Qt::Key_B, b, 0}));
  EXPECT_EQ(records.at(1), (Record{6, Qt::Key_B, b, 1}));
  EXPECT_EQ(records.at(2), (Record{6, Qt::Key_B, b, 1}));
}

TEST_F(KeyboardTest, CapsLockSendsNoRecordAndMirrorsTheLockIntoTheEngine) {
  Property* engineLock = engineMap->getProperty("/Engine/ControlStates/CapsLock");
  auto engineText = [&] { return engineLock->translatorAs<StringListTranslator>()->string(); };
  xdotool({"key", "Caps_Lock"});
  ASSERT_TRUE(waitFor([&] { return engineText() == "Locked"; }));
  EXPECT_EQ(capsLock()->string(), "Locked");
  // The second press also leaves the display's lock off for the tests that follow.
  xdotool({"key", "Caps_Lock"});
  ASSERT_TRUE(waitFor([&] { return engineText() == "Unlocked"; }));
  EXPECT_EQ(capsLock()->index(), 0);
  xdotool({"key", "c"});  // the next record is the one after caps lock
  ASSERT_TRUE(waitForRecords(1));
  // The pipe keeps its order, so C as the very first record shows that neither caps-lock press
  // sent one.
  EXPECT_EQ(records.at(0).key, Qt::Key_C);
}

TEST_F(KeyboardTest, WithAllRaisedOnlyTheModifierReleasesReachTheEngine) {
  keyboard->raiseState(keyboard->createState("All"));
  xdotool({"key", "shift", "ctrl", "alt", "a"});
  // The "a" must have arrived before "Default" is raised, or keys still on their way would be
  // handled under the wrong state.
  ASSERT_TRUE(waitFor([&] { return window.text() == "a"; }));
  keyboard->raiseState(keyboard->createState("Default"));
  xdotool({"key", "d"});
  ASSERT_TRUE(waitForRecords(5));
  // The presses of the three modifiers are absent, and "a" leaves no record at all. Three releases
  // and the two records of "d" make the five waited for.
  const std::vector<Record> expected{{7, Qt::Key_Shift, keycode(XKeys::ShiftL), 0},
                                     {7, Qt::Key_Control, keycode(XKeys::ControlL), 0},
                                     {7, Qt::Key_Alt, keycode(XKeys::AltL), 0},
                                     {6, Qt::Key_D, keycode(XKeys::D), 0},
                                     {7, Qt::Key_D, keycode(XKeys::D), 0}};
  EXPECT_EQ(records, expected);
}

TEST_F(KeyboardTest, DeactivationReleasesTheHeldModifiersInOrder) {
  xdotool({"keydown", "alt"});
  xdotool({"keydown", "shift"});
  ASSERT_TRUE(waitForRecords(2));
  // Sent by hand, so the window keeps the display's focus and the "e" below still arrives there.
  QEvent deactivate(QEvent::ApplicationDeactivate);
  QCoreApplication::sendEvent(qApp, &deactivate);
  xdotool({"keyup", "shift", "alt"});  // their presses were released already: these go to the GUI
  xdotool({"key", "e"});
  ASSERT_TRUE(waitForRecords(6));
  const int shift = keycode(XKeys::ShiftL), alt = keycode(XKeys::AltL), e = keycode(XKeys::E);
  // Alt was pressed first, but Shift is released first. With two presses, two releases and the
  // pair for "e", six records are complete.
  const std::vector<Record> expected{{6, Qt::Key_Alt, alt, 0},     {6, Qt::Key_Shift, shift, 0},
                                     {7, Qt::Key_Shift, shift, 0}, {7, Qt::Key_Alt, alt, 0},
                                     {6, Qt::Key_E, e, 0},         {7, Qt::Key_E, e, 0}};
  EXPECT_EQ(records, expected);
}

TEST_F(KeyboardTest, WhileTheFontTunerIsActiveKeysStayInItsFields) {
  FakePanelServices services;
  // The tuner's root gets the handler through the services, as in the panel. The fixture's own
  // pointer is null from here on, and the handler ends with this test's locals, before TearDown.
  services.keyboard = std::move(keyboard);
  VelkScriptRoot root(panelMap.get(), &services, nullptr);
  VelkFontDialog tuner(&root);
  tuner.addFontProperty("/Scheme/Fonts/Artist", true);
  auto* field = tuner.findChild<QLineEdit*>("fontLineEdit");
  ASSERT_NE(field, nullptr);
  tuner.show();
  tuner.activateWindow();
  ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &tuner; }));
  field->setFocus();
  ASSERT_TRUE(waitFor([&] { return field->hasFocus(); }));
  xdotool({"key", "a"});
  ASSERT_TRUE(waitFor([&] { return field->text() == "a"; }));
  readRecords();
  EXPECT_TRUE(records.empty());

  // With another window active, the same handler captures again: "b" reaches the engine and
  // neither text changes.
  window.activateWindow();
  ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &window; }));
  xdotool({"key", "b"});
  ASSERT_TRUE(waitForRecords(2));
  EXPECT_EQ(records.at(0), (Record{6, Qt::Key_B, keycode(XKeys::B), 0}));
  EXPECT_EQ(field->text(), "a");
  EXPECT_TRUE(window.text().isEmpty());
}

// What the focus takes first while "Default" captures, and what still reaches the engine.
TEST_F(KeyboardTest, AFocusedTextFieldTakesEveryKeyButTheModifiers) {
  QLineEdit field;
  field.show();
  field.activateWindow();
  ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &field; }));
  field.setFocus();
  ASSERT_TRUE(waitFor([&] { return field.hasFocus(); }));
  xdotool({"type", "--delay", "20", "a B"});
  // Escape adds no text and BackSpace takes the capital off again, so "a B" ends as "a ".
  xdotool({"key", "Escape", "BackSpace"});
  ASSERT_TRUE(waitFor([&] { return field.text() == "a "; }));
  readRecords();
  const int shift = keycode(XKeys::ShiftL);
  const std::vector<Record> modifiers{{6, Qt::Key_Shift, shift, 0}, {7, Qt::Key_Shift, shift, 0}};
  EXPECT_EQ(records, modifiers) << "only the Shift of the capital";
}

TEST_F(KeyboardTest, AFocusedListTakesItsKeysAndTheEngineTheRest) {
  QListWidget list;
  list.setSelectionMode(QAbstractItemView::ExtendedSelection);
  list.addItems({"one", "two", "three"});
  list.setCurrentRow(0);
  list.show();
  list.activateWindow();
  ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &list; }));
  list.setFocus();
  ASSERT_TRUE(waitFor([&] { return list.hasFocus(); }));
  xdotool({"key", "Down"});
  ASSERT_TRUE(waitFor([&] { return list.currentRow() == 1; }));
  // The chord is split: the list takes the A and selects its three rows, while the press and
  // release of Control go to the engine.
  xdotool({"key", "ctrl+a"});
  ASSERT_TRUE(waitFor([&] { return list.selectedItems().size() == 3; }));
  xdotool({"key", "d"});
  ASSERT_TRUE(waitForRecords(4));
  const int control = keycode(XKeys::ControlL), d = keycode(XKeys::D);
  const std::vector<Record> engine{
      {6, Qt::Key_Control, control, 0}, {7, Qt::Key_Control, control, 0}, {6, Qt::Key_D, d, 0}, {7, Qt::Key_D, d, 0}};
  EXPECT_EQ(records, engine);
  EXPECT_EQ(list.currentRow(), 1) << "the list's own search never saw the d";

  // A key ends where it began: Down pressed in the list and let go over the window is the list's.
  xdotool({"keydown", "Down"});
  ASSERT_TRUE(waitFor([&] { return list.currentRow() == 2; }));
  window.activateWindow();
  ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &window && window.hasFocus(); }));
  xdotool({"keyup", "Down"});
  xdotool({"key", "e"});
  ASSERT_TRUE(waitForRecords(6));
  // The four records from before are followed directly by the press of "e", so the release of Down
  // made no record.
  EXPECT_EQ(records.at(4), (Record{6, Qt::Key_E, keycode(XKeys::E), 0}));
}

TEST_F(KeyboardTest, ADialogTakesEveryKey) {
  QDialog dialog;
  KeyTarget* inside = new KeyTarget;
  // The dialog now owns the widget and deletes it when it leaves the scope.
  inside->setParent(&dialog);
  dialog.setModal(true);
  dialog.show();
  dialog.activateWindow();
  inside->setFocus();
  ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == inside; }));
  xdotool({"key", "a", "Return"});
  ASSERT_TRUE(waitFor([&] { return inside->text() == "a\r"; }));
  readRecords();
  EXPECT_TRUE(records.empty());
}

// A key let go while a modal dialog blocks the window of its press: Qt drops that release (as
// when Enter chooses a menu entry that opens a file dialog), and the key's next press, in the
// dialog, is the dialog's own new press, not a repeat of the old one for the engine.
TEST_F(KeyboardTest, AKeyLetGoWhileADialogBlocksItsWindowIsNewInTheDialog) {
  xdotool({"keydown", "Return"});
  ASSERT_TRUE(waitForRecords(1));
  QDialog dialog;
  KeyTarget* inside = new KeyTarget;
  inside->setParent(&dialog);
  dialog.setModal(true);
  // The dialog blocks the window as soon as it shows but does not take the focus, so the release
  // below is still aimed at the blocked window.
  dialog.setAttribute(Qt::WA_ShowWithoutActivating);
  dialog.show();
  ASSERT_TRUE(waitFor([&] { return dialog.isVisible() && QApplication::activeModalWidget() == &dialog; }));
  xdotool({"keyup", "Return"});
  // Activated only after the release, so that the next Return is the first key event for that key
  // in the dialog.
  dialog.activateWindow();
  inside->setFocus();
  ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == inside; }));
  xdotool({"key", "a", "Return"});
  EXPECT_TRUE(waitFor([&] { return inside->text() == "a\r"; })) << inside->text().toStdString();
  readRecords();
  // The press has no matching release here: the one made during the block was dropped, and the
  // second Return belongs wholly to the dialog.
  const std::vector<Record> engine{{6, Qt::Key_Return, keycode(XKeys::Return), 0}};
  EXPECT_EQ(records, engine) << "only the press made over the window";
}

// Keys the program sends itself are never captured.
TEST_F(KeyboardTest, SynthesizedKeyEventsPassUntouched) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
  // sendEvent delivers before it returns, so the text can be checked without waiting.
  QCoreApplication::sendEvent(&window, &press);
  EXPECT_EQ(window.text(), "x");
  readRecords();
  EXPECT_TRUE(records.empty());
}

// The state operations need no display.
class KeyboardStatesTest : public ::testing::Test {
protected:
  // Creating, raising and destroying states works without a view, a map or a port, so all three
  // are null.
  VelkKeyboardHandler keyboard{nullptr, nullptr, nullptr};
  Velk::KeyboardHandler* handler() { return keyboard.keyboardHandler(); }
  bool capturing() { return handler()->captureEnabled(); }
  int blackListSize() { return handler()->blackList().size(); }
};

TEST_F(KeyboardStatesTest, ReleasedIdsComeBackMostRecentFirst) {
  for (int expected = 1; expected <= 5; ++expected)
    EXPECT_EQ(keyboard.createState("Default"), expected);
  // Freed ids are kept like a stack: 3 goes on, then 5, so 5 is handed out first, then 3. Only
  // when none is left does the count go on, with 6.
  keyboard.destroyState(3);
  keyboard.destroyState(5);
  EXPECT_EQ(keyboard.createState("Default"), 5);
  EXPECT_EQ(keyboard.createState("Default"), 3);
  EXPECT_EQ(keyboard.createState("Default"), 6);
}

TEST_F(KeyboardStatesTest, TheTopOfTheRaisedStackDecides) {
  EXPECT_TRUE(capturing());
  // The list's length tells the states apart where capturing alone cannot: "Default" and "Dialog"
  // both capture, with 3 and 9 entries.
  EXPECT_EQ(blackListSize(), 3);
  const int all = keyboard.createState("All");
  const int dialog = keyboard.createState("Dialog");
  keyboard.raiseState(all);
  EXPECT_FALSE(capturing());
  keyboard.raiseState(dialog);
  EXPECT_TRUE(capturing());
  EXPECT_EQ(blackListSize(), 9);
  // Resetting takes the state off the raised stack but keeps its id valid, so it can be raised
  // again below.
  keyboard.resetState(dialog);  // the first is active again
  EXPECT_FALSE(capturing());
  keyboard.raiseState(dialog);
  keyboard.raiseState(all);  // raising a raised state moves it to the top
  EXPECT_FALSE(capturing());
  // Destroying a raised state also takes it off the stack, which leaves "Dialog" on top.
  keyboard.destroyState(all);  // the next lower one
  EXPECT_TRUE(capturing());
  EXPECT_EQ(blackListSize(), 9);
  keyboard.destroyState(dialog);  // none left: "Default"
  EXPECT_EQ(blackListSize(), 3);
}

TEST_F(KeyboardStatesTest, UnknownNamesAndInvalidIds) {
  WarningCapture warnings;
  // An empty name gives a state without a warning, unlike a name that is not known.
  const int unnamed = keyboard.createState("");
  EXPECT_TRUE(warnings.warnings().isEmpty());
  const int unknown = keyboard.createState("Nope");
  ASSERT_EQ(warnings.warnings().size(), 1);
  EXPECT_TRUE(warnings.warnings().at(0).endsWith("No state named: Nope"));
  keyboard.raiseState(unknown);  // a copy of "Default"
  EXPECT_TRUE(capturing());
  EXPECT_EQ(blackListSize(), 3);
  keyboard.destroyState(unnamed);
  // Cleared so that the count covers only the calls below: four raises, one reset and one destroy
  // make six lines.
  warnings.clear();
  // The id in unnamed was valid until it was destroyed above, and 99 was never handed out. Each
  // call with such an id warns and changes nothing else the test relies on.
  for (int id : {0, -1, unnamed, 99})
    keyboard.raiseState(id);
  keyboard.resetState(0);
  keyboard.destroyState(unnamed);
  const QStringList lines = warnings.warnings();
  ASSERT_EQ(lines.size(), 6);
  for (const QString& line : lines)
    EXPECT_TRUE(line.contains("Invalid keyboard state id:")) << line.toStdString();
  EXPECT_TRUE(lines.at(1).endsWith("Invalid keyboard state id: -1"));
}

}  // namespace
