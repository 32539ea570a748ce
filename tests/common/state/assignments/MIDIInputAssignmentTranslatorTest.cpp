/*
 * Checks a MIDI input assignment from its stored bytes up to what an editor shows. Raw commands
 * and typed setters write an 80-byte record, followed in the state by path and conditions; readers
 * then combine that record with the kind of target property the path leads to. Learning couples a
 * flag in the record with a text property that names the assignment being taught. The fixture
 * works on a single map, while the signal test links an engine map and a panel map and has to pump
 * frames between them before anything is heard.
 */
#include <gtest/gtest.h>

#include <functional>

#include "AssignmentTestSupport.h"
#include "common/state/translators/MIDIInputAssignmentTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"

namespace MIDIInputAssignmentTranslatorTestLocal {

using M = MIDIInputAssignmentTranslator;

// The length is passed explicitly because the state is binary: a constructor that stops at the
// first zero byte would already cut the default record to nothing.
QByteArray bytesOf(const State& state) {
  return QByteArray(state.data(), state.size());
}

// The 80-byte record of a new input assignment, as files and frames carry it (written out byte by
// byte, so that a wrong record struct cannot agree with itself).
QByteArray defaultRecord() {
  // The first 72 bytes are little-endian words, so "24000000" is 0x24, which is 36. From byte 72
  // on each byte is a flag of its own: in "00000001" the last byte, at 75, is softTakeOver.
  return QByteArray::fromHex(
      "00000000"    //  0 msgType 0
      "ffffffff"    //  4 msgChannel -1, any
      "24000000"    //  8 msgIndex 36
      "ffffffff"    // 12 msgIndexFine -1, none
      "00000000"    // 16 controllerType 0
      "01000000"    // 20 buttonInteractionType 1
      "00000000"    // 24 jogInteractionType 0
      "ffffffff"    // 28 directFeedbackIndex -1, none
      "00000000"    // 32 jogType 0
      "0c000000"    // 36 noteRange 12
      "0000803f"    // 40 jogSensivity 1.0f
      "0000803f"    // 44 jogAcceleration 1.0f
      "0000803f"    // 48 value1 1.0f
      "00000000"    // 52 value2 0.0f
      "cdcccc3d"    // 56 resolution 0.1f
      "0ad7233c"    // 60 fineResolution 0.01f
      "00000000"    // 64 rangeMin 0.0f
      "0000803f"    // 68 rangeMax 1.0f
      "00000001"    // 72 invert, resetJogAfterUse, autoRepeat, softTakeOver 1
      "00000000");  // 76 resetOnDeckSwitch, learn, 2 reserved
}

// The map is declared first because the property and the translator are obtained from it during
// construction. record() cuts off path and conditions, so changes to those never count as changes
// to the record. target() reuses one path, and a test that calls it twice swaps the kind of target
// under an unchanged path.
class MIDIInput : public ::testing::Test {
protected:
  AssignmentMap process;
  Property* property = process.make("/Engine/Device1/Assignment1", M::createInitialState());
  ilx::RefPtr<M> input = property->translatorAs<M>();
  QByteArray record() { return bytesOf(property->state()).left(80); }
  void target(const State& state) {
    process.make("/Engine/Deck1/Target", state);
    input->setPath("/Engine/Deck1/Target");
  }
};

TEST_F(MIDIInput, NewRecordHoldsTheDefaultsAndResetRestoresThem) {
  ASSERT_TRUE(input);
  EXPECT_EQ(property->state().type(), StateType::MIDIInputAssignment);
  EXPECT_EQ(bytesOf(property->state()), defaultRecord() + QByteArray(213, '\0'));

  // The low byte of each value lands in the one-byte flags, 0x53 to 0x58 for fields 18 to 23, so
  // these differ from their defaults of 0 and 1 too.
  for (int i = 0; i < 24; ++i) {  // every field changed
    const uint32_t value = 0x41414141u + static_cast<uint32_t>(i);
    input->sendCommand(State(TranslatorCommand::MIDIInputSetFirst + i, &value, 4));
  }
  // Gives the part behind the record a content of its own; without it, a reset that wiped the
  // whole state could pass the tail comparison.
  input->setCondName(0, "Shift");
  input->setPath("/Engine/Deck1/Deck/Play");
  const QByteArray tail = bytesOf(property->state()).mid(80);
  ASSERT_NE(record(), defaultRecord());

  // The reset command carries no payload. It must restore the 80 bytes and leave the condition
  // name and the path as they were.
  input->sendCommand(State(TranslatorCommand::MIDIInputReset, 0));
  EXPECT_EQ(record(), defaultRecord());
  EXPECT_EQ(bytesOf(property->state()).mid(80), tail);
  EXPECT_EQ(property->state().type(), StateType::MIDIInputAssignment);
}

// Command 1050 + i sets field i and nothing else; its payload is stored as sent.
TEST_F(MIDIInput, EachFieldCommandSetsItsFieldOnly) {
  // Eighteen words fill bytes 0 to 71 and six flags follow, so field 17 sits at 68 and field 23 at
  // 77.
  for (int i = 0; i < 24; ++i) {
    const int offset = i < 18 ? 4 * i : 72 + (i - 18);
    const int width = i < 18 ? 4 : 1;
    const QByteArray before = bytesOf(property->state());
    // The first byte differs per field, which exposes a command that writes to the wrong place. A
    // flag receives it unchanged as well: invert, field 18, must hold 0x92 and not a normalised 1.
    const char payload[4] = {char(0x80 + i), 2, 3, 4};
    input->sendCommand(State(TranslatorCommand::MIDIInputSetFirst + i, payload, width));
    QByteArray expected = before;
    expected.replace(offset, width, QByteArray(payload, width));
    EXPECT_EQ(bytesOf(property->state()), expected) << "field " << i;
  }
}

// Readers return int, float or bool, and std::function<double> brings them under one type. The
// numbers are exactly representable in binary, so plain equality is enough. Each row picks a value
// other than the default, which is why softTakeOver is set to false. The numeric msgIndex setter
// takes 500, although the text form refuses numbers as low as 200.
TEST_F(MIDIInput, SettersAndReadersMeetInTheRecord) {
  const struct {
    const char* name;
    std::function<void(M&)> set;
    std::function<double(M&)> get;
    double expected;
  } cases[] = {
      {"msgType", [](M& t) { t.setMsgType(2); }, [](M& t) { return t.msgType(); }, 2},
      {"msgChannel", [](M& t) { t.setMsgChannel(16); }, [](M& t) { return t.msgChannel(); }, 16},
      {"msgIndex", [](M& t) { t.setMsgIndex(500); }, [](M& t) { return t.msgIndex(); }, 500},
      {"msgIndexFine", [](M& t) { t.setMsgIndexFine(40); }, [](M& t) { return t.msgIndexFine(); }, 40},
      {"controllerType", [](M& t) { t.setControllerType(5); }, [](M& t) { return t.controllerType(); }, 5},
      {"buttonInteraction", [](M& t) { t.setButtonInteractionType(8); }, [](M& t) { return t.buttonInteractionType(); },
       8},
      {"jogInteraction", [](M& t) { t.setJogInteractionType(1); }, [](M& t) { return t.jogInteractionType(); }, 1},
      {"feedback", [](M& t) { t.setDirectFeedbackIndex(99); }, [](M& t) { return t.directFeedbackIndex(); }, 99},
      {"jogType", [](M& t) { t.setJogType(3); }, [](M& t) { return t.jogType(); }, 3},
      {"noteRange", [](M& t) { t.setNoteRange(24); }, [](M& t) { return t.noteRange(); }, 24},
      {"jogSensivity", [](M& t) { t.setJogSensivity(2.5f); }, [](M& t) { return t.jogSensivity(); }, 2.5},
      {"jogAcceleration", [](M& t) { t.setJogAcceleration(3.5f); }, [](M& t) { return t.jogAcceleration(); }, 3.5},
      {"value1", [](M& t) { t.setValue1(0.25f); }, [](M& t) { return t.value1(); }, 0.25},
      {"value2", [](M& t) { t.setValue2(0.75f); }, [](M& t) { return t.value2(); }, 0.75},
      {"resolution", [](M& t) { t.setResolution(0.5f); }, [](M& t) { return t.resolution(); }, 0.5},
      {"fineResolution", [](M& t) { t.setFineResolution(0.125f); }, [](M& t) { return t.fineResolution(); }, 0.125},
      {"rangeMin", [](M& t) { t.setRangeMin(-2.0f); }, [](M& t) { return t.rangeMin(); }, -2.0},
      {"rangeMax", [](M& t) { t.setRangeMax(4.0f); }, [](M& t) { return t.rangeMax(); }, 4.0},
      {"invert", [](M& t) { t.setInvert(true); }, [](M& t) { return t.invert(); }, 1},
      {"resetJogAfterUse", [](M& t) { t.setResetJogAfterUse(true); }, [](M& t) { return t.resetJogAfterUse(); }, 1},
      {"autoRepeat", [](M& t) { t.setAutoRepeat(true); }, [](M& t) { return t.autoRepeat(); }, 1},
      {"softTakeOver", [](M& t) { t.setSoftTakeOver(false); }, [](M& t) { return t.softTakeOver(); }, 0},
      {"resetOnDeckSwitch", [](M& t) { t.setResetOnDeckSwitch(true); }, [](M& t) { return t.resetOnDeckSwitch(); }, 1},
  };
  for (const auto& c : cases) {
    // Clearing inside the loop makes the count belong to one setter, which has to send exactly one
    // command.
    process.pipe.frames.clear();
    c.set(*input);
    EXPECT_EQ(c.get(*input), c.expected) << c.name;
    EXPECT_EQ(process.sentCommands().size(), 1u) << c.name;
  }
}

// The second path is longer than the first, so the state has to grow behind the record without
// moving it. The path is read back after one more common field has changed, to show that this
// rewrite keeps it too.
TEST_F(MIDIInput, PathChangeKeepsTheRecord) {
  input->setControllerType(2);
  input->setJogSensivity(4.0f);
  const QByteArray before = record();
  input->setPath("/Engine/Deck4/Deck/Jog");
  input->setPath("/Engine/Deck4/Deck/JogWheel/Longer/Than/Before");
  input->setOrCondition(true);
  EXPECT_EQ(record(), before);
  EXPECT_EQ(input->path(), "/Engine/Deck4/Deck/JogWheel/Longer/Than/Before");
  EXPECT_EQ(property->state().type(), StateType::MIDIInputAssignment);
}

// Refused text keeps the value already stored: "300" leaves the fine index at 7 and "-5" leaves
// the feedback at 9. The none value -1 is reached through its menu words, not by typing a negative
// number. The rows share one assignment and run in order, so the later note range rows expect the
// 128 stored by the first of them.
TEST_F(MIDIInput, TextFieldsFallBackAsTheMenusExpect) {
  input->setMsgIndexFine(7);
  input->setDirectFeedbackIndex(9);
  const struct {
    const char* property;
    const char* text;
    int stored;
  } cases[] = {
      {"msgIndexText", "200", 36},
      {"msgIndexText", "abc", 36},
      {"msgIndexText", "64", 64},
      {"msgIndexFineText", "300", 7},
      {"msgIndexFineText", "12", 12},
      {"msgIndexFineText", "No Fine Index", -1},
      {"directFeedbackIndexText", "-5", 9},
      {"directFeedbackIndexText", "No Feedback", -1},
      {"directFeedbackIndexText", "127", 127},
      {"noteRangeText", "128", 128},
      {"noteRangeText", "1", 128},
      {"noteRangeText", "", 128},
  };
  for (const auto& c : cases) {
    process.pipe.frames.clear();
    // setProperty() returns true only for a property declared in the class, so a misspelt name
    // stops the test here.
    ASSERT_TRUE(input->setProperty(c.property, QString(c.text)));
    const QString name = c.property;
    const int stored = name == "msgIndexText"       ? input->msgIndex()
                       : name == "msgIndexFineText" ? input->msgIndexFine()
                       : name == "noteRangeText"    ? input->noteRange()
                                                    : input->directFeedbackIndex();
    EXPECT_EQ(stored, c.stored) << c.property << " " << c.text;
    // Refused text sends a command as well, so the count is one in each row.
    EXPECT_EQ(process.sentCommands().size(), 1u);
  }
  EXPECT_EQ(input->msgIndexFineText(), "No Fine Index");
  EXPECT_EQ(input->directFeedbackIndexText(), "127");
  input->setDirectFeedbackIndex(-1);
  EXPECT_EQ(input->directFeedbackIndexText(), "No Feedback");
}

// With five entries, index 2 is stored as 2 / 4 = 0.5 and index 4 as 1.0, and reading reverses
// this. Which editor kind appears depends on the controller too: a button that sets one value gets
// a menu for value1 and none for value2, while a fader gets menus for its limits.
TEST_F(MIDIInput, StringListTargetMapsValuesToEntries) {
  target(StringListTranslator::createInitialState(0, 0, {"A", "B", "C", "D", "E"}));
  EXPECT_EQ(input->entriesValue(), (QStringList{"A", "B", "C", "D", "E"}));
  input->setValue1Index(2);
  EXPECT_FLOAT_EQ(input->value1(), 0.5f);
  EXPECT_EQ(input->value1Index(), 2);
  input->setMaxIndex(4);
  EXPECT_FLOAT_EQ(input->rangeMax(), 1.0f);
  input->setControllerType(M::Button);
  input->setButtonInteractionType(AssignmentRecord::SetToValue);
  EXPECT_EQ(input->value1Type(), 2);
  EXPECT_EQ(input->value2Type(), 0);
  input->setControllerType(M::FaderKnob);
  EXPECT_EQ(input->minMaxType(), 2);

  // With a single entry, count - 1 is zero and cannot serve as a divisor. Any value then reads as
  // index 0, and even index 3 is stored as 0.
  target(StringListTranslator::createInitialState(0, 0, {"Only"}));
  for (float v : {0.0f, 0.5f, 1.0f}) {
    input->setValue1(v);
    EXPECT_EQ(input->value1Index(), 0) << v;
  }
  input->setValue2Index(3);
  EXPECT_EQ(input->value2(), 0.0f);
}

// Reading splits just above the middle: 0.6 is the second entry and exactly 0.5 is still the
// first. Writing index 3, past the two entries, stores 1.0. A fader on such a target offers
// neither limits nor soft takeover.
TEST_F(MIDIInput, TwoStateTargetMapsValuesToOffAndOn) {
  target(TwoStateTranslator::createInitialState(false, false, "Off", "On"));
  EXPECT_EQ(input->entriesValue(), (QStringList{"Off", "On"}));
  input->setValue1(0.6f);
  EXPECT_EQ(input->value1Index(), 1);
  input->setValue1(0.5f);
  EXPECT_EQ(input->value1Index(), 0);
  input->setValue1Index(3);
  EXPECT_EQ(input->value1(), 1.0f);
  input->setMinIndex(0);
  EXPECT_EQ(input->rangeMin(), 0.0f);
  input->setControllerType(M::FaderKnob);
  EXPECT_EQ(input->minMaxType(), 0);
  EXPECT_FALSE(input->showSoftTakeOver());
}

// Stored values are fractions of the target's range: 0.75 on -12 to 12 is -12 + 0.75 * 24 = 6, and
// a rangeMin of 0 shows as -12. The step limits are a quarter and a tenth of the 24 units, 6 and
// 2.4. The text has two decimals even though the target's own format asks for one.
TEST_F(MIDIInput, ContinuousTargetShowsItsUnitsAndSteps) {
  target(NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, -12.0f, 12.0f, 0.0f, "%.1f"));
  input->setValue1(0.75f);
  input->setRangeMin(0.0f);
  EXPECT_EQ(input->value1String(), "6.00");
  EXPECT_EQ(input->minString(), "-12.00");
  EXPECT_FLOAT_EQ(input->maxReso(), 6.0f);
  EXPECT_FLOAT_EQ(input->maxFineReso(), 2.4f);
  input->setControllerType(M::FaderKnob);
  EXPECT_TRUE(input->showSoftTakeOver());
  EXPECT_EQ(input->minMaxType(), 1);
  input->setControllerType(M::Button);
  input->setButtonInteractionType(AssignmentRecord::IncValue);
  EXPECT_TRUE(input->showResolution());
  EXPECT_TRUE(input->showAutoRepeat());
  EXPECT_EQ(input->minMaxType(), 1);
  input->setButtonInteractionType(AssignmentRecord::ToggleValues);
  EXPECT_EQ(input->value1Type(), 1);
  EXPECT_EQ(input->value2Type(), 1);
  // A continuous target has no entries, so the index is 0 although value1 is 0.75.
  EXPECT_EQ(input->value1Index(), 0);
}

