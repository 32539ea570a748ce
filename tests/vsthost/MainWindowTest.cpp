// The plug-in window on the offscreen platform: its form, the generic editor against the test
// effect and the fake engine, programs, learning, presets and banks, and closing.

#include "WindowTestSupport.h"

#include "vsthost/SliderScale.h"
#include "vsthost/VstAbi.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

using Velk::VstExchange::HostSlot;
using VstHostTest::waitUntil;
using VstHostTest::WindowHost;

namespace {

// Drives the plug-in window through WindowHost: a test finds widgets by object name, triggers or
// moves them, and compares the widgets with the effect's call log and the slots shared with the
// fake engine. What the engine sends reaches the window later, so those effects are awaited with
// waitUntil, and the plug-in's replies with the engine's waitFor, before anything is compared. The
// helpers address the generic editor as a grid whose row is the parameter index and whose columns
// hold name, slider, value and unit.
QGridLayout* grid(WindowHost& host) {
  QWidget* widget = host.child<QWidget>("parameterGrid");
  return widget ? qobject_cast<QGridLayout*>(widget->layout()) : nullptr;
}

// Gives null for an empty cell or a widget of another type. The grid itself is not checked, so the
// editor must exist before this is called. A widget that spans several columns is found in each of
// them, which the unit column's test relies on.
template <class T>
T* cell(WindowHost& host, int row, int column) {
  QLayoutItem* item = grid(host)->itemAtPosition(row, column);
  return item ? qobject_cast<T*>(item->widget()) : nullptr;
}

QSlider* slider(WindowHost& host, int row) {
  return cell<QSlider>(host, row, 1);
}

QLabel* valueLabel(WindowHost& host, int row) {
  return cell<QLabel>(host, row, 2);
}

QStringList comboItems(QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i)
    items << box->itemText(i);
  return items;
}

// Each call raises the counter by one, so a test can match its requests to acknowledgements: the
// first is answered by learnAck 1, the second by learnAck 2.
void sendLearnRequest(WindowHost& host, int mode) {
  host.engine().control([mode](HostSlot& slot) {
    slot.learnMode = mode;
    slot.learnRequestCounter += 1;
  });
}

}  // namespace

TEST(VstWindow, TheFormCarriesItsObjectNamesAndTexts) {
  WindowHost host;
  ASSERT_TRUE(host.ok());
  struct Case {
    const char* name;
    const char* text;
  };
  const Case widgets[] = {{"staticProgramLabel", "Program:"},
                          {"renamePresetButton", "Rename"},
                          {"loadButton", "Load"},
                          {"saveButton", "Save"},
                          {"cancelButton", "Cancel"}};
  for (const Case& c : widgets) {
    SCOPED_TRACE(c.name);
    QWidget* widget = host.child<QWidget>(c.name);
    ASSERT_NE(widget, nullptr);
    // Read through the property system because labels, push buttons and tool buttons share no base
    // class with a text() method.
    EXPECT_EQ(widget->property("text").toString(), c.text);
  }
  const Case actions[] = {{"closeAction", "Hide"},    {"loadPresetAction", "Preset"}, {"savePresetAction", "Preset"},
                          {"loadBankAction", "Bank"}, {"saveBankAction", "Bank"},     {"renamePresetAction", "Rename"}};
  for (const Case& c : actions) {
    SCOPED_TRACE(c.name);
    QAction* action = host.child<QAction>(c.name);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), c.text);
    EXPECT_TRUE(action->shortcut().isEmpty());
    // Every action but "Hide" shows one of the program's own 48 × 48 images.
    EXPECT_EQ(action->icon().isNull(), QByteArray(c.name) == "closeAction");
    if (!action->icon().isNull()) {
      EXPECT_EQ(action->icon().availableSizes(), QList<QSize>{QSize(48, 48)});
    }
  }
  EXPECT_EQ(host.child<QAction>("closeAction")->toolTip(), "Hide VST effect");
  EXPECT_EQ(host.child<QMenu>("menuPlugin")->title(), "Plugin");
  EXPECT_EQ(host.child<QMenu>("menuPreset")->title(), "Preset");
  for (const char* name : {"centralwidget", "frame", "containerWidget", "programComboBox", "statusbar"})
    EXPECT_NE(host.child<QWidget>(name), nullptr) << name;

  Velk::MainWindow& window = host.window();
  EXPECT_EQ(window.objectName(), "MainWindow");
  // The window has not been shown, so isVisible() would be false for every child. isHidden()
  // singles out the widgets that will stay hidden when the window appears.
  EXPECT_TRUE(window.menuBar()->isHidden());
  EXPECT_TRUE(host.child<QWidget>("cancelButton")->isHidden());
  // Qt::Tool is made of several bits that other window types share, so the masked flags are
  // compared with the whole mask; a test for non-zero would also pass for a plain window.
  EXPECT_EQ(window.windowFlags() & (Qt::Tool | Qt::WindowStaysOnTopHint), Qt::Tool | Qt::WindowStaysOnTopHint);
  // Load and save open their menus at once; rename runs its action.
  auto* load = host.child<QToolButton>("loadButton");
  EXPECT_EQ(load->popupMode(), QToolButton::InstantPopup);
  EXPECT_EQ(load->menu()->actions(),
            (QList<QAction*>{host.child<QAction>("loadPresetAction"), host.child<QAction>("loadBankAction")}));
  EXPECT_EQ(host.child<QToolButton>("saveButton")->menu()->actions(),
            (QList<QAction*>{host.child<QAction>("savePresetAction"), host.child<QAction>("saveBankAction")}));
  EXPECT_EQ(host.child<QToolButton>("renamePresetButton")->defaultAction(), host.child<QAction>("renamePresetAction"));
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(window.isWindowShown());
}

