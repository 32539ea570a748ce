// The keyboard device as the panel drives it with key records: the key index and its order of
// lookup, the exclusive rule of tell-expression keys, records from another thread, and learning
// (keys a learn leaves alone, ending it, the Shift twin, snapshot keys, learning into an existing
// assignment, and the numbers a learn hands out).
#include <gtest/gtest.h>

#include <QThread>
#include <set>
#include <thread>

#include "KeyboardTestSupport.h"
#include "support/WaitUntil.h"

namespace KeyboardDeviceTestLocal {

using namespace AssignmentRecord;
constexpr char kPlay[] = "/Engine/Deck1/Deck/Play";
constexpr char kCue[] = "/Engine/Deck1/Deck/Cue";

/// Records every value a property takes and the thread it took it on.
class ValueLog : public Property::Observer {
public:
  /// Logs from the next change on (observing reports the current value at once).
  explicit ValueLog(Property* property) : _property(property) {
    // The observer reports the current value during this call, which is why the logs are cleared
    // after it and not before.
    property->addObserver(this);
    values.clear();
    threads.clear();
  }
  // The log has to be destroyed before its property. In the test it is declared after the fixture
  // that owns the property, so it goes first.
  ~ValueLog() override { _property->removeObserver(this); }
  // Both logs grow together, so the entries at one index belong to the same change.
  void stateChanged(Property* property) override {
    values.push_back(ControllerMap::valueOf(property));
    threads.push_back(QThread::currentThread());
  }
  std::vector<float> values;
  std::vector<QThread*> threads;

private:
  Property* _property;
};

// Keeps the keyboard's own order. The paths end in the assignment's number, so they also show
// which numbers a learn gave out.
QStringList pathsOf(KeyboardDevice& keyboard) {
  QStringList paths;
  for (KeyInputAssignment* assignment : keyboard.keyAssignments())
    paths << assignment->assignmentPath();
  return paths;
}

// ---- keys -----------------------------------------------------------------------------------------

TEST(KeyboardDevice, ThePanelsRecordsDriveAHold) {
  KeyboardFixture f;
  Property* play = f.twoState(kPlay);
  f.assign(Qt::Key_A, kPlay, HoldAction);
  f.press(Qt::Key_A, 38);
  EXPECT_EQ(ControllerMap::valueOf(play), 1.0f);
  f.release(Qt::Key_A, 38);
  EXPECT_EQ(ControllerMap::valueOf(play), 0.0f);
}

// The device looks for a list under the key code first and tries the scan code only if there is
// none. A and scan code 38 both have a list here, so pressing them together shows which one wins;
// B has none and falls through to 38.
TEST(KeyboardDevice, TheScanCodeIsLookedUpOnlyWhenTheKeyCodeHasNoList) {
  KeyboardFixture f;
  Property* byCode = f.twoState(kPlay);
  Property* byScan = f.twoState(kCue);
  f.assign(Qt::Key_A, kPlay, TriggerAction);
  f.assign(38, kCue, TriggerAction, true);

  f.press(Qt::Key_A, 38);
  EXPECT_EQ(ControllerMap::valueOf(byCode), 1.0f);
  EXPECT_EQ(ControllerMap::valueOf(byScan), 0.0f) << "the key code's list was found first";

  f.press(Qt::Key_B, 38);
  EXPECT_EQ(ControllerMap::valueOf(byScan), 1.0f) << "no list for B: the scan code's";
}

// The plain assignment is added first and would act on its own, so it is the flag on the second
// one that silences it, not the order.
TEST(KeyboardDevice, OfTwoAssignmentsOnOneKeyOnlyTheTellExpressionOneActs) {
  KeyboardFixture f;
  Property* told = f.twoState(kPlay);
  Property* plain = f.twoState(kCue);
  f.assign(Qt::Key_A, kCue, TriggerAction);
  f.assign(Qt::Key_A, kPlay, TriggerAction)->setTellExpression(true);
  f.press(Qt::Key_A, 38);
  EXPECT_EQ(ControllerMap::valueOf(told), 1.0f);
  EXPECT_EQ(ControllerMap::valueOf(plain), 0.0f);
}

TEST(KeyboardDevice, ARecordFromAnotherThreadActsOnTheEngineThreadInOrder) {
  KeyboardFixture f;
  Property* play = f.twoState(kPlay);
  f.assign(Qt::Key_A, kPlay, HoldAction);
  ValueLog log(play);
  // The three records are handed over from a foreign thread. Each must wait for the engine thread,
  // and a press, release, press run keeps a swapped or merged record from going unnoticed.
  std::thread plugInHost([&] {
    f.press(Qt::Key_A, 38);
    f.release(Qt::Key_A, 38);
    f.press(Qt::Key_A, 38);
  });
  // Joining first means that all three records have been handed over and that no other thread is
  // running while the log is read.
  plugInHost.join();
  EXPECT_TRUE(log.values.empty()) << "nothing acts on the handing thread";
  // The records are carried out during this wait, on the thread that runs the test.
  ASSERT_TRUE(TestSupport::waitUntil([&] { return log.values.size() >= 3; }));
  EXPECT_EQ(log.values, (std::vector<float>{1.0f, 0.0f, 1.0f}));
  for (QThread* thread : log.threads)
    EXPECT_EQ(thread, QThread::currentThread());
}

// ---- learning -------------------------------------------------------------------------------------

class KeysALearnLeavesAlone : public KeyboardFixture, public ::testing::TestWithParam<int> {};

TEST_P(KeysALearnLeavesAlone, TheyActAndTheLearnStaysOut) {
  Property* cue = twoState(kCue);
  twoState(kPlay);
  // The key already has an assignment to another target, so the press has a visible effect that
  // shows it was handled as usual.
  assign(GetParam(), kCue, TriggerAction);
  learn(kPlay);
  press(GetParam(), 50);
  EXPECT_EQ(valueOf(cue), 1.0f);
  // Still one assignment and still the same learn path: the key was neither learned nor did it end
  // the learn.
  EXPECT_EQ(keyboard->keyAssignments().size(), 1u);
  EXPECT_EQ(learnerText("LearnPath"), kPlay);
}

// Return and Enter are two different keys in Qt, the second being the one on the keypad, so both
// are listed.
INSTANTIATE_TEST_SUITE_P(KeyboardDevice, KeysALearnLeavesAlone,
                         ::testing::Values(Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_Return, Qt::Key_Enter,
                                           Qt::Key_CapsLock, Qt::Key_Delete, Qt::Key_F1, Qt::Key_F2, Qt::Key_F3,
                                           Qt::Key_F4, Qt::Key_F5, Qt::Key_F6, Qt::Key_F7, Qt::Key_F8, Qt::Key_F9,
                                           Qt::Key_F10, Qt::Key_F11, Qt::Key_F12));

TEST(KeyboardDevice, EscapeEndsALearnWithoutChange) {
  KeyboardFixture f;
  f.twoState(kPlay);
  f.assign(Qt::Key_X, kPlay, TriggerAction);
  f.learn(kPlay);
  f.press(Qt::Key_Escape, 9);
  EXPECT_EQ(f.learnerText("LearnPath"), "");
  EXPECT_EQ(f.keyboard->keyAssignments().size(), 1u);
  // A key that a running learn would have taken. The count staying at one shows that Escape closed
  // the learn and did not merely skip a key.
  f.typeKey(Qt::Key_Q, 24);
  EXPECT_EQ(f.keyboard->keyAssignments().size(), 1u) << "the learn is over";
}

TEST(KeyboardDevice, BackspaceEndsALearnAndRemovesWhatWasBoundToItsPaths) {
  KeyboardFixture f;
  Property* play = f.twoState(kPlay);
  f.twoState(kCue);
  f.assign(Qt::Key_X, kPlay, TriggerAction);
  f.assign(Qt::Key_Y, kCue, TriggerAction);
  f.learn(kPlay);
  // Backspace removes the assignments bound to the learned path and leaves those of other targets,
  // so Y's assignment to the cue must survive.
  f.press(Qt::Key_Backspace, 22);
  EXPECT_EQ(f.learnerText("LearnPath"), "");
  ASSERT_EQ(f.keyboard->keyAssignments().size(), 1u);
  EXPECT_EQ(f.keyboard->keyAssignments()[0]->targetPath(), kCue);
  // The key must also be gone from the index used for lookup, not only from the list, so pressing
  // it may no longer start the deck.
  f.press(Qt::Key_X, 53);
  EXPECT_EQ(ControllerMap::valueOf(play), 0.0f);
}

TEST(KeyboardDevice, IncDecViaShiftLearnsAnIncrementAndItsShiftedDecrement) {
  KeyboardFixture f;
  Property* volume = f.continuous("/Engine/Deck1/Deck/Volume", 0.5f);
  Property* gain = f.continuous("/Engine/Deck1/Deck/Gain", 0.5f);
  // The first path gets the plain key and the second gets the same key with Shift.
  f.learn("/Engine/Deck1/Deck/Volume", "/Engine/Deck1/Deck/Gain", AssignmentLearner::IncDecViaShift);
  f.press(Qt::Key_K, 45);
  f.release(Qt::Key_K, 45);

  ASSERT_EQ(f.keyboard->keyAssignments().size(), 2u);
  // The Shift twin is listed before the main assignment.
  KeyInputAssignment* shifted = f.keyboard->keyAssignments()[0];
  KeyInputAssignment* plain = f.keyboard->keyAssignments()[1];
  EXPECT_EQ(plain->targetPath(), "/Engine/Deck1/Deck/Volume");
  EXPECT_EQ(plain->keyInteractionType(), IncValue);
  EXPECT_EQ(plain->conditionValue("Shift"), "Released");
  // A resolution of 1 makes a single step as large as the whole range. The plain press takes the
  // volume from 0.5 to its upper end, 1.0, and the shifted one takes the gain from 0.5 down to
  // 0.0.
  EXPECT_EQ(plain->resolution(), 1.0f);
  EXPECT_EQ(shifted->targetPath(), "/Engine/Deck1/Deck/Gain");
  EXPECT_EQ(shifted->keyInteractionType(), DecValue);
  EXPECT_EQ(shifted->conditionValue("Shift"), "Pressed");
  EXPECT_EQ(shifted->resolution(), 1.0f);
  EXPECT_EQ(plain->key(), 45) << "a key with a scan code is learned by it";
  EXPECT_TRUE(plain->useScanCode());
  EXPECT_EQ(f.learnerText("LearnPath"), "") << "the learn is over";

  f.press(Qt::Key_K, 45);
  EXPECT_EQ(ControllerMap::valueOf(volume), 1.0f);
  // The conditions read the state of the modifier, so Shift is set there and no Shift key is
  // pressed.
  f.select("Shift", 1);
  f.press(Qt::Key_K, 45);
  EXPECT_EQ(ControllerMap::valueOf(gain), 0.0f);
  EXPECT_EQ(ControllerMap::valueOf(volume), 1.0f);
}

TEST(KeyboardDevice, ASnapshotKeyKeepsTheModifiersHeldWhenItWasLearned) {
  KeyboardFixture f;
  Property* snapshot = f.twoState("/Engine/SnapShots/SnapShot1/Recall");
  f.select("Shift", 1);
  f.setLearnerText("LearnSnapShot", "/Engine/SnapShots/SnapShot1/Recall");
  f.press(Qt::Key_S, 39);

  ASSERT_EQ(f.keyboard->keyAssignments().size(), 1u);
  KeyInputAssignment* learned = f.keyboard->keyAssignments()[0];
  // A snapshot key is stored by its key code, here S, although the press also carried a scan code;
  // an ordinary learn prefers the scan code.
  EXPECT_EQ(learned->key(), int(Qt::Key_S));
  EXPECT_FALSE(learned->useScanCode());
  EXPECT_EQ(learned->keyInteractionType(), HoldAction);
  EXPECT_TRUE(learned->hasTellExpression());
  // The modifiers that were up are recorded too, as "Released", so the key recalls the snapshot
  // only with exactly the combination held while learning.
  ASSERT_EQ(learned->conditions().size(), 3u);
  EXPECT_EQ(learned->conditionValue("Shift"), "Pressed");
  EXPECT_EQ(learned->conditionValue("Control"), "Released");
  EXPECT_EQ(learned->conditionValue("Alt"), "Released");
  EXPECT_EQ(f.learnerText("LearnSnapShot"), "") << "the snapshot learn is over";

  // Ends the press that did the learning, so that the next one is a new press. Shift is still
  // held, as the stored conditions require.
  f.release(Qt::Key_S, 39);
  f.press(Qt::Key_S, 39);
  EXPECT_EQ(ControllerMap::valueOf(snapshot), 1.0f);
}

TEST(KeyboardDevice, ADedicatedScanCodeLearnSetsTheKeyAndClearsTheKeyLearnFlag) {
  KeyboardFixture f;
  f.twoState(kPlay);
  KeyInputAssignment* assignment = f.assign(Qt::Key_X, kPlay, TriggerAction);
  assignment->setLearnKey(true);
  ASSERT_TRUE(f.recordOf(assignment)->learnKey());
  // Starting the scan-code learn through the record's own translator, as the panel does, would end
  // the key learn first; the learner's state alone leaves the key flag set.
  f.setLearnerText("LearnCodeToDedicatedAssignment", assignment->assignmentPath());
  f.press(Qt::Key_A, 38);

  // The scan code replaces the key code X in the existing assignment, and the flag that tells the
  // two kinds apart changes with it.
  EXPECT_EQ(assignment->key(), 38);
  EXPECT_TRUE(assignment->useScanCode());
  EXPECT_FALSE(f.recordOf(assignment)->learnKey());
  EXPECT_EQ(f.learnerText("LearnCodeToDedicatedAssignment"), "");
  // Learning into an assignment must not create another one beside it.
  EXPECT_EQ(f.keyboard->keyAssignments().size(), 1u);
}

TEST(KeyboardDevice, AShiftTwinKeptAloneActsAndKeepsItsNumberForGood) {
  KeyboardFixture f;
  Property* cue = f.twoState(kCue);
  f.twoState(kPlay);
  // A default only for the Shift twin: the main assignment of every learn is dropped.
  f.useDefaults(R"(<D><DefaultPath><ShiftKeyAssignment><TwoStateValue KeyInteraction="ToggleValues"/>
                  </ShiftKeyAssignment></DefaultPath></D>)");
  // The second path is the one for the Shift twin, so the cue is the target that remains when the
  // main assignment is dropped.
  f.learn(kPlay, kCue);
  f.press(Qt::Key_A, 38);
  // The twin is listed under its own number, although the main assignment it was made with is
  // gone.
  ASSERT_EQ(pathsOf(*f.keyboard), QStringList{"/Engine/Device0/Assignment100001"});
  f.press(Qt::Key_Escape, 9);
  f.select("Shift", 1);
  f.press(Qt::Key_A, 38);
  // The twin toggles, so one press with Shift held takes the cue from 0 to 1.
  EXPECT_EQ(ControllerMap::valueOf(cue), 1.0f) << "the kept twin is in the index";
  f.select("Shift", 0);

  // Within one request, the next key's numbers are new ones.
  f.learn(kPlay, kCue);
  // Two keys are learned without ending the request in between. Numbers freed by the dropped main
  // assignments must not lead to a twin's number being given out twice.
  f.press(Qt::Key_B, 56);
  f.press(Qt::Key_C, 54);
  const QStringList all = pathsOf(*f.keyboard);
  ASSERT_EQ(all.size(), 3) << all.join(", ").toStdString();
  // A set drops duplicates, so three entries mean three different paths.
  EXPECT_EQ(std::set<QString>(all.begin(), all.end()).size(), 3u) << all.join(", ").toStdString();
  // If two twins shared a node, the later key would overwrite the earlier one and this would read
  // 54.
  EXPECT_EQ(f.keyboard->keyAssignments()[1]->key(), 56) << "the second twin kept its node";
}

}  // namespace KeyboardDeviceTestLocal