// Without a target there is no range to scale by, so numbers are shown as stored and both step
// limits are 1. Value editors disappear, but a fader keeps numeric limits. The entry list is
// really empty here, unlike the key assignment's list with one null string.
TEST_F(MIDIInput, WithoutTargetOnlyTheRecordShows) {
  EXPECT_TRUE(input->entriesValue().isEmpty());
  input->setControllerType(M::Button);
  input->setButtonInteractionType(AssignmentRecord::SetToValue);
  EXPECT_EQ(input->value1Type(), 0);
  EXPECT_FALSE(input->showResolution());
  input->setControllerType(M::FaderKnob);
  EXPECT_EQ(input->minMaxType(), 1);
  EXPECT_EQ(input->maxReso(), 1.0f);
  EXPECT_EQ(input->maxFineReso(), 1.0f);
  EXPECT_EQ(input->value1String(), "1.00");
  EXPECT_EQ(input->resolutionString(), "0.10");
  EXPECT_EQ(input->fineResolutionString(), "0.01");
  EXPECT_EQ(input->maxJogSens(), 10.0f);
  EXPECT_EQ(input->maxJogAcc(), 10.0f);
}

// No target is set, so the answers come from the record alone. Settings left over from another
// controller type must not leak through: the second fader row has jog type 3 and still shows no
// jog controls. For a jog encoder, interaction 1 hides the jog parameters with type 3 but not with
// type 0, where the interaction choice itself is hidden.
TEST_F(MIDIInput, EditorShowsTheControlsOfTheControllerType) {
  const struct {
    int controllerType, interaction, jogType, jogInteraction, msgType;
    bool jog, jogInteractionShown, jogParams, invert, autoRepeat, buttonInteraction, noteRange, index, indexFine;
    int minMaxType;
  } cases[] = {
      {M::Button, 1, 0, 0, M::Note, false, false, false, false, false, true, false, true, false, 0},
      {M::Button, 6, 0, 0, M::NoteRange, false, false, false, false, true, true, true, true, false, 1},
      {M::FaderKnob, 1, 0, 0, M::ControlChange, false, false, false, true, false, false, false, true, true, 1},
      {M::FaderKnob, 1, 3, 1, M::PitchWheel, false, false, false, false, false, false, false, false, false, 1},
      {M::JogEncoder, 1, 0, 1, M::ControlChange, true, false, true, true, false, false, false, true, true, 0},
      {M::JogEncoder, 1, 3, 0, M::ControlChange, true, true, true, true, false, false, false, true, true, 0},
      {M::JogEncoder, 1, 3, 1, M::ControlChange, true, true, false, true, false, false, false, true, true, 0},
      {M::RadioButtons, 1, 0, 0, M::Note, false, false, false, true, false, false, false, true, false, 1},
      {M::KeyboardRange, 1, 0, 0, M::NoteRange, false, false, false, true, false, false, true, true, false, 1},
      {M::OnOffSwitch, 7, 0, 0, M::Note, false, false, false, true, false, false, false, true, false, 0},
  };
  for (const auto& c : cases) {
    // All five inputs are written in each round, so no row depends on the one before it.
    input->setControllerType(c.controllerType);
    input->setButtonInteractionType(c.interaction);
    input->setJogType(c.jogType);
    input->setJogInteractionType(c.jogInteraction);
    input->setMsgType(c.msgType);
    const std::string row = std::to_string(c.controllerType) + "/" + std::to_string(c.jogType);
    EXPECT_EQ(input->showJog(), c.jog) << row;
    EXPECT_EQ(input->showJogType(), c.jog) << row;
    EXPECT_EQ(input->showJogInteractionType(), c.jogInteractionShown) << row;
    EXPECT_EQ(input->showJogParams(), c.jogParams) << row;
    EXPECT_EQ(input->showInvert(), c.invert) << row;
    EXPECT_EQ(input->showAutoRepeat(), c.autoRepeat) << row;
    EXPECT_EQ(input->showButtonInteraction(), c.buttonInteraction) << row;
    EXPECT_EQ(input->showNoteRange(), c.noteRange) << row;
    EXPECT_EQ(input->showIndex(), c.index) << row;
    // Feedback has no column of its own because it is expected to appear exactly when the index
    // does.
    EXPECT_EQ(input->showFeedback(), c.index) << row;
    EXPECT_EQ(input->showIndexFine(), c.indexFine) << row;
    EXPECT_EQ(input->minMaxType(), c.minMaxType) << row;
  }
}