TEST(VstWindow, TheGenericEditorHasARowPerParameterWithItsUnitInAColumnOfItsOwn) {
  WindowHost host;
  ASSERT_TRUE(host.ok());
  EXPECT_EQ(host.window().editorWidget(), nullptr);
  QGridLayout* layout = grid(host);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->rowCount(), 10);
  EXPECT_EQ(cell<QLabel>(host, 0, 0)->text(), "Gain");
  EXPECT_EQ(cell<QLabel>(host, 3, 0)->text(), "Param 3");
  EXPECT_EQ(cell<QLabel>(host, 3, 0)->alignment(), Qt::AlignRight | Qt::AlignVCenter);

  struct Case {
    int row;
    Qt::Alignment alignment;
    int columnSpan;
    QString unit;  // empty: no unit label
  };
  // Rows 0 and 1 cover both layouts. Parameter 0 has the unit "dB": its value is right-aligned in
  // column 2, against a unit label in column 3. Parameter 1 has no unit: its value is left-aligned
  // and spans both columns.
  for (const Case& c :
       {Case{0, Qt::AlignRight | Qt::AlignVCenter, 1, "dB"}, Case{1, Qt::AlignLeft | Qt::AlignVCenter, 2, QString()}}) {
    SCOPED_TRACE(c.row);
    QLabel* value = valueLabel(host, c.row);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->alignment(), c.alignment);
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    layout->getItemPosition(layout->indexOf(value), &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ(column, 2);
    EXPECT_EQ(columnSpan, c.columnSpan);
    QLabel* unit = cell<QLabel>(host, c.row, 3);
    if (c.unit.isEmpty()) {
      EXPECT_EQ(unit, value);  // the value label spans the unit's column
    } else {
      ASSERT_NE(unit, nullptr);
      EXPECT_NE(unit, value);
      EXPECT_EQ(unit->text(), c.unit);
    }
  }
  QSlider* first = slider(host, 0);
  // The range 0 to 32768 stands for the values 0.0 to 1.0, so a single step is 1024 / 32768 = 1/32
  // of the range and a page step 4096 / 32768 = 1/8.
  EXPECT_EQ(first->maximum(), 32768);
  EXPECT_EQ(first->singleStep(), 1024);
  EXPECT_EQ(first->pageStep(), 4096);
  // The sliders start at the program's values: parameter 3 is 0.3.
  EXPECT_EQ(slider(host, 3)->value(), 9830);
  EXPECT_EQ(valueLabel(host, 3)->text(), "0.300");
}

