/*
 * Drives a key assignment through typed setters, raw commands and its interface, then checks the
 * bytes of the stored state, the answers an editor asks for and the frames put on a pipe. The
 * KeyInput fixture gives each test a fresh map with one default assignment, and a target property
 * is added where value menus or units depend on it. KeyLearning adds the learner text properties,
 * which have to agree with the learn flags in the record. Recorded frames accumulate, so tests
 * that compare them start from a cleared list.
 */
#include <gtest/gtest.h>

#include "AssignmentTestSupport.h"
#include "common/state/translators/KeyInputAssignmentTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"

namespace KeyInputAssignmentTranslatorTestLocal {

using K = KeyInputAssignmentTranslator;

// The constructor with a length makes a deep copy, so a snapshot taken before a command keeps its
// bytes while the property moves on to a new state.
QByteArray bytesOf(const State& state) {
  return QByteArray(state.data(), state.size());
}

// The 40-byte record of a new key assignment, as files and frames carry it (written out byte by
// byte, so that a wrong record struct cannot agree with itself).
QByteArray defaultRecord() {
  // Words are little-endian: "cdcccc3d" is 0x3dcccccd, the float nearest 0.1, and "01000000" is
  // the integer 1.
  return QByteArray::fromHex(
      "00000000"    //  0 key 0, unassigned
      "01000000"    //  4 keyInteractionType 1
      "00000000"    //  8 value1 0.0f
      "0000803f"    // 12 value2 1.0f
      "cdcccc3d"    // 16 resolution 0.1f
      "0ad7233c"    // 20 fineResolution 0.01f
      "00000000"    // 24 rangeMin 0.0f
      "0000803f"    // 28 rangeMax 1.0f
      "00000000"    // 32 autoRepeat, useScanCode, resetOnDeckSwitch, learnKey
      "00000000");  // 36 learnCode, 3 reserved
}

// Message type and path of every frame a map sent, commands with their number and first byte.
std::vector<std::string> framesOf(const QList<QByteArray>& frames) {
  // A frame holds its type at byte 4, the path length at 8 and the path from 12. In a command the
  // number follows the path and the payload starts 8 bytes later, so for a 28-character path they
  // sit at 40 and 48. Frames of another type yield the bare path, which is how a changed learner
  // text shows up. A command needs at least one payload byte to be read here.
  std::vector<std::string> seen;
  for (const QByteArray& frame : frames) {
    auto word = [&](int offset) { return frameWord(frame, offset); };
    const int pathLength = word(8);
    std::string line = frame.mid(12, pathLength).toStdString();
    if (word(4) == 2)
      line += " " + std::to_string(word(12 + pathLength)) + ":" + std::to_string(int(frame[20 + pathLength]));
    seen.push_back(line);
  }
  return seen;
}

// The members build on each other in declaration order: the map makes the property, and the
// property hands out the translator. record() reads the state afresh on each call and cuts it to
// 40 bytes, so path and conditions stay out of record comparisons. target() puts a property in the
// map before pointing the assignment at it.
class KeyInput : public ::testing::Test {
protected:
  AssignmentMap process;
  Property* property = process.make("/Engine/Keyboard/Assignment1", K::makeDefaultKeyInputAssignmentState());
  ilx::RefPtr<K> keys = property->translatorAs<K>();
  QByteArray record() { return bytesOf(property->state()).left(40); }
  void target(const State& state) {
    process.make("/Engine/Deck1/Target", state);
    keys->setPath("/Engine/Deck1/Target");
  }
};

TEST_F(KeyInput, NewRecordHoldsTheDefaultsAndResetRestoresThem) {
  ASSERT_TRUE(keys);
  EXPECT_EQ(property->state().type(), StateType::KeyInputAssignment);
  EXPECT_EQ(bytesOf(property->state()), defaultRecord() + QByteArray(213, '\0'));
  EXPECT_EQ(keys->key(), 0);
  EXPECT_EQ(keys->keyInteractionType(), 1);
  EXPECT_EQ(keys->value1(), 0.0f);
  EXPECT_EQ(keys->value2(), 1.0f);

  // Fills the record with values that differ from the defaults, 0x01010101 for field 0 up to
  // 0x0d0d0d0d for field 12. Four bytes are sent even for the one-byte flags.
  for (int i = 0; i < 13; ++i) {
    const uint32_t value = 0x01010101u * static_cast<uint32_t>(i + 1);
    keys->sendCommand(State(TranslatorCommand::KeyInputSetFirst + i, &value, 4));
  }
  // A condition and a path change the bytes behind the record, so the last check can tell a reset
  // of the record from a reset of the whole state.
  keys->setCondState(3, "On");
  keys->setPath("/Engine/Deck1/Deck/Cue");
  const QByteArray tail = bytesOf(property->state()).mid(40);
  ASSERT_NE(record(), defaultRecord());
  keys->sendCommand(State(TranslatorCommand::KeyInputReset, 0));
  EXPECT_EQ(record(), defaultRecord());
  EXPECT_EQ(bytesOf(property->state()).mid(40), tail);
}

// Fields 0 to 7 are four-byte words at 0 to 28, and fields 8 to 12 are single bytes at 32 to 36.
// The whole state is compared after each command, so a write that spills into a neighbour or the
// tail shows up.
TEST_F(KeyInput, EachFieldCommandSetsItsFieldOnly) {
  for (int i = 0; i < 13; ++i) {
    const int offset = i < 8 ? 4 * i : 32 + (i - 8);
    const int width = i < 8 ? 4 : 1;
    const QByteArray before = bytesOf(property->state());
    const char payload[4] = {char(0x90 + i), 5, 6, 7};
    keys->sendCommand(State(TranslatorCommand::KeyInputSetFirst + i, payload, width));
    QByteArray expected = before;
    expected.replace(offset, width, QByteArray(payload, width));
    EXPECT_EQ(bytesOf(property->state()), expected) << "field " << i;
    // A payload one byte short must be ignored. Comparing the data pointers, not the contents,
    // demands that the very same buffer comes back.
    EXPECT_EQ(keys->translateState(property->state(), State(TranslatorCommand::KeyInputSetFirst + i, width - 1)).data(),
              property->state().data());
  }
  // The last look at field 0 reads its bytes 90 05 06 07 as one little-endian integer. The
  // learnCode byte is 0x9c, and any nonzero byte reads as true.
  EXPECT_EQ(keys->key(), int32_t(0x07060590));
  EXPECT_TRUE(keys->learnCode());
}

// Setting a path or a condition rewrites the part behind the record, and the 40 bytes in front
// have to come through unchanged, as does the state type.
TEST_F(KeyInput, PathChangeKeepsTheRecord) {
  keys->setKey(Qt::Key_Space);
  keys->setUseScanCode(true);
  keys->setResolution(0.5f);
  const QByteArray before = record();
  keys->setPath("/Engine/Deck1/Deck/Play");
  keys->setCondName(1, "Shift");
  EXPECT_EQ(record(), before);
  EXPECT_EQ(property->state().type(), StateType::KeyInputAssignment);
}

// Zero and negative keys read as unassigned whether or not the scan code flag is set. With the
// flag set, a positive number is printed as it is: 38 is also the value of Qt::Key_Ampersand, yet
// no key name may appear.
TEST_F(KeyInput, KeyTextNamesTheKeyOrTheScanCode) {
  const struct {
    int key;
    bool scanCode;
    const char* shown;
  } cases[] = {
      {0, false, "Unassigned"},
      {0, true, "Unassigned"},
      {-4, false, "Unassigned"},
      {-4, true, "Unassigned"},
      {30, true, "Scan Code: 30"},
      {38, true, "Scan Code: 38"},
      {Qt::Key_Shift, false, "Key: Shift"},
      {Qt::Key_Alt, false, "Key: Alt"},
      {Qt::Key_Control, false, "Key: Cntrl/Cmnd"},
      {Qt::Key_A, false, "Key: A"},
      {Qt::Key_F5, false, "Key: F5"},
      {Qt::Key_Space, false, "Key: Space"},
  };
  for (const auto& c : cases) {
    keys->setKey(c.key);
    keys->setUseScanCode(c.scanCode);
    EXPECT_EQ(keys->keyText(), c.shown) << c.key << " " << c.scanCode;
  }
}

// In these rows, value editors answer 2 for targets with named entries, 1 for the fader and 0
// where the interaction needs no such value or no target exists. Limits behave differently:
// without a target, IncValue still gets 1, while an on/off target gets 0.
TEST_F(KeyInput, EditorKindsFollowTheInteractionAndTarget) {
  // The table stores pointers to these states so that null can mean no target; they therefore have
  // to outlive the loop.
  const State list = StringListTranslator::createInitialState(0, 0, {"Low", "Mid", "High"});
  const State onOff = TwoStateTranslator::createInitialState(false, false, "Off", "On");
  const State fader = NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 10.0f, 0.0f, "%.1f");
  const struct {
    const State* target;  // null: no target
    int interaction;
    int value1Type, value2Type, minMaxType;
    bool resolution, autoRepeat;
  } cases[] = {
      {nullptr, AssignmentRecord::IncValue, 0, 0, 1, false, true},
      {nullptr, AssignmentRecord::TriggerAction, 0, 0, 0, false, false},
      {nullptr, AssignmentRecord::ToggleValues, 0, 0, 0, false, false},
      {&list, AssignmentRecord::ToggleValues, 2, 2, 0, false, false},
      {&list, AssignmentRecord::DecValue, 0, 0, 2, false, true},
      {&onOff, AssignmentRecord::SetToValue, 2, 0, 0, false, false},
      {&onOff, AssignmentRecord::IncValue, 0, 0, 0, false, true},
      {&fader, AssignmentRecord::HoldValue, 1, 0, 0, false, false},
      {&fader, AssignmentRecord::IncValue, 0, 0, 1, true, true},
  };
  // Targets of different kinds take turns under one path, so the answers have to follow the state
  // now found there and not the one seen first.
  for (const auto& c : cases) {
    if (c.target)
      target(*c.target);
    else
      keys->setPath("");
    keys->setKeyInteractionType(c.interaction);
    EXPECT_EQ(keys->value1Type(), c.value1Type) << c.interaction;
    EXPECT_EQ(keys->value2Type(), c.value2Type) << c.interaction;
    EXPECT_EQ(keys->minMaxType(), c.minMaxType) << c.interaction;
    EXPECT_EQ(keys->showResolution(), c.resolution) << c.interaction;
    EXPECT_EQ(keys->showAutoRepeat(), c.autoRepeat) << c.interaction;
  }
}