// Three conditions have to meet: a path below /Engine/Deck1, a nonzero deck switch mode and a
// target other than the deck switch itself. The third row fails for the missing /Engine prefix
// although its mode is 2.
TEST_F(MIDIInput, ResetOnDeckSwitchShowsForDeckBoundSwitchedTargets) {
  const struct {
    const char* path;
    int deckSwitch;
    bool shown;
  } cases[] = {
      {"/Engine/Deck1/Deck/Play", 1, true},   {"/Engine/Deck1/Deck/Play", 0, false},  {"/Deck1/Deck/Play", 2, false},
      {"/Engine/Deck1/DeckSwitch", 1, false}, {"/Engine/Mixer/Crossfader", 1, false},
  };
  for (const auto& c : cases) {
    input->setPath(c.path);
    input->setAutoDeckSwitch(c.deckSwitch);
    EXPECT_EQ(input->showResetOnDeckSwitch(), c.shown) << c.path << " " << c.deckSwitch;
  }
}

// ---- learning ----

QStringList debugLines;
// Qt takes a plain function pointer as message handler, which cannot capture, so the lines go to a
// variable at namespace scope. Warnings and other levels are dropped to keep the exact comparison
// undisturbed.
void recordDebug(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtDebugMsg)
    debugLines << text;
}