TEST(VstWindow, SliderPositionsMapToParameterValues) {
  struct Case {
    int position;
    double value;
  };
  // 32768 is a power of two, so these values are exact in binary floating point and can be
  // compared for equality in both directions.
  for (const Case& c : {Case{32768, 1.0}, Case{16384, 0.5}, Case{0, 0.0}, Case{1, 1.0 / 32768}}) {
    EXPECT_EQ(Velk::SliderScale::toValue(c.position), c.value) << c.position;
    EXPECT_EQ(Velk::SliderScale::fromValue(c.value), c.position) << c.value;
  }
  // 0.3 × 32768 = 9830.4, which rounds down to 9830. Reading the slider back would therefore give
  // slightly less than 0.3.
  EXPECT_EQ(Velk::SliderScale::fromValue(double(0.3f)), 9830);
  // Halves go up.
  EXPECT_EQ(Velk::SliderScale::fromValue(0.5 / 32768), 1);
}

TEST(VstWindow, ASliderSetsItsParameterForTheEngineAndTheEnginesChangesMoveTheSlider) {
  WindowHost host;
  ASSERT_TRUE(host.ok());
  // Parameter 3 takes the first of the four tracked places and -1 leaves the others empty. The
  // acknowledgement is awaited before the slider moves, so that the tracking is already in place
  // when the value changes.
  host.engine().control([](HostSlot& slot) {
    slot.tracked[0] = 3;
    slot.tracked[1] = slot.tracked[2] = slot.tracked[3] = -1;
    slot.trackedSetCounter = 1;
  });
  ASSERT_TRUE(host.engine().waitFor([](const auto& slot) { return slot.trackedSetAck == 1; }));

  // 16384 / 32768 = 0.5. The slider's signal is handled within setValue, so the parameter and the
  // label can be checked at once, while the value the engine sees has to be awaited.
  slider(host, 3)->setValue(16384);
  EXPECT_EQ(host.plugin().parameterValue(3), 0.5);
  EXPECT_EQ(valueLabel(host, 3)->text(), "0.500");
  EXPECT_TRUE(host.engine().waitFor(
      [](const auto& slot) { return slot.tracked[0].index == 3 && slot.tracked[0].value == 0.5; }));

  // A batch from the engine moves the slider without sending the value back.
  host.engine().control([](HostSlot& slot) {
    // One knob change only: parameter 3 to 0.25, which is slider position 0.25 × 32768 = 8192. The
    // places with index -1 carry no change.
    slot.knobs[0].index = 3;
    slot.knobs[0].value = 0.25;
    slot.knobs[1].index = -1;
    slot.buttons[0].index = slot.buttons[1].index = -1;
    slot.changeCounter = 1;
  });
  EXPECT_TRUE(waitUntil([&] { return slider(host, 3)->value() == 8192; }));
  EXPECT_EQ(valueLabel(host, 3)->text(), "0.250");
  // One line for the slider's move and one for the engine's batch. If moving the slider for the
  // engine also set the parameter again, a third line would appear here.
  EXPECT_EQ(host.windowLog().filter(QRegularExpression("^set 3 ")), QStringList({"set 3 0.5", "set 3 0.25"}));
}

TEST(VstWindow, AValueLabelGrowsButNeverShrinks) {
  WindowHost host;
  ASSERT_TRUE(host.ok());
  QLabel* label = valueLabel(host, 1);
  slider(host, 1)->setValue(32768);
  EXPECT_EQ(label->text(), "Maximum of this parameter reached");
  // The width is kept as the label's minimum, so the layout cannot take it back when a shorter
  // text follows.
  const int longWidth = label->minimumWidth();
  EXPECT_GE(longWidth, label->sizeHint().width());
  slider(host, 1)->setValue(0);
  EXPECT_EQ(label->text(), "0.000");
  EXPECT_EQ(label->minimumWidth(), longWidth);
  // Shows that the long text really needed more room than "0.000", with 20 pixels to spare;
  // otherwise the equal widths above would prove nothing.
  EXPECT_GT(longWidth, label->fontMetrics().horizontalAdvance("0.000") + 20);
}