// An entry index maps to index / (count - 1): of three entries, index 1 stores 0.5 and index 2
// stores 1.0. The stored value2 of 0.5 survives the later target changes and reads as 5.00 on the
// 0 to 10 fader. That range also gives the step limits, 10 / 4 = 2.5 and 10 / 10 = 1. Without
// entries the menu is one null string, not an empty list.
TEST_F(KeyInput, ValueMenusOfTheTarget) {
  EXPECT_EQ(keys->entriesValue(), QStringList{QString()});
  target(StringListTranslator::createInitialState(0, 0, {"Low", "Mid", "High"}));
  EXPECT_EQ(keys->entriesValue(), (QStringList{"Low", "Mid", "High"}));
  keys->setValue2Index(1);
  EXPECT_FLOAT_EQ(keys->value2(), 0.5f);
  EXPECT_EQ(keys->value2Index(), 1);
  keys->setMinIndex(2);
  EXPECT_FLOAT_EQ(keys->rangeMin(), 1.0f);
  EXPECT_EQ(keys->minIndex(), 2);
  target(TwoStateTranslator::createInitialState(false, false, "Up", "Down"));
  EXPECT_EQ(keys->entriesValue(), (QStringList{"Up", "Down"}));
  target(NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 10.0f, 0.0f, "%.1f"));
  EXPECT_EQ(keys->entriesValue(), QStringList{QString()});
  EXPECT_FLOAT_EQ(keys->maxReso(), 2.5f);
  EXPECT_FLOAT_EQ(keys->maxFineReso(), 1.0f);
  EXPECT_EQ(keys->value2String(), "5.00");
  EXPECT_EQ(keys->maxString(), "10.00");
  EXPECT_EQ(keys->resolutionString(), "0.10");
}