TEST_F(MIDIInput, LearnPointsTheLearnerAtThisAssignment) {
  process.createLearner();
  process.pipe.frames.clear();
  // The list outlives a single test, so it is emptied before the handler goes in.
  debugLines.clear();
  const QtMessageHandler previous = qInstallMessageHandler(recordDebug);
  input->setLearn(true);
  // The former handler returns before the first check, because a failing ASSERT leaves the test at
  // once and would otherwise keep the recorder installed.
  qInstallMessageHandler(previous);

  EXPECT_EQ(process.learnerText("LearnToDedicatedAssignment"), "/Engine/Device1/Assignment1");
  EXPECT_TRUE(input->learn());
  const auto commands = process.sentCommands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].path, "/Engine/Device1/Assignment1");
  // 1073 is 1050 + 23, the command of the learn flag at byte 77. Pointing the learner at the path
  // adds no command of its own to the count.
  EXPECT_EQ(commands[0].type, 1073);
  EXPECT_EQ(commands[0].payload, QByteArray(1, 1));
  EXPECT_EQ(debugLines, QStringList{"learn    true    \"/Engine/Device1/Assignment1\""});

  process.pipe.frames.clear();
  input->setLearn(false);
  EXPECT_EQ(process.learnerText("LearnToDedicatedAssignment"), "");
  EXPECT_FALSE(input->learn());
  ASSERT_EQ(process.sentCommands().size(), 1u);
  EXPECT_EQ(process.sentCommands()[0].payload, QByteArray(1, 0));

  // The learn flag lies inside the record, so a reset ends it together with the other fields.
  input->setLearn(true);
  input->sendCommand(State(TranslatorCommand::MIDIInputReset, 0));
  EXPECT_FALSE(input->learn());
}