TEST(VstWindow, TheProgramListNamesEveryProgramAndChoosingOneMovesTheSliders) {
  WindowHost host;
  ASSERT_TRUE(host.ok());
  auto* box = host.child<QComboBox>("programComboBox");
  EXPECT_EQ(comboItems(box), QStringList({"Program 1", "Program 2", "Program 3"}));
  EXPECT_EQ(box->currentIndex(), 0);
  EXPECT_EQ(box->itemData(2), QVariant(2));
  // The names were read by selecting each program; the current one is selected again.
  EXPECT_EQ(host.windowLog().filter(QRegularExpression("^dispatch (2|3) ")),
            QStringList({"dispatch 3 0 0", "dispatch 2 0 0", "dispatch 2 0 1", "dispatch 2 0 2", "dispatch 2 0 0"}));

  // Selecting programs to read their names has already filled the log, so only what follows this
  // point counts. A log line gives opcode, index and value: opcode 2 sets the program, opcode 3
  // asks for it.
  const int before = host.windowLog().size();
  // QComboBox emits activated for a user's choice and not for setCurrentIndex(), so the test emits
  // it itself.
  emit box->activated(2);
  EXPECT_EQ(host.windowLog().mid(before).filter(QRegularExpression("^dispatch 2 ")), QStringList{"dispatch 2 0 2"});
  EXPECT_EQ(host.plugin().dispatch(effGetProgram), 2);
  // Choosing program 2 must also refresh the sliders: its parameter 3 is 0.32, and 0.32 × 32768 =
  // 10485.76 gives position 10486.
  EXPECT_EQ(slider(host, 3)->value(), Velk::SliderScale::fromValue(double(0.32f)));
}

TEST(VstWindow, AnEffectWithoutProgramsOrParametersGetsAnEmptyListAndAnEmptyEditor) {
  WindowHost host("gain", "programs=0;params=0");
  ASSERT_TRUE(host.ok());
  EXPECT_EQ(host.child<QComboBox>("programComboBox")->count(), 0);
  // The items are counted rather than the rows, since an empty QGridLayout still reports one row.
  EXPECT_EQ(grid(host)->count(), 0);
  // The current program is still set again.
  EXPECT_EQ(host.windowLog().filter(QRegularExpression("^dispatch (2|3) ")),
            QStringList({"dispatch 3 0 0", "dispatch 2 0 0"}));
}

TEST(VstWindow, TheLearnPromptFollowsTheEnginesLearnMode) {
  WindowHost host;
  ASSERT_TRUE(host.ok());
  auto* prompt = host.child<QLabel>("promptLabel");
  auto* cancel = host.child<QPushButton>("cancelButton");
  struct Case {
    int mode;
    const char* prompt;
    bool learning;
  };
  // Mode 1 learns a button, mode 2 a knob, and mode 0 ends learning. The 0 comes last so that it
  // has a prompt to clear and widgets to enable again.
  for (const Case& c : {Case{1, "Please hit the Button you want to bind to", true},
                        Case{2, "Please hit the Knob you want to bind to", true}, Case{0, "", false}}) {
    SCOPED_TRACE(c.mode);
    sendLearnRequest(host, c.mode);
    EXPECT_TRUE(waitUntil([&] { return prompt->text() == c.prompt; }));
    // The window is never shown in this test, so isVisibleTo() asks whether the button would be
    // visible if it were.
    EXPECT_EQ(cancel->isVisibleTo(&host.window()), c.learning);
    // The first and last of the ten rows, to show that the whole grid follows the mode.
    for (int row : {0, 9}) {
      EXPECT_EQ(slider(host, row)->isEnabled(), !c.learning);
      EXPECT_EQ(valueLabel(host, row)->isEnabled(), !c.learning);
      EXPECT_EQ(cell<QLabel>(host, row, 0)->isEnabled(), !c.learning);
      // With this attribute set, mouse events pass the slider by and reach what lies beneath it,
      // so a click can pick the row without dragging the handle.
      EXPECT_EQ(slider(host, row)->testAttribute(Qt::WA_TransparentForMouseEvents), c.learning);
    }
    EXPECT_TRUE(cell<QLabel>(host, 0, 3)->isEnabled() == !c.learning);
  }
}

