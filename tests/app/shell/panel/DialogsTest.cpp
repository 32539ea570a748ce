// QML dialogs and message boxes opened through the context object: their context properties, the
// keys that finish a box, Escape, re-use of an open dialog and the lists the context object keeps.

#include <gtest/gtest.h>

#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "LocalStateMap.h"
#include "app/panel/DeclarativeDialog.h"
#include "app/panel/DeclarativeMessageBox.h"
#include "app/panel/VelkDeclarativeView.h"
#include "app/panel/VelkScriptRoot.h"
#include "common/keyboard/KeyboardHandler.h"
#include "fakes/FakePanelServices.h"

namespace {

// Records what the QML saw while its file loaded.
const char kBoxQml[] =
    "import QtQuick 2.0\n"
    "Rectangle { width: 300; height: 100\n"
    "  property string seenTitle: Title\n"
    "  property int seenButtons: ButtonNumber\n"
    "  Component.onCompleted: Dialog.adjustSize(300, 100) }\n";
// Reads only Title from its context, so it loads for dialogs that have no buttons. The seenTitle
// property is a binding, so a later change of Title shows up in it too.
const char kDialogQml[] =
    "import QtQuick 2.0\n"
    "Rectangle { width: 200; height: 80\n"
    "  property string seenTitle: Title\n"
    "  Component.onCompleted: Dialog.adjustSize(200, 80) }\n";

// Googletest builds a new fixture for each test, so every test starts with its own skin directory
// and a root whose dialog and box lists are empty.
class DialogsTest : public ::testing::Test {
protected:
  // The skin path and the files must be in place before a test asks root for a dialog. Boxes
  // created without a file name get their QML from MessageBox.qml, which is why that file holds
  // the text with seenButtons.
  void SetUp() override {
    services.skin = skin.path();
    write("MessageBox.qml", kBoxQml);
    write("Settings.qml", kDialogQml);
    write("SplashScreen.qml", kDialogQml);
  }
  // Opening with WriteOnly truncates, so writing an existing name replaces its content. A failed
  // ASSERT_TRUE leaves only this helper, not the test that called it. The file is flushed and
  // closed when it goes out of scope.
  void write(const QString& name, const char* text) {
    QFile file(QDir(skin.path()).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  // Reads a property of the loaded QML root, which proves that the QML itself saw the value.
  // Without a root object the result is an invalid QVariant, which turns into an empty string or 0
  // in the comparisons.
  static QVariant seen(DeclarativeDialog* dialog, const char* name) {
    return dialog->view()->rootObject() ? dialog->view()->rootObject()->property(name) : QVariant();
  }
  // Reads the value straight from the context, so it also works for names the test QML never
  // copies into a property, such as Caller or Message.
  static QVariant context(DeclarativeDialog* dialog, const char* name) {
    return dialog->view()->rootContext()->contextProperty(name);
  }

  // Members are destroyed in reverse order: root goes first, while the services and the state map
  // it was given still exist, and the directory is removed last.
  QTemporaryDir skin;
  LocalStateMap states;
  FakePanelServices services;
  VelkScriptRoot root{states.map(), &services, nullptr};
};

TEST_F(DialogsTest, AButtonsKeyFinishesTheBoxWithItsRole) {
  struct Case {
    Qt::Key key;
    int role;
  };
  // Return is the second key of "Yes" and so gives 1 as Y does. Escape belongs to no button; its 0
  // is the dialog's rejected result, which happens to equal the role of "No".
  const Case cases[] = {{Qt::Key_Y, 1}, {Qt::Key_Return, 1}, {Qt::Key_N, 0}, {Qt::Key_A, 2}, {Qt::Key_Escape, 0}};
  for (const Case& each : cases) {
    const QList<MessageBoxButton> buttons = {{"Yes", {QKeySequence("Y"), QKeySequence("RETURN")}, 1},
                                             {"No", {QKeySequence("N")}, 0},
                                             {"Always", {QKeySequence("A")}, 2}};
    DeclarativeMessageBox* box = root.createMessageBox("Default", "Quit", "Do you?", buttons);
    ASSERT_NE(box, nullptr);
    // The shortcuts are made on the box's own copy of the buttons: the caller's list stays without
    // them, while the copy of "Yes" has two, one for each of its key sequences.
    EXPECT_TRUE(buttons[0].shortcuts.isEmpty());
    EXPECT_EQ(box->buttons()[0].shortcuts.size(), 2);
    EXPECT_TRUE(box->isModal());
    EXPECT_EQ(seen(box, "seenTitle").toString(), "Quit");
    EXPECT_EQ(seen(box, "seenButtons").toInt(), 3);
    EXPECT_EQ(context(box, "ButtonTextList").toStringList(), QStringList({"Yes", "No", "Always"}));
    EXPECT_EQ(context(box, "Message").toString(), "Do you?");
    // This size comes from the QML calling Dialog.adjustSize(300, 100) on completion, so Dialog
    // must have been in the context by the time the file loaded.
    EXPECT_EQ(box->size(), QSize(300, 100));
    QSignalSpy finished(box, &QDialog::finished);
    QPointer<DeclarativeMessageBox> guard(box);
    box->activateWindow();
    // Qt matches shortcuts against the active window, so a key sent before activation could be
    // lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(box));
    // Called from anything but its shortcuts, returnValue does nothing.
    box->returnValue();
    EXPECT_TRUE(finished.isEmpty());
    QTest::keyClick(box, each.key);
    ASSERT_EQ(finished.size(), 1) << each.key;
    EXPECT_EQ(finished.at(0).at(0).toInt(), each.role) << each.key;
    // The box deletes itself after finishing, but not at once, so the check runs the event loop
    // until the guard turns null. Only then is its removal from the list tested.
    QTRY_VERIFY(guard.isNull());
    EXPECT_TRUE(root.messageBoxes().isEmpty());
  }
}

// A skin opens a box itself, describing its buttons as script objects; the box stays alive while the
// script holds it and ends by a button's key.
TEST_F(DialogsTest, QmlOpensABoxWithButtonsItDescribes) {
  write("Custom.qml", kBoxQml);
  QQmlEngine engine;
  engine.rootContext()->setContextProperty("Velk", &root);
  QQmlComponent component(&engine);
  component.setData(
      "import QtQuick 2.0\n"
      "QtObject {\n"
      "  property var buttons: [{text: 'Delete', keys: ['D', 'RETURN'], role: 1},\n"
      "                         {text: 'Keep', keys: ['K'], role: 0}]\n"
      "  property QtObject plain: Velk.createMessageBox('Default', 'Crate', 'Delete it?', buttons)\n"
      "  property QtObject custom: Velk.createMessageBox('Info', 'T', 'M', [], 'Custom.qml') }\n",
      QUrl());
  // The caller owns what create() returns. Building the object evaluates both createMessageBox
  // calls, so the two boxes exist from here on.
  std::unique_ptr<QObject> script(component.create());
  ASSERT_TRUE(script) << component.errorString().toStdString();
  auto* box = qobject_cast<DeclarativeMessageBox*>(script->property("plain").value<QObject*>());
  auto* custom = qobject_cast<DeclarativeMessageBox*>(script->property("custom").value<QObject*>());
  ASSERT_NE(box, nullptr);
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(root.messageBoxes().size(), 2);
  EXPECT_TRUE(custom->qmlPath().endsWith("Custom.qml"));
  EXPECT_EQ(context(custom, "ButtonNumber").toInt(), 0);
  EXPECT_EQ(context(box, "ButtonTextList").toStringList(), QStringList({"Delete", "Keep"}));
  ASSERT_EQ(box->buttons().size(), 2);
  EXPECT_EQ(box->buttons()[0].keys, (QList<QKeySequence>{QKeySequence("D"), QKeySequence("RETURN")}));
  EXPECT_EQ(box->buttons()[1].role, 0);
  // The script's collector leaves the boxes alone.
  QPointer<DeclarativeMessageBox> guard(box);
  engine.collectGarbage();
  // Objects given up by the collector may be deleted through deleteLater. Delivering those
  // deletions now keeps the guard check from passing merely because they are still pending.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(guard.isNull());
  // Closed first so that it does not compete with the other box for activation and the key press.
  custom->close();
  QSignalSpy finished(box, &QDialog::finished);
  box->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(box));
  QTest::keyClick(box, Qt::Key_D);
  ASSERT_EQ(finished.size(), 1);
  EXPECT_EQ(finished.at(0).at(0).toInt(), 1);
}

TEST_F(DialogsTest, ABoxWithoutButtonsEndsOnlyByEscapeOrItsQml) {
  DeclarativeMessageBox* box = root.createMessageBox("Default", "Note", "Nothing to choose", {});
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(context(box, "ButtonNumber").toInt(), 0);
  EXPECT_TRUE(context(box, "ButtonTextList").toStringList().isEmpty());
  QSignalSpy finished(box, &QDialog::finished);
  // With an empty button list no key is bound to a role, so Y leaves the box open. Escape works
  // without any button and finishes with 0.
  QTest::keyClick(box, Qt::Key_Y);
  EXPECT_TRUE(finished.isEmpty());
  QTest::keyClick(box, Qt::Key_Escape);
  ASSERT_EQ(finished.size(), 1);
  EXPECT_EQ(finished.at(0).at(0).toInt(), 0);
}

TEST_F(DialogsTest, TheSimpleBoxIsAlwaysAWarningWithOneCloseButton) {
  root.createSimpleMessageBox("Default", "Error", "Disk full", QString());
  ASSERT_EQ(root.messageBoxes().size(), 1);
  auto* box = qobject_cast<DeclarativeMessageBox*>(root.messageBoxes().first());
  // The title "Error" passed above is dropped in favour of the fixed one.
  EXPECT_EQ(context(box, "Title").toString(), "Warning");
  EXPECT_EQ(context(box, "ButtonTextList").toStringList(), QStringList({"Close"}));
  EXPECT_EQ(box->buttons()[0].keys,
            QList<QKeySequence>({QKeySequence("C"), QKeySequence("ENTER"), QKeySequence("RETURN")}));
  EXPECT_EQ(box->buttons()[0].role, 1);
  // Deleting a box directly, without finishing it, must also take it off the list, or the list
  // would keep a dangling pointer.
  delete box;
  EXPECT_TRUE(root.messageBoxes().isEmpty());

  // Without a state map no box is made: one call returns null, and the other, whose result is not
  // used, is judged by the list staying empty.
  VelkScriptRoot withoutMap(nullptr, &services, nullptr);
  EXPECT_EQ(withoutMap.createMessageBox("Default", "T", "M", {}), nullptr);
  withoutMap.createSimpleMessageBox("Default", "T", "M", QString());
  EXPECT_TRUE(withoutMap.messageBoxes().isEmpty());
}

TEST_F(DialogsTest, ReusingAnOpenDialogChangesItsTitleButNotTheWindowTitle) {
  QObject first;
  QObject second;
  root.createDialogWithCaller("Settings.qml", "Settings", false, false, nullptr, false, &first);
  ASSERT_EQ(root.dialogs().size(), 1);
  DeclarativeDialog* dialog = root.dialogs().first();
  EXPECT_EQ(dialog->windowTitle(), "Settings");
  EXPECT_EQ(seen(dialog, "seenTitle").toString(), "Settings");
  EXPECT_EQ(context(dialog, "Caller").value<QObject*>(), &first);
  EXPECT_TRUE(dialog->isVisible());

  // The same QML file finds the open dialog again. Title and Caller are replaced, but the third
  // argument, now true, does not make the existing dialog modal.
  root.createDialogWithCaller("Settings.qml", "Preferences", true, false, nullptr, true, &second);
  ASSERT_EQ(root.dialogs().size(), 1);
  EXPECT_EQ(root.dialogs().first(), dialog);
  EXPECT_EQ(dialog->windowTitle(), "Settings");
  EXPECT_EQ(seen(dialog, "seenTitle").toString(), "Preferences");
  EXPECT_EQ(context(dialog, "Caller").value<QObject*>(), &second);
  EXPECT_FALSE(dialog->isModal());

  QSignalSpy finished(dialog, &QDialog::finished);
  QTest::keyClick(dialog, Qt::Key_Escape);
  ASSERT_EQ(finished.size(), 1);
  EXPECT_EQ(finished.at(0).at(0).toInt(), 0);
  QTRY_VERIFY(root.dialogs().isEmpty());
}

TEST_F(DialogsTest, TheSplashScreenClosesByItsNameInAnyCaseAndTheRestTogether) {
  // On a case-sensitive file system this is a second file beside SplashScreen.qml; elsewhere it
  // rewrites that file with the same text.
  write("splashscreen.qml", kDialogQml);
  root.createDialog("Settings.qml", "Settings", false, false, nullptr, false);
  root.createDialog("splashscreen.qml", "Welcome", false, false, nullptr, false);
  ASSERT_EQ(root.dialogs().size(), 2);
  root.closeAndRemoveSplashScreen();
  // Removal may need the event loop, so the count is polled. It drops from 2 to 1 because only the
  // splash screen closes.
  QTRY_COMPARE(root.dialogs().size(), 1);
  EXPECT_TRUE(root.dialogs().first()->qmlPath().endsWith("Settings.qml"));
  root.createDialog("SplashScreen.qml", "Welcome", false, true, nullptr, false);
  ASSERT_EQ(root.dialogs().size(), 2);
  root.closeAndRemoveDialogs();
  QTRY_VERIFY(root.dialogs().isEmpty());
}

TEST_F(DialogsTest, ADialogRaisesTheDialogKeyboardStateWhileShown) {
  // The last argument creates the dialog hidden, which allows the key count to be taken before it
  // is shown.
  root.createDialog("Settings.qml", "Settings", false, false, nullptr, true);
  ASSERT_EQ(root.dialogs().size(), 1);
  DeclarativeDialog* dialog = root.dialogs().first();
  EXPECT_FALSE(dialog->isVisible());
  // "Dialog" keeps Escape, Return and the editing keys for the GUI; "Default" only three keys.
  const auto keptKeys = [&] { return services.keyboard->keyboardHandler()->blackList().size(); };
  // The lambda reads the list afresh on each call: 3 keys while hidden, 9 once shown, and 3 again
  // after hiding, so the state is released without the dialog being closed.
  EXPECT_EQ(keptKeys(), 3);
  dialog->show();
  EXPECT_EQ(keptKeys(), 9);
  dialog->hide();
  EXPECT_EQ(keptKeys(), 3);
}

}  // namespace