// An assignment with an empty path has no name to give the learner. Asking it to learn therefore
// empties the text, even one that named another device's assignment, and the flag must stay off to
// match.
TEST(MIDIInputLearn, WithoutOwnPathLearningStops) {
  AssignmentMap process;
  process.createLearner();
  auto input = process.make<M>("", M::createInitialState());
  process.map->getProperty("/Engine/AssignmentLearner/LearnToDedicatedAssignment")
      ->translatorAs<StringTranslator>()
      ->setString("/Engine/Device2/Assignment5");
  input->setLearn(true);
  EXPECT_EQ(process.learnerText("LearnToDedicatedAssignment"), "");
  EXPECT_FALSE(input->learn());
}

// Asking for the learner leaves a property under its path in the map, even though nobody has
// created it yet. The flag follows the request, since no learner text exists that could contradict
// it.
TEST(MIDIInputLearn, BeforeTheLearnerExistsTheFlagIsSentAsAsked) {
  AssignmentMap process;
  auto input = process.make<M>("/Engine/Device1/Assignment1", M::createInitialState());
  input->setLearn(true);
  EXPECT_TRUE(input->learn());
  EXPECT_TRUE(process.map->hasProperty("/Engine/AssignmentLearner/LearnToDedicatedAssignment"));
}