TEST(VstWindow, WhileLearningAClickPicksTheRowUnderTheMouseAndCancelPicksNone) {
  WindowHost host;
  ASSERT_TRUE(host.ok());
  // Tall enough for the rows to be on screen.
  host.window().resize(600, 600);
  ASSERT_TRUE(host.showWindow());
  // The mouse events below go to the QWindow, so Qt looks up the widget under the point as it does
  // for a real mouse. Sent straight to a widget, they would bypass the sliders' transparency. The
  // handle is there only once the window has been shown.
  QWindow* window = host.window().windowHandle();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  QWidget* gridWidget = host.child<QWidget>("parameterGrid");
  // Events sent to a QWindow take window coordinates, while the layout's cell rectangles are
  // relative to the grid widget.
  auto windowPoint = [&](QPoint point) { return gridWidget->mapTo(&host.window(), point); };
  auto rowPoint = [&](int row) { return windowPoint(grid(host)->cellRect(row, 1).center()); };

  sendLearnRequest(host, 2);
  // The request arrives asynchronously; a click sent before the sliders are disabled would be an
  // ordinary click on a slider.
  ASSERT_TRUE(waitUntil([&] { return !slider(host, 3)->isEnabled(); }));
  // A press with no row highlighted (in the grid's margin) picks nothing.
  QTest::mousePress(window, Qt::LeftButton, {}, windowPoint(QPoint(1, 1)));
  QTest::mouseRelease(window, Qt::LeftButton, {}, windowPoint(QPoint(1, 1)));
  EXPECT_EQ(host.plugin().learnMode(), 2);
  const int before = slider(host, 3)->value();

  // The move has to come before the press: a press picks the row that is highlighted, and the
  // mouse has to be over a row for that.
  QTest::mouseMove(window, rowPoint(3));
  QTest::mousePress(window, Qt::LeftButton, {}, rowPoint(3));
  QTest::mouseRelease(window, Qt::LeftButton, {}, rowPoint(3));
  EXPECT_TRUE(host.engine().waitFor([](const auto& slot) { return slot.learnAck == 1; }));
  EXPECT_EQ(host.engine().pluginSlot()->learnedIndex, 3);
  EXPECT_EQ(slider(host, 3)->value(), before);  // the slider itself was not moved
  EXPECT_TRUE(waitUntil([&] { return slider(host, 3)->isEnabled(); }));

  sendLearnRequest(host, 1);
  // The window is on screen here, so isVisible() can be used, and the button must be showing
  // before it can be clicked.
  ASSERT_TRUE(waitUntil([&] { return host.child<QPushButton>("cancelButton")->isVisible(); }));
  QTest::mouseClick(host.child<QPushButton>("cancelButton"), Qt::LeftButton);
  EXPECT_TRUE(host.engine().waitFor([](const auto& slot) { return slot.learnAck == 2; }));
  // Cancelling still answers the request: the acknowledgement goes up to 2, and index -1 says that
  // no parameter was picked.
  EXPECT_EQ(host.engine().pluginSlot()->learnedIndex, -1);
  EXPECT_TRUE(waitUntil([&] { return host.child<QLabel>("promptLabel")->text().isEmpty(); }));
}

TEST(VstWindow, SavedPresetAndBankNamesEndInTheirExtension) {
  struct Case {
    const char* action;
    const char* chosen;
    const char* written;
  };
  // The extension is matched with its case: "name.fxp" stays as it is, while "name.FXP" does not
  // count as having it and becomes "name.FXP.fxp".
  const Case cases[] = {
      {"savePresetAction", "name", "name.fxp"},         {"savePresetAction", "name.fxp", "name.fxp"},
      {"savePresetAction", "name.FXP", "name.FXP.fxp"}, {"saveBankAction", "name", "name.fxb"},
      {"saveBankAction", "name.fxb", "name.fxb"},       {"saveBankAction", "name.FXB", "name.FXB.fxb"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.chosen);
    // A new host for each case brings a new folder; in a shared one the name* listing below would
    // also find the files of earlier cases.
    WindowHost host;
    ASSERT_TRUE(host.ok());
    const QDir folder(host.folder());
    host.dialogs().answer = folder.filePath(c.chosen);
    host.child<QAction>(c.action)->trigger();
    EXPECT_TRUE(QFile::exists(folder.filePath(c.written)));
    EXPECT_EQ(folder.entryList({"name*"}, QDir::Files), QStringList{c.written});
    EXPECT_TRUE(host.dialogs().warnings.empty());
    ASSERT_EQ(host.dialogs().calls.size(), 1u);
    EXPECT_TRUE(host.dialogs().calls[0].save);
  }
}

