/*
 * Tests the translator of a MIDI output assignment through its setters and getters and through the
 * bytes it stores. The fixture puts one assignment into an AssignmentMap; a setter or command
 * changes the property's state, and the tests read it back from the translator, as raw bytes or as
 * commands sent down the map's pipe. The state holds a 36-byte mapping record, then a condition
 * block up to offset 248, then the path with its closing NUL. Table rows share one assignment, so
 * a row can depend on those before it.
 */
#include <gtest/gtest.h>

#include "AssignmentTestSupport.h"
#include "common/state/translators/MIDIOutputAssignmentTranslator.h"
#include "common/state/translators/TimeTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"

namespace MIDIOutputAssignmentTranslatorTestLocal {

QByteArray bytesOf(const State& state) {
  return QByteArray(state.data(), state.size());
}

// The 36-byte mapping record of a new output assignment, as files and frames carry it (written out
// byte by byte, so that a wrong record struct cannot agree with itself).
QByteArray initialRecord() {
  return QByteArray::fromHex(
      "03000000"  //  0 msgType 3, Control Change
      "01000000"  //  4 msgChannel 1
      "00000000"  //  8 msgIndex 0
      "00000000"  // 12 mode 0
      "0c000000"  // 16 noteRange 12
      "00000000"  // 20 minValue 0.0f
      "0000803f"  // 24 maxValue 1.0f
      "cdcccc3d"  // 28 pulseLength 0.1f
      "00"        // 32 invert
      "01"        // 33 flashInBeatSpeed
      "0000");    // 34 reserved
}

class MIDIOutput : public ::testing::Test {
protected:
  AssignmentMap process;
  Property* property =
      process.make("/Engine/Device1/Assignment1", MIDIOutputAssignmentTranslator::createInitialState());
  ilx::RefPtr<MIDIOutputAssignmentTranslator> output = property->translatorAs<MIDIOutputAssignmentTranslator>();
  QByteArray record() { return bytesOf(property->state()).left(36); }
};

TEST_F(MIDIOutput, NewAssignmentHasTheMappingDefaults) {
  ASSERT_TRUE(output);
  const State state = property->state();
  EXPECT_EQ(state.type(), StateType::MIDIOutputAssignment);
  // 36 bytes of mapping, 212 of conditions and one NUL for the empty path.
  EXPECT_EQ(state.size(), 249);
  EXPECT_EQ(bytesOf(state), initialRecord() + QByteArray(213, '\0'));
  EXPECT_EQ(output->msgType(), 3);
  EXPECT_EQ(output->msgChannel(), 1);
  EXPECT_EQ(output->pulseLengthString(), "0.10 s");
  EXPECT_EQ(output->minIndex(), 0);
  EXPECT_EQ(output->maxIndex(), 127);
  EXPECT_TRUE(output->showInvert());
  EXPECT_FALSE(output->showPulseLength());
  EXPECT_TRUE(output->flashInBeatSpeed());
  EXPECT_EQ(output->msgIndexText(), "0");
  EXPECT_EQ(output->noteRangeText(), "12");
}

TEST_F(MIDIOutput, IndexSlidersRoundTripEveryPosition) {
  // The sliders move in opposite directions, so up to i = 63 the minimum lies above the maximum,
  // starting with 127 and 0. Neither setter may clamp against or overwrite the other.
  for (int i = 0; i <= 127; ++i) {
    output->setMaxIndex(i);
    output->setMinIndex(127 - i);
    EXPECT_EQ(output->maxIndex(), i);
    EXPECT_EQ(output->minIndex(), 127 - i);
  }
  output->setMaxIndex(64);
  EXPECT_FLOAT_EQ(output->maxValue(), 64.0f / 127.0f);
  // Values outside the scale, as a file may hold them, saturate instead of overflowing.
  output->setMinValue(std::numeric_limits<float>::quiet_NaN());
  // 1e30 scaled by 127 does not fit an int, and C++ leaves the direct conversion of such a float,
  // or of a NaN, undefined. The getters must therefore catch both before converting.
  output->setMaxValue(1e30f);
  EXPECT_EQ(output->minIndex(), 0);
  EXPECT_EQ(output->maxIndex(), std::numeric_limits<int>::max());
}

TEST_F(MIDIOutput, TextFieldsAcceptOnlyTheirRange) {
  const struct {
    const char* property;
    const char* text;
    // Refused text leaves the value of an earlier row: "200" keeps the 60 set by the first row,
    // and "1" keeps the default note range of 12. The order of the rows therefore matters.
    int stored;  // the field afterwards
  } cases[] = {
      {"msgIndexText", "60", 60},    {"msgIndexText", "200", 60},  {"msgIndexText", "-1", 60},
      {"msgIndexText", "abc", 60},   {"msgIndexText", "127", 127}, {"msgIndexText", "0", 0},
      {"noteRangeText", "1", 12},    {"noteRangeText", "129", 12}, {"noteRangeText", "2", 2},
      {"noteRangeText", "128", 128},
  };
  for (const auto& c : cases) {
    process.pipe.frames.clear();
    ASSERT_TRUE(output->setProperty(c.property, QString(c.text)));
    const int stored = QString(c.property) == "msgIndexText" ? output->msgIndex() : output->noteRange();
    EXPECT_EQ(stored, c.stored) << c.property << " " << c.text;
    // Sent in every case, so that the editor's text field shows the stored value again.
    EXPECT_EQ(process.sentCommands().size(), 1u);
  }
  output->setMsgIndex(300);  // the controller assignments' own setters do not check
  EXPECT_EQ(output->msgIndex(), 300);
}

TEST_F(MIDIOutput, PathAndConditionsKeepTheMapping) {
  output->setMsgType(2);
  output->setMode(3);
  output->setPulseLength(0.25f);
  output->setInvert(true);
  output->setNoteRange(24);
  // Taken before the path and conditions are written, so that the comparison below catches any of
  // those writes, or the clearing, reaching into the first 36 bytes.
  const QByteArray mapping = record();
  output->setPath("/Engine/Deck1/Deck/Play");
  output->setCondName(0, "Shift");
  output->setAutoDeckSwitch(1);
  // The condition block follows the 36-byte record, the path the block.
  const QByteArray bytes = bytesOf(property->state());
  EXPECT_EQ(bytes.mid(36, 25), QByteArray("Shift") + QByteArray(20, '\0'));
  EXPECT_EQ(bytes.mid(240, 4), QByteArray::fromHex("01000000"));
  // The path has 23 characters; a length of 24 takes in the literal's NUL, which the state stores
  // as well.
  EXPECT_EQ(bytes.mid(248), QByteArray("/Engine/Deck1/Deck/Play", 24));
  output->sendCommand(State(TranslatorCommand::AssignmentClearConditions, 0));
  EXPECT_EQ(property->state().type(), StateType::MIDIOutputAssignment);
  EXPECT_EQ(record(), mapping);
  EXPECT_EQ(output->path(), "/Engine/Deck1/Deck/Play");
  EXPECT_EQ(property->state().size(), 248 + 24);
}

// The reset restores the record a new assignment starts with, not another message type.
TEST_F(MIDIOutput, ResetRestoresTheMappingDefaultsAndKeepsTheRest) {
  State withReserved = property->state().deepCopy();
  // Marks a reserved byte: the reset writes the defaults back around it but must leave this byte
  // alone. The deep copy gives the test its own buffer to write to.
  withReserved.write<uint8_t>(34, 0x5A);
  property->setStateRaw(withReserved);
  output->setMsgType(6);
  output->setMsgChannel(9);
  output->setMinValue(0.5f);
  output->setFlashInBeatSpeed(false);
  output->setCondState(2, "On");
  output->setPath("/Engine/Deck2/Deck/Cue");
  const QByteArray tail = bytesOf(property->state()).mid(36);

  output->sendCommand(State(TranslatorCommand::MIDIOutputReset, 0));
  QByteArray expected = initialRecord();
  expected[34] = 0x5A;
  EXPECT_EQ(record(), expected);
  EXPECT_EQ(bytesOf(property->state()).mid(36), tail);
}

TEST_F(MIDIOutput, MessageTypesFollowTheSourceKind) {
  Property* time = process.make("/Engine/Deck1/Time", TimeTranslator::createInitialState());
  Property* title = process.make("/Engine/Deck1/Deck/TrackName", text("Song"));
  Property* play = process.make("/Engine/Deck1/Deck/Play", TwoStateTranslator::createInitialState(0, 0, "Off", "On"));
  const QStringList all{"Note On", "Note On/Off", "Note Range", "Control Change", "Pitch Wheel", "Text", "Number"};
  const struct {
    Property* source;
    QStringList entries;
    // A choice is an index into the offered entries, not a message type. In the full list the two
    // agree, but for a time source "Text" (0) is stored as 5 and "Time" (1) as 7, and outMsgType
    // maps them back. Choices outside the list, such as 2 of two entries or -1, are dropped
    // without a command.
    int choice;         // setOutMsgType
    int storedMsgType;  // -1: nothing sent
    int outMsgType;
  } cases[] = {
      {time, {"Text", "Time"}, 1, 7, 1},
      {time, {"Text", "Time"}, 0, 5, 0},
      {time, {"Text", "Time"}, 2, -1, 0},
      {title, {"Text"}, 0, 5, 0},
      {title, {"Text"}, 1, -1, 0},
      {play, all, 4, 4, 4},
      {play, all, 7, -1, 4},
      {play, all, -1, -1, 4},
      {nullptr, all, 2, 2, 2},
  };
  for (const auto& c : cases) {
    output->setPath(c.source ? QString::fromStdString(c.source->path()) : QString());
    EXPECT_EQ(output->entriesMsgType(), c.entries);
    const int before = output->msgType();
    process.pipe.frames.clear();
    output->setOutMsgType(c.choice);
    EXPECT_EQ(output->msgType(), c.storedMsgType < 0 ? before : c.storedMsgType) << c.choice;
    EXPECT_EQ(process.sentCommands().empty(), c.storedMsgType < 0);
    EXPECT_EQ(output->outMsgType(), c.outMsgType);
  }
}

TEST_F(MIDIOutput, EditorShowsTheControlsOfTheMessageAndMode) {
  const struct {
    int msgType;
    int mode;
    // In these rows type 2 alone shows the note range and type 4 alone hides the index. Types 5
    // and 7 hide invert. With type 3, modes 1 and 4 hide invert as well and swap the beat speed
    // flag for the pulse length. Every row sets both fields, so no row depends on another.
    bool noteRange, invert, flashInBeatSpeed, pulseLength, index;
    int minMaxType;
  } cases[] = {
      {0, 0, false, true, true, false, true, 2},  {1, 0, false, true, true, false, true, 0},
      {2, 0, true, true, true, false, true, 0},   {3, 0, false, true, true, false, true, 2},
      {4, 0, false, true, true, false, false, 0}, {5, 0, false, false, true, false, true, 0},
      {7, 0, false, false, true, false, true, 0}, {3, 1, false, false, false, true, true, 2},
      {3, 4, false, false, false, true, true, 2},
  };
  for (const auto& c : cases) {
    output->setMsgType(c.msgType);
    output->setMode(c.mode);
    EXPECT_EQ(output->showNoteRange(), c.noteRange) << c.msgType << "/" << c.mode;
    EXPECT_EQ(output->showInvert(), c.invert) << c.msgType << "/" << c.mode;
    EXPECT_EQ(output->showFlashInBeatSpeed(), c.flashInBeatSpeed) << c.msgType << "/" << c.mode;
    EXPECT_EQ(output->showPulseLength(), c.pulseLength) << c.msgType << "/" << c.mode;
    EXPECT_EQ(output->showIndex(), c.index) << c.msgType << "/" << c.mode;
    EXPECT_EQ(output->minMaxType(), c.minMaxType) << c.msgType << "/" << c.mode;
  }
}

TEST_F(MIDIOutput, ReachedThroughItsInterface) {
  // The cast starts from a plain Translator, so it succeeds only if the class declares the
  // interface to Qt's meta-object system.
  auto* interface = qobject_cast<OutputAssignmentTranslatorInterface*>(static_cast<Translator*>(output.get()));
  ASSERT_NE(interface, nullptr);
  int menus = 0;
  QObject::connect(output.get(), &MIDIOutputAssignmentTranslator::menusChanged, [&] { ++menus; });
  interface->setPath("/Engine/Deck3/Deck/Play");
  EXPECT_EQ(menus, 1);
  EXPECT_EQ(interface->path(), "/Engine/Deck3/Deck/Play");
  interface->setDeckSwitch(2);
  EXPECT_EQ(interface->deckSwitch(), 2);
  EXPECT_EQ(output->autoDeckSwitch(), 2);
}

TEST_F(MIDIOutput, MalformedCommandsAndShortRecordsChangeNothing) {
  const State current = property->state();
  for (int type = TranslatorCommand::MIDIOutputSetMsgType; type <= TranslatorCommand::MIDIOutputSetFlashInBeatSpeed;
       ++type) {
    const int needed = type >= TranslatorCommand::MIDIOutputSetInvert ? 1 : 4;
    // Equal data pointers mean that the very same buffer came back, not just equal bytes. A
    // payload one byte short (3 of 4, or 0 of 1) must return it, while a full payload yields a new
    // buffer.
    EXPECT_EQ(output->translateState(current, State(type, needed - 1)).data(), current.data()) << type;
    EXPECT_NE(output->translateState(current, State(type, needed)).data(), current.data()) << type;
  }
  // One byte below the smallest record, with no room for the path's NUL. The 30-byte payloads
  // below exceed even the 25 bytes of a condition name, so a short payload is not what gets these
  // commands refused.
  const State shortRecord(StateType::MIDIOutputAssignment, 248);
  for (int type = TranslatorCommand::AssignmentClearConditions;
       type <= TranslatorCommand::MIDIOutputSetFlashInBeatSpeed; ++type)
    EXPECT_EQ(output->translateState(shortRecord, State(type, 30)).data(), shortRecord.data()) << type;
}

TEST(MIDIOutputMenus, SharedByEveryInstanceAndBuiltOnce) {
  AssignmentMap process;
  auto first =
      process.make<MIDIOutputAssignmentTranslator>("/A1", MIDIOutputAssignmentTranslator::createInitialState());
  auto second =
      process.make<MIDIOutputAssignmentTranslator>("/A2", MIDIOutputAssignmentTranslator::createInitialState());
  // Copies of a QStringList share their elements until one is changed, and constBegin does not
  // detach. Equal iterators therefore prove one common list; two lists built separately would
  // differ even with the same texts.
  EXPECT_EQ(first->entriesMsgChannel().constBegin(), second->entriesMsgChannel().constBegin());
  EXPECT_EQ(second->entriesMsgChannel().size(), 16);
  EXPECT_EQ(second->entriesMsgChannel().front(), "1");
  EXPECT_EQ(second->entriesMsgIndex().size(), 128);
  EXPECT_EQ(second->entriesValue(), second->entriesMsgIndex());
  EXPECT_EQ(second->entriesNoteRange().front(), "2");
  EXPECT_EQ(second->entriesNoteRange().back(), "128");
  EXPECT_EQ(second->entriesMode(), (QStringList{"Show value", "Flash on action", "Flash on increment",
                                                "Flash on decrement", "Flash on reset"}));
}

}  // namespace MIDIOutputAssignmentTranslatorTestLocal