// ---- interface, signals, menus ----

TEST_F(MIDIInput, ReachedThroughItsInterface) {
  // The cast starts from the base class pointer, so it succeeds through Qt's meta-object data and
  // not through the static type.
  auto* interface = qobject_cast<InputAssignmentTranslatorInterface*>(static_cast<Translator*>(input.get()));
  ASSERT_NE(interface, nullptr);
  int menus = 0;
  QObject::connect(input.get(), &M::menusChanged, [&] { ++menus; });
  interface->setPath("/Engine/Deck2/Deck/Pitch");
  interface->setRangeMin(0.25f);
  interface->setRangeMax(0.75f);
  interface->setResetOnDeckSwitch(true);
  // Only one menu signal may come from the path change and the three field writes together.
  EXPECT_EQ(menus, 1);
  EXPECT_EQ(interface->path(), "/Engine/Deck2/Deck/Pitch");
  EXPECT_EQ(interface->rangeMin(), 0.25f);
  EXPECT_EQ(interface->rangeMax(), 0.75f);
  EXPECT_TRUE(interface->resetOnDeckSwitch());
}

// The derived class and AssignmentTranslator each have a signal called changed, so the qualified
// names decide which one is connected. A field write on the engine side gives the derived signal
// first, then the common ones and stateChanged last, with no menu signal. pathChanged is heard
// even though the path stayed the same.
TEST(MIDIInputSignals, PanelHearsTheRecordThenTheCommonPart) {
  LinkedAssignmentMaps link;
  auto [onEngine, onPanel] = link.shared("/Engine/Device1/Assignment1", M::createInitialState());
  auto panel = onPanel->translatorAs<M>();
  std::vector<std::string> heard;
  QObject::connect(panel.get(), &M::changed, [&] { heard.push_back("changed"); });
  QObject::connect(panel.get(), &M::menusChanged, [&] { heard.push_back("menus"); });
  QObject::connect(panel.get(), &AssignmentTranslator::pathChanged, [&] { heard.push_back("path"); });
  QObject::connect(panel.get(), &AssignmentTranslator::changed, [&] { heard.push_back("common"); });
  QObject::connect(panel.get(), &AssignmentTranslator::condMenusChanged, [&] { heard.push_back("condMenus"); });
  QObject::connect(panel.get(), &Translator::stateChanged, [&] { heard.push_back("state"); });

  onEngine->translatorAs<M>()->setJogType(2);
  // Nothing reaches the panel until the frames are pumped across.
  link.pump();
  EXPECT_EQ(heard, (std::vector<std::string>{"changed", "path", "common", "state"}));

  heard.clear();
  panel->setPath("/Engine/Deck1/Deck/Play");
  // The result is dropped; the call makes the panel look up its target before the engine creates
  // it.
  panel->targetProperty();
  // Setting the path raised signals of its own, and they would mix with those caused by the
  // arriving target.
  heard.clear();
  link.engine->createProperty("/Engine/Deck1/Deck/Play", TwoStateTranslator::createInitialState(0, 0, "Off", "On"),
                              true);
  link.pump();
  // The target's arrival refreshes both sets of menus. stateChanged is absent because the
  // assignment's own state did not change.
  EXPECT_EQ(heard, (std::vector<std::string>{"changed", "menus", "path", "common", "condMenus"}));
}