TEST(VstWindow, FileDialogsAskWithTheirCaptionAndFilterWithKeysKeptFromTheEngine) {
  struct Case {
    const char* action;
    const char* caption;
    const char* filter;
    bool save;
  };
  const Case cases[] = {{"loadPresetAction", "Please select FX Preset to load from", "FX Presets (*.fxp)", false},
                        {"savePresetAction", "Please select FX Preset to save to", "FX Presets (*.fxp)", true},
                        {"loadBankAction", "Please select FX Bank to load from", "FX Banks (*.fxb)", false},
                        {"saveBankAction", "Please select FX Bank to save to", "FX Banks (*.fxb)", true}};
  WindowHost host;
  ASSERT_TRUE(host.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    // Cleared on each pass, so that calls[0] is the dialog of the action just triggered.
    host.dialogs().calls.clear();
    host.child<QAction>(c.action)->trigger();
    ASSERT_EQ(host.dialogs().calls.size(), 1u);
    const auto& call = host.dialogs().calls[0];
    EXPECT_EQ(call.caption, c.caption);
    EXPECT_EQ(call.filter, c.filter);
    EXPECT_EQ(call.save, c.save);
    // The dialog records whether keys went to the engine while it was open. The next check is made
    // after it has closed, when keyboard capture must be on again.
    EXPECT_FALSE(call.keysForwarded);
    EXPECT_TRUE(host.keyboard().captureEnabled());
  }
  // Cancelled every time: nothing was written or shown, and the folder is still the home folder.
  EXPECT_EQ(QDir(host.folder()).entryList(QDir::Files), QStringList{"plugin.log"});
  EXPECT_TRUE(host.dialogs().warnings.empty());
  // This is the dialog of the last action, opened after three cancelled ones.
  EXPECT_EQ(host.dialogs().calls[0].folder, QDir::homePath());
}

TEST(VstWindow, WithoutASettingsKeyTheFolderLivesWithTheWindowFromTheHomeFolderOn) {
  WindowHost host;
  ASSERT_TRUE(host.ok());
  QDir folder(host.folder());
  ASSERT_TRUE(folder.mkdir("presets"));
  host.dialogs().answer = folder.filePath("presets/a.fxp");
  host.child<QAction>("savePresetAction")->trigger();
  // An empty answer stands for a cancelled dialog.
  host.dialogs().answer = QString();
  host.child<QAction>("loadPresetAction")->trigger();
  host.child<QAction>("loadBankAction")->trigger();
  ASSERT_EQ(host.dialogs().calls.size(), 3u);
  EXPECT_EQ(host.dialogs().calls[0].folder, QDir::homePath());
  EXPECT_EQ(host.dialogs().calls[1].folder, folder.filePath("presets"));
  // A cancelled dialog keeps the folder.
  EXPECT_EQ(host.dialogs().calls[2].folder, folder.filePath("presets"));

  // The first window is still alive with its folder changed, so starting from the home folder
  // shows that the two windows share nothing.
  WindowHost next;
  ASSERT_TRUE(next.ok());
  next.child<QAction>("loadPresetAction")->trigger();
  EXPECT_EQ(next.dialogs().calls.at(0).folder, QDir::homePath());
}

TEST(VstWindow, AFailedLoadWarnsAndKeepsTheListWhileABankLoadRebuildsIt) {
  WindowHost host;
  ASSERT_TRUE(host.ok());
  auto* box = host.child<QComboBox>("programComboBox");
  const QDir folder(host.folder());

  QFile corrupt(folder.filePath("corrupt.fxp"));
  ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
  // 96 bytes is the length of a preset that this effect saves: 56 bytes before the parameters and
  // 10 × 4 for their values. The file is thus refused for its content and not for its size.
  corrupt.write(QByteArray(96, 'x'));
  corrupt.close();
  host.dialogs().answer = corrupt.fileName();
  host.child<QAction>("loadPresetAction")->trigger();
  ASSERT_EQ(host.dialogs().warnings.size(), 1u);
  EXPECT_EQ(host.dialogs().warnings[0].title, "Deck 1 - gain");
  EXPECT_EQ(host.dialogs().warnings[0].text, "Failed to load FX Preset:<br>Not an FX Preset file");

  host.dialogs().answer = folder.filePath("missing.fxb");
  host.child<QAction>("loadBankAction")->trigger();
  ASSERT_EQ(host.dialogs().warnings.size(), 2u);
  EXPECT_EQ(host.dialogs().warnings[1].text, "Failed to load FX Bank:<br>Failed to read from file");
  EXPECT_EQ(comboItems(box), QStringList({"Program 1", "Program 2", "Program 3"}));

  // A bank whose first program has another name: loading it renames the list's item.
  host.plugin().setProgramName("Banked");
  host.dialogs().answer = folder.filePath("bank.fxb");
  host.child<QAction>("saveBankAction")->trigger();
  // With the old name back in the effect, "Banked" can reach the list only through the bank file.
  host.plugin().setProgramName("Program 1");
  EXPECT_EQ(box->itemText(0), "Program 1");
  host.dialogs().answer = folder.filePath("bank.fxb");
  host.child<QAction>("loadBankAction")->trigger();
  EXPECT_EQ(comboItems(box), QStringList({"Banked", "Program 2", "Program 3"}));
  // Still the two warnings from the failed loads: saving and loading the good bank added none.
  EXPECT_EQ(host.dialogs().warnings.size(), 2u);
}