// ---- learning ----

class KeyLearning : public KeyInput {
protected:
  // Runs after the fixture's members exist, so the assignment is older than the learner; the
  // frames sent up to here are dropped.
  void SetUp() override {
    process.createLearner();
    process.pipe.frames.clear();
  }
  void setLearnerText(const char* name, const char* text) {
    process.map->getProperty(std::string("/Engine/AssignmentLearner/") + name)
        ->translatorAs<StringTranslator>()
        ->setString(text);
    process.pipe.frames.clear();
  }
};

// The order matters: the scan code learner is emptied and its flag 1087 cleared before the key
// learner gets the path and flag 1086 is set. The pending text names another assignment, and it is
// cleared all the same.
TEST_F(KeyLearning, LearningAKeyEndsAPendingScanCodeLearn) {
  setLearnerText("LearnCodeToDedicatedAssignment", "/Engine/Keyboard/Assignment9");
  keys->setLearnKey(true);
  EXPECT_EQ(process.learnerText("LearnCodeToDedicatedAssignment"), "");
  EXPECT_EQ(process.learnerText("LearnKeyToDedicatedAssignment"), "/Engine/Keyboard/Assignment1");
  EXPECT_EQ(framesOf(process.pipe.frames), (std::vector<std::string>{
                                               "/Engine/AssignmentLearner/LearnCodeToDedicatedAssignment",
                                               "/Engine/Keyboard/Assignment1 1087:0",
                                               "/Engine/AssignmentLearner/LearnKeyToDedicatedAssignment",
                                               "/Engine/Keyboard/Assignment1 1086:1",
                                           }));
  EXPECT_TRUE(keys->learnKey());
  EXPECT_FALSE(keys->learnCode());
}

