// The keyboard as the controller device handler owns it: device number 0, the panel's records
// through the handler, "KeyboardAssignments.xml" read at start-up (the user's, else the preset one)
// and written, and the handler's states that reach the learner.
#include <gtest/gtest.h>

#include <QKeySequence>

#include "AssignmentFileTestSupport.h"
#include "common/keyboard/KeyEventRecord.h"
#include "common/state/translators/IntegerTranslator.h"
#include "fakes/PanelFrames.h"

namespace KeyboardHandlerTestLocal {

using namespace AssignmentFiles;
using namespace AssignmentRecord;
constexpr char kPlay[] = "/Engine/Deck1/Deck/Play";

// Wraps key elements in the root element the keyboard file uses. An empty argument gives a
// well-formed file with no keys, which the start-up test relies on.
QByteArray keyFile(const QByteArray& elements) {
  return document(elements, "VelkKeyboardAssignments");
}

// Gives Play a two-state Off/On value before any key exists, so that a ToggleValues key has two
// values to move between and playing() can read the result.
struct KeyboardTree : FileTree {
  KeyboardTree() { property(kPlay)->setState(TwoStateTranslator::createInitialState(false, false, "Off", "On"), true); }
  // Sends a press and then a release with the same key and scan code, so no key stays held between
  // calls. The records go in through the handler, not straight to the keyboard device. Each
  // record's bytes live until its call ends.
  void type(int key, int scanCode) {
    for (int type : {Velk::KeyEventRecord::kPress, Velk::KeyEventRecord::kRelease})
      handler->processKeyEvent(PanelFrames::keyRecord(type, key, scanCode).constData());
  }
  bool playing() { return isOn(property(kPlay)); }
  // The targets come in the order the keyboard holds its assignments, and the tests compare them
  // as ordered lists.
  QStringList keyTargets() {
    QStringList targets;
    for (KeyInputAssignment* key : handler->keyboard()->keyAssignments())
      targets << key->targetPath();
    return targets;
  }
};

TEST(KeyboardHandler, TheKeyboardIsDeviceZeroAndTakesThePanelsRecords) {
  KeyboardTree tree;
  ASSERT_NE(tree.handler->keyboard(), nullptr);
  EXPECT_EQ(tree.handler->keyboard()->id(), 0);
  EXPECT_EQ(tree.handler->keyboard()->name(), "Keyboard");
  KeyInputAssignment* key = tree.handler->keyboard()->createKeyAssignment(2);
  key->setTargetPath(kPlay);
  key->setKey(Qt::Key_P);
  key->setKeyInteractionType(ToggleValues);
  // The assignment holds the key code of P, not a scan code, so it matches on the first number
  // here; 33 plays no part in the match.
  tree.type(Qt::Key_P, 33);
  EXPECT_TRUE(tree.playing());
  // The learner hands the keyboard its requests.
  tree.learner->setDefaultAssignmentsPath(VELK_SHIPPED_ASSIGNMENTS);
  // Writing the learn path is what asks for a learn, so the defaults folder has to be set before
  // it. The next key typed then becomes the assignment.
  tree.setText("/Engine/AssignmentLearner/LearnPath", kPlay);
  tree.type(Qt::Key_L, 46);
  // The learned key is added beside the first one: P and L now both drive Play, hence the same
  // path twice.
  EXPECT_EQ(tree.keyTargets(), (QStringList{kPlay, kPlay}));
}

TEST(KeyboardHandler, TheStartUpReadsTheUsersKeyboardFileAndWritesItBack) {
  KeyboardTree tree;
  writeText(tree.userFile("KeyboardAssignments.xml"),
            keyFile(" <KeyAssignment DestinationPath=\"/Engine/Deck1/Deck/Play\" Key=\"33\" "
                    "KeyInteraction=\"ToggleValues\" UseScanCode=\"True\"/>\n"));
  // The preset file names another target than the user's file, so the list of targets shows which
  // of the two was read.
  writeText(tree.presetFile("KeyboardAssignments.xml"),
            keyFile(" <KeyAssignment DestinationPath=\"/Engine/Preset\" Key=\"1\"/>\n"));
  tree.handler->analyzeMidiDevices(true);
  ASSERT_EQ(tree.keyTargets(), QStringList{kPlay});
  // The device part of the path comes from the keyboard's number 0, and the first key read from a
  // file gets number 2.
  EXPECT_EQ(tree.handler->keyboard()->keyAssignments()[0]->assignmentPath(), "/Engine/Device0/Assignment2");
  tree.type(Qt::Key_P, 33);
  EXPECT_TRUE(tree.playing());

  // Written under another name, so the comparison cannot pass by reading back the file the test
  // itself made.
  ASSERT_TRUE(tree.handler->writeKeyboardAssignments(tree.userFile("Written.xml")));
  EXPECT_EQ(readText(tree.userFile("Written.xml")),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VelkKeyboardAssignments>\n"
            " <KeyAssignment DestinationPath=\"/Engine/Deck1/Deck/Play\" Key=\"33\" KeyInteraction=\"ToggleValues\" "
            "UseScanCode=\"True\"/>\n</VelkKeyboardAssignments>\n");

  // A later analysis reads no keyboard file.
  writeText(tree.userFile("KeyboardAssignments.xml"), keyFile(""));
  // The user's file now holds no keys. Had this analysis read it, the list would be empty instead
  // of still holding Play.
  tree.handler->analyzeMidiDevices(false);
  EXPECT_EQ(tree.keyTargets(), QStringList{kPlay});
}

TEST(KeyboardHandler, WithoutAUserFileThePresetOneIsRead) {
  KeyboardTree tree;
  writeText(tree.presetFile("KeyboardAssignments.xml"),
            keyFile(" <KeyAssignment DestinationPath=\"/Engine/Preset\" Key=\"80\"/>\n"));
  tree.handler->analyzeMidiDevices(true);
  EXPECT_EQ(tree.keyTargets(), QStringList{"/Engine/Preset"});
}

TEST(KeyboardHandler, AReadKeepsTheTellExpressionKeysAndTheirNumbers) {
  KeyboardTree tree;
  KeyInputAssignment* told = tree.handler->keyboard()->createKeyAssignment(2);
  told->setTargetPath("/Engine/SnapShots/SnapShot1/Recall");
  told->setKey(Qt::Key_S);
  told->setTellExpression(true);
  // This key has number 3 and no tell expression, so the read below drops it while the one
  // numbered 2 stays.
  tree.handler->keyboard()->createKeyAssignment(3)->setTargetPath("/Engine/Gone");
  writeText(tree.userFile("Keys.xml"), keyFile(" <KeyAssignment DestinationPath=\"/Engine/Deck1/Deck/Play\" "
                                               "Key=\"80\"/>\n"));
  ASSERT_TRUE(tree.handler->readKeyboardAssignments(tree.userFile("Keys.xml")));
  // The kept key comes first and the one from the file after it.
  EXPECT_EQ(tree.keyTargets(), (QStringList{"/Engine/SnapShots/SnapShot1/Recall", kPlay}));
  // Number 2 is still in use and 3 became free with the dropped key, so the key read from the file
  // gets 3.
  EXPECT_EQ(tree.handler->keyboard()->keyAssignments()[1]->assignmentPath(), "/Engine/Device0/Assignment3")
      << "the kept key's number is not taken again";

  // A file that cannot be read leaves the keys as they were.
  writeText(tree.userFile("Broken.xml"), "<VelkKeyboardAssignments><KeyAssignment");
  // The element is cut off in the middle of its tag, so the read returns false. Both keys survive,
  // including the one from the earlier file that a successful read would have replaced.
  EXPECT_FALSE(tree.handler->readKeyboardAssignments(tree.userFile("Broken.xml")));
  EXPECT_EQ(tree.keyTargets().size(), 2);
}

TEST(KeyboardHandler, EscapeLearningCancelsAndADeletedStateLosesItsKeys) {
  KeyboardTree tree;
  // Any value other than -1 would do here: it makes the reset to -1 after the escape visible.
  tree.learner->stateMap()
      ->getProperty("/Engine/AssignmentLearner/LearnActionCurrentId")
      ->translatorAs<IntegerTranslator>()
      ->setValue(4);
  tree.setText("/Engine/AssignmentLearner/LearnPath", kPlay);
  tree.setOn(tree.node("EscapeLearning"), true);
  EXPECT_EQ(StringTranslator::stringOf(tree.property("/Engine/AssignmentLearner/LearnPath")->state()), "");
  EXPECT_EQ(tree.property("/Engine/AssignmentLearner/LearnActionCurrentId")->translatorAs<IntegerTranslator>()->value(),
            -1);
  // The same key press creates an assignment in the first test, where a learn is waiting for it.
  tree.type(Qt::Key_L, 46);
  EXPECT_TRUE(tree.keyTargets().isEmpty()) << "no learn is out";

  KeyInputAssignment* key = tree.handler->keyboard()->createKeyAssignment(2);
  key->setTargetPath("/Engine/SnapShots/SnapShot1/Recall");
  // The path written here names the state that is gone. By the time the call returns, the keys
  // aimed at it are removed and the request state is empty again, so the checks need no waiting.
  tree.setText("/Engine/ControllerDevicesControl/DeletedProperty", "/Engine/SnapShots/SnapShot1/Recall");
  EXPECT_TRUE(tree.keyTargets().isEmpty());
  EXPECT_EQ(tree.text("DeletedProperty"), "");
}

// The shipped keyboard file: a letter alone works its deck, but with Ctrl or Alt held it leaves the
// deck to the window's shortcuts (Ctrl+P opens the set-up, Ctrl+A selects a list's songs), and the
// modifier's release lets the letter act again.
TEST(KeyboardHandler, TheShippedLettersActOnlyWithoutAModifier) {
  const struct {
    int key;
    int scanCode;
  } modifiers[] = {{Qt::Key_Control, 37}, {Qt::Key_Alt, 64}};
  // Each modifier gets a tree of its own, so Play starts Off both times and no key is left held
  // from the round before.
  for (const auto& modifier : modifiers) {
    SCOPED_TRACE(QKeySequence(modifier.key).toString().toStdString());
    KeyboardTree tree;
    // QFile::copy does not create missing folders, so the preset folder has to exist first.
    ASSERT_TRUE(QDir().mkpath(tree.presetFile("")));
    ASSERT_TRUE(QFile::copy(QString(VELK_SHIPPED_ASSIGNMENTS) + "/PresetAssignmentFiles/KeyboardAssignments.xml",
                            tree.presetFile("KeyboardAssignments.xml")));
    tree.handler->analyzeMidiDevices(true);
    // Sends a single record, so that a modifier can stay held while letters are typed; tree.type
    // would release it at once.
    const auto press = [&](int type, int key, int scanCode) {
      tree.handler->processKeyEvent(PanelFrames::keyRecord(type, key, scanCode).constData());
    };
    press(Velk::KeyEventRecord::kPress, modifier.key, modifier.scanCode);
    // Play goes Off, Off, On, Off over the three letters: the first is ignored under the modifier,
    // the second switches on and the third switches off.
    tree.type(Qt::Key_A, 38);
    EXPECT_FALSE(tree.playing()) << "the letter with the modifier held";
    press(Velk::KeyEventRecord::kRelease, modifier.key, modifier.scanCode);
    tree.type(Qt::Key_A, 38);
    EXPECT_TRUE(tree.playing()) << "the letter alone";
    tree.type(Qt::Key_A, 38);
    EXPECT_FALSE(tree.playing()) << "and again";
  }
}

}  // namespace KeyboardHandlerTestLocal