TEST(VstWindow, TheTitleBarsCloseAsksTheEngineWhichHidesTheWindow) {
  WindowHost host;
  ASSERT_TRUE(host.ok());
  ASSERT_TRUE(host.showWindow());
  EXPECT_TRUE(host.window().isWindowShown());

  // close() returns false when the window refuses the close event. The window stays visible and
  // only raises closeRequestCounter, leaving the decision to the engine.
  EXPECT_FALSE(host.window().close());
  EXPECT_TRUE(host.window().isVisible());
  EXPECT_TRUE(host.engine().waitFor([](const auto& slot) { return slot.closeRequestCounter == 1; }));
  // The window stays until the engine says otherwise, and asks once.
  EXPECT_TRUE(host.window().isVisible());
  EXPECT_EQ(host.engine().pluginSlot()->closeRequestCounter, 1);

  // A visibilityRequest of 0 hides the window. This path must not count as another close by the
  // user, so the counter is still 1 afterwards.
  host.engine().control([](HostSlot& slot) { slot.visibilityRequest = 0; });
  EXPECT_TRUE(waitUntil([&] { return !host.window().isVisible(); }));
  EXPECT_FALSE(host.window().isWindowShown());
  EXPECT_EQ(host.engine().pluginSlot()->closeRequestCounter, 1);
}

TEST(VstWindow, ARealEffectWithAnEditorGetsTheGenericOneWithoutAnXWindow) {
  const QString path = "/usr/lib/vst/lsp-plugins/compressor-stereo.so";
  if (!QFile::exists(path))
    GTEST_SKIP() << path.toStdString() << " is not installed (scripts/setup.sh installs it)";
  WindowHost host(path);
  ASSERT_TRUE(host.ok());
  // The flag says that the effect does bring an editor, so the missing editor widget and the
  // generic grid below are the window's choice and not a lack in the effect.
  EXPECT_TRUE(Velk::VstAbi::effectFlags(host.plugin().effect()) & effFlagsHasEditor);
  EXPECT_EQ(host.window().editorWidget(), nullptr);
  EXPECT_EQ(grid(host)->rowCount(), 35);
  EXPECT_EQ(host.child<QComboBox>("programComboBox")->count(), 0);
}

TEST(VstWindow, ALeftButtonDragOnTheWindowItselfMovesIt) {
  WindowHost host;
  ASSERT_TRUE(host.ok());
  ASSERT_TRUE(host.showWindow());
  QWindow* window = host.window().windowHandle();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  // Read after the window is exposed, so that any placement done while showing it is not mistaken
  // for the drag.
  const QPoint start = host.window().pos();
  // The program label takes no clicks: the press reaches the window.
  QWidget* label = host.child<QWidget>("staticProgramLabel");
  const QPoint grip = label->mapTo(&host.window(), label->rect().center());
  QTest::mousePress(window, Qt::LeftButton, {}, grip);
  // The point is relative to the window where it stood at the press. The window must move by the
  // mouse's distance, (30, 20), keeping the grip under the mouse, and not jump its corner to the
  // pointer.
  QTest::mouseMove(window, grip + QPoint(30, 20));
  EXPECT_EQ(host.window().pos(), start + QPoint(30, 20));
  // The window followed the mouse, so the mouse is over the grip again.
  QTest::mouseRelease(window, Qt::LeftButton, {}, grip);
  EXPECT_EQ(host.window().pos(), start + QPoint(30, 20));

  // Released: moving the mouse moves the window no more.
  QTest::mouseMove(window, grip + QPoint(30, 20));
  EXPECT_EQ(host.window().pos(), start + QPoint(30, 20));
}