TEST_F(KeyLearning, LearningACodeEndsAPendingKeyLearn) {
  keys->setLearnKey(true);
  keys->setLearnCode(true);
  EXPECT_EQ(process.learnerText("LearnKeyToDedicatedAssignment"), "");
  EXPECT_EQ(process.learnerText("LearnCodeToDedicatedAssignment"), "/Engine/Keyboard/Assignment1");
  EXPECT_FALSE(keys->learnKey());
  EXPECT_TRUE(keys->learnCode());

  // From here the key learner is already idle, so stopping may send just the code learner's empty
  // text and its cleared flag.
  process.pipe.frames.clear();
  keys->setLearnCode(false);
  EXPECT_EQ(process.learnerText("LearnCodeToDedicatedAssignment"), "");
  EXPECT_EQ(framesOf(process.pipe.frames),
            (std::vector<std::string>{"/Engine/AssignmentLearner/LearnCodeToDedicatedAssignment",
                                      "/Engine/Keyboard/Assignment1 1087:0"}));
  EXPECT_FALSE(keys->learnCode());
}

// With the key learner's text empty there is nothing to end, so no 1086:0 frame may precede the
// start.
TEST_F(KeyLearning, StartingWhileTheOtherLearnerIsIdleSendsOnlyItsOwnFlag) {
  keys->setLearnCode(true);
  EXPECT_EQ(framesOf(process.pipe.frames),
            (std::vector<std::string>{"/Engine/AssignmentLearner/LearnCodeToDedicatedAssignment",
                                      "/Engine/Keyboard/Assignment1 1087:1"}));
}