TEST(MIDIInputMenus, SharedByEveryInstanceAndBuiltOnce) {
  AssignmentMap process;
  auto first = process.make<M>("/A1", M::createInitialState());
  auto second = process.make<M>("/A2", M::createInitialState());
  // The lists are equal in content anyway; equal iterators prove that both instances share one
  // buffer and that it was not built a second time.
  EXPECT_EQ(first->entriesMsgIndex().constBegin(), second->entriesMsgIndex().constBegin());
  // The sizes follow from the ends: 0 to 127 gives 128 entries, a leading none entry makes 129,
  // "Any" plus 16 channels makes 17, and 2 to 127 gives 126. The note range menu stops at 127,
  // while its text field also takes 128.
  const struct {
    QStringList list;
    int size;
    const char* first;
    const char* last;
  } cases[] = {
      {second->entriesMsgType(), 4, "Note", "Pitch Wheel"},
      {second->entriesMsgChannel(), 17, "Any", "16"},
      {second->entriesMsgIndex(), 128, "0", "127"},
      {second->entriesMsgIndexFine(), 129, "No Fine Index", "127"},
      {second->entriesDirectFeedbackIndex(), 129, "No Feedback", "127"},
      {second->entriesControllerType(), 6, "Button", "On/Off Switch"},
      {second->entriesButtonInteractionType(), 9, "Trigger Action", "Reset Value"},
      {second->entriesJogInteractionType(), 2, "Standard", "Set Deck Speed"},
      {second->entriesJogType(), 4, "Type A", "Type D"},
      {second->entriesNoteRange(), 126, "2", "127"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.list.size(), c.size) << c.first;
    EXPECT_EQ(c.list.front(), c.first);
    EXPECT_EQ(c.list.back(), c.last);
  }
}

}  // namespace MIDIInputAssignmentTranslatorTestLocal