// The empty text switches the learner off, so the flag must not claim a learn in progress.
TEST(KeyLearningWithoutPath, LearningStops) {
  AssignmentMap process;
  process.createLearner();
  auto keys = process.make<K>("", K::makeDefaultKeyInputAssignmentState());
  // Both texts start out filled, so finding them empty later proves that they were cleared.
  for (const char* learner : {"LearnKeyToDedicatedAssignment", "LearnCodeToDedicatedAssignment"})
    process.map->getProperty(std::string("/Engine/AssignmentLearner/") + learner)
        ->translatorAs<StringTranslator>()
        ->setString("/Engine/Keyboard/Assignment4");
  keys->setLearnKey(true);
  keys->setLearnCode(true);
  EXPECT_EQ(process.learnerText("LearnKeyToDedicatedAssignment"), "");
  EXPECT_EQ(process.learnerText("LearnCodeToDedicatedAssignment"), "");
  EXPECT_FALSE(keys->learnKey());
  EXPECT_FALSE(keys->learnCode());
}

// No learner properties are created beforehand, and the requested flag must still be stored.
TEST(KeyLearningWithoutLearner, TheFlagIsSentAsAsked) {
  AssignmentMap process;
  auto keys = process.make<K>("/Engine/Keyboard/Assignment1", K::makeDefaultKeyInputAssignmentState());
  keys->setLearnCode(true);
  EXPECT_TRUE(keys->learnCode());
}

TEST_F(KeyInput, ReachedThroughItsInterface) {
  // qobject_cast finds the interface from a plain Translator pointer only if the class declares it
  // to Qt's meta-object system.
  auto* interface = qobject_cast<InputAssignmentTranslatorInterface*>(static_cast<Translator*>(keys.get()));
  ASSERT_NE(interface, nullptr);
  int menus = 0;
  QObject::connect(keys.get(), &K::menusChanged, [&] { ++menus; });
  interface->setPath("/Engine/Deck1/Deck/Pitch");
  interface->setRangeMin(-1.0f);
  interface->setRangeMax(2.0f);
  interface->setResetOnDeckSwitch(true);
  // One path change and three field writes give a single menusChanged, so field writes do not each
  // announce new menus. The limits -1 and 2 are also kept without clamping to 0 to 1.
  EXPECT_EQ(menus, 1);
  EXPECT_EQ(interface->rangeMin(), -1.0f);
  EXPECT_EQ(interface->rangeMax(), 2.0f);
  EXPECT_TRUE(interface->resetOnDeckSwitch());
  keys->setAutoDeckSwitch(1);
  EXPECT_TRUE(keys->showResetOnDeckSwitch());
}

TEST(KeyInputMenus, SharedByEveryInstanceAndBuiltOnce) {
  AssignmentMap process;
  auto first = process.make<K>("/K1", K::makeDefaultKeyInputAssignmentState());
  auto second = process.make<K>("/K2", K::makeDefaultKeyInputAssignmentState());
  // Equal iterators mean that both lists share one buffer. constBegin() is needed for this,
  // because a non-const begin() could detach a shared list and give it its own copy.
  EXPECT_EQ(first->entriesKeyInteractionType().constBegin(), second->entriesKeyInteractionType().constBegin());
  EXPECT_EQ(second->entriesKeyInteractionType(),
            (QStringList{"Trigger Action", "Hold-Action", "Set To Value", "Toggle Values", "Toggle Def./Last",
                         "Hold Value", "Inc. Value", "Dec. Value", "Reset Value"}));
}

}  // namespace KeyInputAssignmentTranslatorTestLocal
