// What MIDI messages do to a target: the value each kind of message and control gives, the nine
// button interactions, the four jog encodings, auto-repeat and the jog reset in timer ticks, the
// tell-expression label, and messages that must change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ControllerTestSupport.h"

namespace MIDIInputAssignmentTestLocal {

using Record = MIDIInputAssignmentTranslator;
// The one target path most tests here drive. Each test gives it a state of its own first, because
// an assignment pointed at a path without a state sets nothing.
constexpr char kTarget[] = "/Engine/Deck1/Deck/Volume";

// One MIDI message as plain data, so that a table row can list a whole sequence. offer() turns it
// into the handler call for its kind.
struct Message {
  enum Kind { NoteOn, NoteOff, ControlChange, PitchWheel };
  Kind kind;
  int index;  // note or controller; the value for the pitch wheel
  int value;
  // Seconds, as the fourteen-bit rows show: 1.0 followed by 1.005 is a gap of 5 ms. The rows with
  // a single seven-bit message leave it at 0.
  double time;
  // Last and defaulted, so rows name a channel only when it matters; the OtherChannel row passes 2
  // and expects a refusal.
  int channel = 1;
};

/// Offers a message to the assignment as the device does; whether it was handled.
bool offer(MIDIInputAssignment& assignment, const Message& m) {
  // The three kinds with a data value pass index and value on. The pitch wheel has no index, so
  // its position travels in index and the value member is ignored.
  switch (m.kind) {
    case Message::NoteOn:
      return assignment.handleNoteOn(m.channel, m.index, m.value, m.time);
    case Message::NoteOff:
      return assignment.handleNoteOff(m.channel, m.index, m.value, m.time);
    case Message::ControlChange:
      return assignment.handleControlChange(m.channel, m.index, m.value, m.time);
    case Message::PitchWheel:
      return assignment.handlePitchWheel(m.channel, m.index, m.time);
  }
  // Reached only by a kind outside the enumerators, which counts as not handled.
  return false;
}

// A table row: the settings of the assignment, the messages offered in order, and what must hold
// after the last one. The target starts at 0.3 with default 0.5, so an expected 0.3 means that
// nothing was set.
struct MappingCase {
  const char* name;
  // Decides how the same data value is read: 64 gives exactly 0.5 on a FaderKnob but 64/127, about
  // 0.5039, on RadioButtons.
  int controllerType;
  int msgType;
  // Controller number for control changes and lowest note for a note range. The pitch wheel rows
  // leave it at 0.
  int msgIndex;
  // Controller that carries the fine half of a fourteen-bit value, or -1 for none. With -1 a
  // coarse message sets the target at once; with 39 it waits for its partner.
  int msgIndexFine;
  // Number of notes from msgIndex upward: 60 with 12 covers 60 to 71, so 59 and 72 are both
  // refused. The rows of other message types carry 12 as a filler.
  int noteRange;
  // Turns the result round: a fader at 127 gives 0 instead of 1, and a switch at 100 gives 0
  // instead of 1.
  bool invert;
  bool shift;
  std::vector<Message> messages;
  // The return value for the last message only. Handled does not mean that the target changed: a
  // coarse half waiting for its fine half is handled and leaves 0.3.
  bool lastHandled;
  float expected;
};

// Joins the assignment fixture to the table. GoogleTest builds a new object for every row, so no
// pending coarse half or held button passes from one row to the next.
class Mapping : public MidiAssignmentFixture, public ::testing::TestWithParam<MappingCase> {};

TEST_P(Mapping, AMessageGivesItsValue) {
  const MappingCase& c = GetParam();
  // Start and default differ on purpose of the table: a reset ends at 0.5, an ignored message at
  // 0.3, and the two cannot be confused.
  continuous(kTarget, 0.3f, 0.5f);
  // The helper sets up a control change assignment on the target. The row's own settings must
  // follow it, since they replace the message type and index it chose.
  controlChange(c.controllerType, kTarget);
  record()->setMsgType(c.msgType);
  record()->setMsgIndex(c.msgIndex);
  record()->setMsgIndexFine(c.msgIndexFine);
  record()->setNoteRange(c.noteRange);
  record()->setInvert(c.invert);
  // Set in both directions, so the row does not depend on the modifier's initial state. With Shift
  // on, a fader message resets the target to its default whatever its data value.
  select("Shift", c.shift ? 1 : 0);
  // Overwritten by each message, so after the loop it holds the answer to the last one.
  bool handled = false;
  for (const Message& m : c.messages)
    handled = offer(*assignment, m);
  EXPECT_EQ(handled, c.lastHandled);
  // The tolerance is far below the distance between 0.5 and 64/127 (about 0.004) or 8192/16383
  // (about 0.00003), so the centred rows pass only if the middle is met exactly.
  EXPECT_NEAR(valueOf(property(kTarget)), c.expected, 1e-6);
}

// Worked values: faders 63 and 64 both land on 0.5, so the middle can be reached although 127 is
// odd. Coarse 64 with fine 0 is 64 * 128 = 8192 of 16383 and is centred too. A fine half 5 ms
// after its coarse half completes the value; one 20 ms late is refused. Note 66 in 60 to 71 gives
// (66 - 60) / (12 - 1) = 6/11; a range of one note would divide by zero that way and gives 1
// instead. Data above 127, or a pitch above 16383, is refused rather than clamped.
INSTANTIATE_TEST_SUITE_P(
    Messages, Mapping,
    ::testing::Values(MappingCase{"Fader63",
                                  Record::FaderKnob,
                                  Record::ControlChange,
                                  7,
                                  -1,
                                  12,
                                  false,
                                  false,
                                  {{Message::ControlChange, 7, 63, 0}},
                                  true,
                                  0.5f},
                      MappingCase{"Fader64",
                                  Record::FaderKnob,
                                  Record::ControlChange,
                                  7,
                                  -1,
                                  12,
                                  false,
                                  false,
                                  {{Message::ControlChange, 7, 64, 0}},
                                  true,
                                  0.5f},
                      MappingCase{"Fader0",
                                  Record::FaderKnob,
                                  Record::ControlChange,
                                  7,
                                  -1,
                                  12,
                                  false,
                                  false,
                                  {{Message::ControlChange, 7, 0, 0}},
                                  true,
                                  0.0f},
                      MappingCase{"Fader127",
                                  Record::FaderKnob,
                                  Record::ControlChange,
                                  7,
                                  -1,
                                  12,
                                  false,
                                  false,
                                  {{Message::ControlChange, 7, 127, 0}},
                                  true,
                                  1.0f},
                      MappingCase{"MultiButtonIsNotCentred",
                                  Record::RadioButtons,
                                  Record::ControlChange,
                                  7,
                                  -1,
                                  12,
                                  false,
                                  false,
                                  {{Message::ControlChange, 7, 64, 0}},
                                  true,
                                  64.0f / 127.0f},
                      MappingCase{"FourteenBitsWithin5ms",
                                  Record::FaderKnob,
                                  Record::ControlChange,
                                  7,
                                  39,
                                  12,
                                  false,
                                  false,
                                  {{Message::ControlChange, 7, 64, 1.0}, {Message::ControlChange, 39, 0, 1.005}},
                                  true,
                                  0.5f},
                      MappingCase{"FourteenBitsCoarseHalfWaits",
                                  Record::FaderKnob,
                                  Record::ControlChange,
                                  7,
                                  39,
                                  12,
                                  false,
                                  false,
                                  {{Message::ControlChange, 7, 64, 1.0}},
                                  true,
                                  0.3f},
                      MappingCase{"AFineHalf20msLateIsIgnored",
                                  Record::FaderKnob,
                                  Record::ControlChange,
                                  7,
                                  39,
                                  12,
                                  false,
                                  false,
                                  {{Message::ControlChange, 7, 64, 1.0}, {Message::ControlChange, 39, 0, 1.02}},
                                  false,
                                  0.3f},
                      MappingCase{"AFineHalfWithoutCoarse",
                                  Record::FaderKnob,
                                  Record::ControlChange,
                                  7,
                                  39,
                                  12,
                                  false,
                                  false,
                                  {{Message::ControlChange, 39, 0, 1.0}},
                                  false,
                                  0.3f},
                      MappingCase{"OtherChannel",
                                  Record::FaderKnob,
                                  Record::ControlChange,
                                  7,
                                  -1,
                                  12,
                                  false,
                                  false,
                                  {{Message::ControlChange, 7, 127, 0, 2}},
                                  false,
                                  0.3f},
                      MappingCase{"OtherController",
                                  Record::FaderKnob,
                                  Record::ControlChange,
                                  7,
                                  -1,
                                  12,
                                  false,
                                  false,
                                  {{Message::ControlChange, 8, 127, 0}},
                                  false,
                                  0.3f},
                      MappingCase{"AValueBeyondSevenBits",
                                  Record::FaderKnob,
                                  Record::ControlChange,
                                  7,
                                  -1,
                                  12,
                                  false,
                                  false,
                                  {{Message::ControlChange, 7, 128, 0}},
                                  false,
                                  0.3f},
                      MappingCase{
                          "AFineValueBeyondSevenBits",
                          Record::FaderKnob,
                          Record::ControlChange,
                          7,
                          39,
                          12,
                          false,
                          false,
                          {{Message::ControlChange, 7, 64, 1.0}, {Message::ControlChange, 39, 2147483647, 1.001}},
                          false,
                          0.3f},
                      MappingCase{"APitchBeyondFourteenBits",
                                  Record::FaderKnob,
                                  Record::PitchWheel,
                                  0,
                                  -1,
                                  12,
                                  false,
                                  false,
                                  {{Message::PitchWheel, 16384, 0, 0}},
                                  false,
                                  0.3f},
                      MappingCase{"PitchWheelTop",
                                  Record::FaderKnob,
                                  Record::PitchWheel,
                                  0,
                                  -1,
                                  12,
                                  false,
                                  false,
                                  {{Message::PitchWheel, 16383, 0, 0}},
                                  true,
                                  1.0f},
                      MappingCase{"NoteRange",
                                  Record::KeyboardRange,
                                  Record::NoteRange,
                                  60,
                                  -1,
                                  12,
                                  false,
                                  false,
                                  {{Message::NoteOn, 66, 100, 0}},
                                  true,
                                  6.0f / 11.0f},
                      MappingCase{"NoteRangeBelow",
                                  Record::KeyboardRange,
                                  Record::NoteRange,
                                  60,
                                  -1,
                                  12,
                                  false,
                                  false,
                                  {{Message::NoteOn, 59, 100, 0}},
                                  false,
                                  0.3f},
                      MappingCase{"NoteRangeAbove",
                                  Record::KeyboardRange,
                                  Record::NoteRange,
                                  60,
                                  -1,
                                  12,
                                  false,
                                  false,
                                  {{Message::NoteOn, 72, 100, 0}},
                                  false,
                                  0.3f},
                      MappingCase{"NoteRangeOfOneNote",
                                  Record::KeyboardRange,
                                  Record::NoteRange,
                                  60,
                                  -1,
                                  1,
                                  false,
                                  false,
                                  {{Message::NoteOn, 60, 100, 0}},
                                  true,
                                  1.0f},
                      MappingCase{"NoteRangeHandlesNoNoteOff",
                                  Record::KeyboardRange,
                                  Record::NoteRange,
                                  60,
                                  -1,
                                  12,
                                  false,
                                  false,
                                  {{Message::NoteOff, 66, 0, 0}},
                                  false,
                                  0.3f},
                      MappingCase{"OnOffSwitch",
                                  Record::OnOffSwitch,
                                  Record::ControlChange,
                                  7,
                                  -1,
                                  12,
                                  false,
                                  false,
                                  {{Message::ControlChange, 7, 100, 0}},
                                  true,
                                  1.0f},
                      MappingCase{"OnOffSwitchInverted",
                                  Record::OnOffSwitch,
                                  Record::ControlChange,
                                  7,
                                  -1,
                                  12,
                                  true,
                                  false,
                                  {{Message::ControlChange, 7, 100, 0}},
                                  true,
                                  0.0f},
                      MappingCase{"FaderInverted",
                                  Record::FaderKnob,
                                  Record::ControlChange,
                                  7,
                                  -1,
                                  12,
                                  true,
                                  false,
                                  {{Message::ControlChange, 7, 127, 0}},
                                  true,
                                  0.0f},
                      MappingCase{"ShiftResetsAFaderToItsDefault",
                                  Record::FaderKnob,
                                  Record::ControlChange,
                                  7,
                                  -1,
                                  12,
                                  false,
                                  true,
                                  {{Message::ControlChange, 7, 127, 0}},
                                  true,
                                  0.5f}),
    [](const ::testing::TestParamInfo<MappingCase>& info) { return std::string(info.param.name); });

// ---- buttons ----------------------------------------------------------------------------------

struct ButtonStep {
  // True sends a note-on with velocity 127, false a note-off, both for note 40 on channel 1.
  bool press;
  // The target's value right after this step, including what the earlier steps did to it.
  float expected;
};

// One button interaction with the presses and releases it is put through. Two presses may follow
// each other without a release, as in the toggle rows.
struct ButtonCase {
  const char* name;
  int interaction;
  // The value used by the interactions that set one; value 2 is fixed at 0 in the test body. The
  // stepping and resetting rows do not depend on it.
  float value1;
  // State of the Alt modifier, which makes an increment ten times finer: 0.01 instead of 0.1.
  bool alt;
  std::vector<ButtonStep> steps;  // on a target at 0.3 with default 0.5
};

// Separate from the mapping fixture because a GoogleTest parameterized fixture has one parameter
// type. Each row again gets its own assignment and target.
class Buttons : public MidiAssignmentFixture, public ::testing::TestWithParam<ButtonCase> {};

TEST_P(Buttons, EachInteractionActsOnPressAndRelease) {
  const ButtonCase& c = GetParam();
  continuous(kTarget, 0.3f, 0.5f);
  // A new record has channel -1 and note 36, so both must be set before note 40 can match. The
  // message type needs no setting: a new record already listens to notes.
  record()->setMsgChannel(1);
  record()->setMsgIndex(40);
  record()->setButtonInteractionType(c.interaction);
  record()->setValue1(c.value1);
  // The other end for the two-valued interactions: HoldAction falls back to it on release and
  // ToggleValues alternates with it.
  record()->setValue2(0.0f);
  record()->setPath(kTarget);
  select("Alt", c.alt ? 1 : 0);
  // All steps run on the same assignment without a reset between them, because toggles and holds
  // depend on what the previous step left behind.
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const ButtonStep& step = c.steps[i];
    // Releases must be reported as handled too, even where they change nothing, as after
    // TriggerAction or IncValue.
    EXPECT_TRUE(step.press ? assignment->handleNoteOn(1, 40, 127, 0.0) : assignment->handleNoteOff(1, 40, 0, 0.0));
    EXPECT_NEAR(valueOf(property(kTarget)), step.expected, 1e-6) << "step " << i;
  }
}

// From 0.3: HoldAction goes to 1 and falls to value 2, which is 0, while HoldValue goes to 0.8 and
// returns to the 0.3 it found. ToggleValues acts on presses only: 1, still 1 after the release,
// then 0, then 1. ToggleDefaultAndLast goes to the default 0.5 and on the next press back to 0.3.
// IncValue and DecValue move by 0.1 to 0.4 and 0.2, and their release does not undo the step.
INSTANTIATE_TEST_SUITE_P(
    Interactions, Buttons,
    ::testing::Values(
        ButtonCase{"TriggerAction", AssignmentRecord::TriggerAction, 1.0f, false, {{true, 1.0f}, {false, 1.0f}}},
        ButtonCase{"HoldAction", AssignmentRecord::HoldAction, 1.0f, false, {{true, 1.0f}, {false, 0.0f}}},
        ButtonCase{"SetToValue", AssignmentRecord::SetToValue, 0.25f, false, {{true, 0.25f}, {false, 0.25f}}},
        ButtonCase{"ToggleValues",
                   AssignmentRecord::ToggleValues,
                   1.0f,
                   false,
                   {{true, 1.0f}, {false, 1.0f}, {true, 0.0f}, {true, 1.0f}}},
        ButtonCase{
            "ToggleDefaultAndLast", AssignmentRecord::ToggleDefaultAndLast, 1.0f, false, {{true, 0.5f}, {true, 0.3f}}},
        ButtonCase{"HoldValue", AssignmentRecord::HoldValue, 0.8f, false, {{true, 0.8f}, {false, 0.3f}}},
        ButtonCase{"IncValue", AssignmentRecord::IncValue, 1.0f, false, {{true, 0.4f}, {false, 0.4f}}},
        ButtonCase{"IncValueFineWithAlt", AssignmentRecord::IncValue, 1.0f, true, {{true, 0.31f}}},
        ButtonCase{"DecValue", AssignmentRecord::DecValue, 1.0f, false, {{true, 0.2f}}},
        ButtonCase{"ResetValue", AssignmentRecord::ResetValue, 1.0f, false, {{true, 0.5f}, {false, 0.5f}}}),
    [](const ::testing::TestParamInfo<ButtonCase>& info) { return std::string(info.param.name); });

// Base of the tests that need a course of their own instead of a table row.
struct MidiInput : MidiAssignmentFixture, ::testing::Test {
  // Makes the fixture's assignment a button on note 40 of channel 1. Value 1, resolution and
  // auto-repeat stay as they are, so a test that relies on them sets them itself.
  void button(int interaction, const char* path) {
    record()->setMsgChannel(1);
    record()->setMsgIndex(40);
    record()->setButtonInteractionType(interaction);
    record()->setPath(path);
  }
};

// The target of a hold is fixed at the press. If the release looked the deck up again, it would
// write to Deck2 and leave Deck1 stuck at 1.
TEST_F(MidiInput, AHoldEndsOnTheDeckWhereItStarted) {
  // Both kinds must end at 0 by different ways: HoldAction by its release value, HoldValue by
  // restoring the 0 found at the press.
  for (int interaction : {AssignmentRecord::HoldAction, AssignmentRecord::HoldValue}) {
    SCOPED_TRACE(interaction);
    // The rounds share one map and one assignment, so the deck switch left at 1 by the first round
    // goes back before the second press.
    switchDeck("Left", 0);
    continuous("/Engine/Deck1/Deck/Play", 0.0f);
    continuous("/Engine/Deck2/Deck/Play", 0.0f);
    button(interaction, "/Engine/Deck1/Deck/Play");
    record()->setValue1(1.0f);
    assignment->setDeckSwitch(1);

    ASSERT_TRUE(assignment->handleNoteOn(1, 40, 127, 0.0));
    EXPECT_FLOAT_EQ(valueOf(property("/Engine/Deck1/Deck/Play")), 1.0f);
    // Moves the deck switch while the button is still down; this is the moment the test is about.
    switchDeck("Left", 1);
    ASSERT_TRUE(assignment->handleNoteOff(1, 40, 0, 0.1));
    // Shows that the release reached the deck of the press.
    EXPECT_FLOAT_EQ(valueOf(property("/Engine/Deck1/Deck/Play")), 0.0f);
    EXPECT_FLOAT_EQ(valueOf(property("/Engine/Deck2/Deck/Play")), 0.0f);
  }
}

// Conditions gate the press but not the release that belongs to it; otherwise letting go of Shift
// first would leave the target held at 1.
TEST_F(MidiInput, AReleaseIsHandledAfterItsConditionsStopped) {
  continuous(kTarget, 0.0f);
  button(AssignmentRecord::HoldAction, kTarget);
  assignment->addCondition("Shift");
  assignment->setConditionValue("Shift", "Pressed");
  // Shift is not pressed yet, so the press is refused and starts no hold.
  EXPECT_FALSE(assignment->handleNoteOn(1, 40, 127, 0.0));
  select("Shift", 1);
  ASSERT_TRUE(assignment->handleNoteOn(1, 40, 127, 0.0));
  // From here the condition fails again with the button still down.
  select("Shift", 0);
  EXPECT_TRUE(assignment->handleNoteOff(1, 40, 0, 0.0));
  EXPECT_FLOAT_EQ(valueOf(property(kTarget)), 0.0f);
  // The first release ended the hold. With no press outstanding and the condition unmet, a second
  // one is refused like any other message.
  EXPECT_FALSE(assignment->handleNoteOff(1, 40, 0, 0.0));
}

// ---- jogs -------------------------------------------------------------------------------------

struct JogCase {
  const char* name;
  // 0 to 3 are the encodings that the row names call A to D.
  int jogType;
  // 0 steps the target; 1 is used by the row that sets the deck speed.
  int jogInteraction;
  bool invert;
  int msgType;              // ControlChange, or NoteRange 60 to 64 for exact quarters
  // Sent one after the other. Encoding C compares each position with the one before, so its
  // wrapping rows need two.
  std::vector<int> values;  // controller values, or notes
  // Chosen per row to leave room for the step; at 0.5 a step down of 62/63 would be cut off at 0.
  float initial;
  float expected;
};

// A new assignment per row also means that encoding C starts without a remembered position.
class Jogs : public MidiAssignmentFixture, public ::testing::TestWithParam<JogCase> {};

TEST_P(Jogs, AJogStepsItsTarget) {
  const JogCase& c = GetParam();
  continuous(kTarget, c.initial);
  controlChange(Record::JogEncoder, kTarget);
  record()->setJogType(c.jogType);
  record()->setJogInteractionType(c.jogInteraction);
  record()->setInvert(c.invert);
  // Replaces the control change type that the helper set, so it has to come after the helper.
  record()->setMsgType(c.msgType);
  // For notes this is the bottom of the range, for control changes the controller number.
  record()->setMsgIndex(c.msgType == Record::NoteRange ? 60 : 7);
  // Five notes from 60 give (note - 60) / 4, thus 0, 0.25, 0.5, 0.75 and 1. Controller values
  // cannot hit the middle and the quarters exactly, since they are divided by 127.
  record()->setNoteRange(5);
  for (int value : c.values)
    ASSERT_TRUE(c.msgType == Record::NoteRange ? assignment->handleNoteOn(1, value, 127, 0.0)
                                               : assignment->handleControlChange(1, 7, value, 0.0));
  // Wider than in the other tables, as steps of 1/63 have no exact float value.
  EXPECT_NEAR(valueOf(property(kTarget)), c.expected, 1e-5);
}

// A counts 1 as +1 and the upper values as value - 127: 65 is -62, so 1 falls to 1/63, and 127 is
// 0. B counts from 64: 66 is +2 and 62 is -2, each step being 1/63. C takes positions: the first
// is only remembered, and 126 to 1 is a turn upward past the end, not a drop of 125. D moves by
// twice the distance from the centre: note 63 is 0.75, so 2 * 0.25 = 0.5 takes 0.25 to 0.75, and
// note 61 takes 0.75 to 0.25.
INSTANTIATE_TEST_SUITE_P(
    Encodings, Jogs,
    ::testing::Values(JogCase{"A1StepsUpOne63rd", 0, 0, false, Record::ControlChange, {1}, 0.5f, 0.5f + 1.0f / 63},
                      JogCase{"A127StepsByNothing", 0, 0, false, Record::ControlChange, {127}, 0.5f, 0.5f},
                      JogCase{"A65StepsDown62", 0, 0, false, Record::ControlChange, {65}, 1.0f, 1.0f / 63},
                      JogCase{"AInverted", 0, 0, true, Record::ControlChange, {1}, 0.5f, 0.5f - 1.0f / 63},
                      JogCase{"B66StepsUpTwo", 1, 0, false, Record::ControlChange, {66}, 0.5f, 0.5f + 2.0f / 63},
                      JogCase{"B62StepsDownTwo", 1, 0, false, Record::ControlChange, {62}, 0.5f, 0.5f - 2.0f / 63},
                      JogCase{"CFirstPositionOnlyRemembers", 2, 0, false, Record::ControlChange, {64}, 0.5f, 0.5f},
                      JogCase{"CWrapsUpward", 2, 0, false, Record::ControlChange, {126, 1}, 0.2f, 1.0f},
                      JogCase{"CWrapsDownward", 2, 0, false, Record::ControlChange, {1, 126}, 0.8f, 0.0f},
                      JogCase{"DStepsByTwiceTheOffset", 3, 0, false, Record::NoteRange, {63}, 0.25f, 0.75f},
                      JogCase{"DSetsTheDeckSpeed", 3, 1, false, Record::NoteRange, {63}, 0.25f, 0.75f},
                      JogCase{"DBelowTheCentreStepsDown", 3, 0, false, Record::NoteRange, {61}, 0.75f, 0.25f}),
    [](const ::testing::TestParamInfo<JogCase>& info) { return std::string(info.param.name); });

// The press itself makes the first step. The first tick after it adds nothing, so a short tap
// gives one step, and every further tick adds one until the release.
TEST_F(MidiInput, AutoRepeatStepsFromTheSecondTickUntilTheRelease) {
  continuous(kTarget, 0.0f);
  button(AssignmentRecord::IncValue, kTarget);
  // The size of one step, for the press and for each repeat.
  record()->setResolution(0.05f);
  record()->setAutoRepeat(true);
  ASSERT_TRUE(assignment->handleNoteOn(1, 40, 127, 0.0));
  // Entry 0 is the value after the press; entry n is the value after tick n.
  std::vector<float> values = {valueOf(property(kTarget))};
  for (int tick = 1; tick <= 4; ++tick) {
    // The release comes at 0.35, between the ticks at 0.3 and 0.4, so the fourth tick must add
    // nothing.
    if (tick == 4)
      assignment->handleNoteOff(1, 40, 0, 0.35);
    // Called by hand with the absolute time and the time since the previous call, which keeps the
    // test independent of any timer.
    assignment->updateTime(0.1 * tick, 0.1, nullptr);
    values.push_back(valueOf(property(kTarget)));
  }
  // Press 0.05, tick 1 nothing, tick 2 to 0.10, tick 3 to 0.15, then released.
  const std::vector<float> expected = {0.05f, 0.05f, 0.10f, 0.15f, 0.15f};
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(values[i], expected[i], 1e-6) << "tick " << i;
}

// Checks the connection to the timer, which the hand-driven test above leaves out: it must exist
// while auto-repeat is set and go when the setting does.
TEST_F(MidiInput, TheTimerDrivesAutoRepeatOnlyWhileTheSettingsAskForIt) {
  ilx::RefPtr<VelkTimer> timer(new VelkTimer(map.get()));
  // An assignment of its own, because the timer is given at construction. Declared after the
  // timer, it is destroyed before it.
  MIDIInputAssignment repeating(2, 20, "Panel", map.get(), &device, timer.get());
  auto repeatingRecord = property("/Engine/Device2/Assignment20")->translatorAs<MIDIInputAssignmentTranslator>();
  continuous(kTarget, 0.0f);
  repeatingRecord->setMsgChannel(1);
  repeatingRecord->setMsgIndex(40);
  repeatingRecord->setButtonInteractionType(AssignmentRecord::IncValue);
  repeatingRecord->setPath(kTarget);
  // Switched on before the press, so the repeat is in force when the button goes down.
  repeatingRecord->setAutoRepeat(true);
  ASSERT_TRUE(repeating.handleNoteOn(1, 40, 127, 0.0));
  for (int tick = 0; tick < 10; ++tick) {
    // Engine time moves first and the tick then passes it on; both calls are needed for each step.
    timer->audioTick(0.1);
    timer->tick();
  }
  // A loose bound that one press cannot reach, since a single default step is 0.1.
  EXPECT_GT(valueOf(property(kTarget)), 0.3f);

  // Without auto-repeat the timer no longer calls it.
  repeatingRecord->setAutoRepeat(false);
  // No release is sent: the button is still down, so only the changed setting can be what stops
  // the steps.
  const float held = valueOf(property(kTarget));
  for (int tick = 0; tick < 5; ++tick) {
    timer->audioTick(0.1);
    timer->tick();
  }
  EXPECT_FLOAT_EQ(valueOf(property(kTarget)), held);
}

// Each step starts the wait anew. Steps at 0.0 and 0.5 therefore put the return at 1.5, not at
// 1.0.
TEST_F(MidiInput, AJogsTargetReturnsOneSecondAfterTheLastStep) {
  continuous(kTarget, 0.5f);
  controlChange(Record::JogEncoder, kTarget);
  record()->setResetJogAfterUse(true);
  ASSERT_TRUE(assignment->handleControlChange(1, 7, 1, 0.0));
  // Half a second without a step is too short for a return, so the next step adds to the first.
  assignment->updateTime(0.5, 0.5, nullptr);
  ASSERT_TRUE(assignment->handleControlChange(1, 7, 1, 0.5));
  EXPECT_NEAR(valueOf(property(kTarget)), 0.5f + 2.0f / 63, 1e-5);
  // A full second after the first step but only half a second after the last: the target has to
  // stay.
  assignment->updateTime(1.0, 0.5, nullptr);
  EXPECT_NEAR(valueOf(property(kTarget)), 0.5f + 2.0f / 63, 1e-5);
  // Exactly one second after the last step, which is already enough.
  assignment->updateTime(1.5, 0.5, nullptr);
  EXPECT_FLOAT_EQ(valueOf(property(kTarget)), 0.5f);
}

// ---- tell expression ----------------------------------------------------------------------------

TEST_F(MidiInput, TheTellExpressionNamesTheControlOnTheTarget) {
  // A two-state target, as a button would drive; the label is read back from its translator.
  Property* target = twoState(kTarget);
  controlChange(Record::Button, kTarget);
  // Turning this on writes the label to the target, so the path must already be set.
  assignment->setTellExpression(true);
  EXPECT_EQ(dynamic_cast<ExternalControllerTranslator*>(target->translator().get())->learnedExpression(),
            "Panel Two: Ch 1 - CC 7");
  // Middle C, note 60, is C3 here: the octave is note / 12 - 2, so 61 gives 5 - 2 = 3 and 36 gives
  // 3 - 2 = 1. Some other programs call note 60 C4.
  EXPECT_EQ(MIDIInputAssignment::noteName(61), "C#3");
  EXPECT_EQ(MIDIInputAssignment::noteName(60), "C3");
  EXPECT_EQ(MIDIInputAssignment::noteName(36), "C1");

  // The label is made from the current settings at each call, so changes to the record show at
  // once.
  record()->setMsgType(Record::Note);
  record()->setMsgIndex(61);
  EXPECT_EQ(assignment->tellExpressionLabel(), "Panel Two: Ch 1 - C#3");
  record()->setMsgType(Record::PitchWheel);
  // A pitch wheel has neither a note nor a controller name, so the bare index is shown, here the
  // 61 left from the note.
  EXPECT_EQ(assignment->tellExpressionLabel(), "Panel Two: Ch 1 Idx 61");

  // The leading "USB " goes first and leaves 20 characters; that is past the limit, so "Long" is
  // cut as well and the space after it stays. The rest of the label shows a new record's channel
  // -1 and note 36.
  MIDIInputAssignment longName(2, 21, "USB Long Controller Name", map.get(), &device, nullptr);
  // Past 14 characters the first four go and ".." marks the cut.
  EXPECT_EQ(longName.tellExpressionLabel(), " Controller Name..: Ch -1 - C1");
}

TEST_F(MidiInput, DeletingTheAssignmentMarksTheTargetUnlessItIsUnassigned) {
  Property* target = twoState(kTarget);
  // Asks the target afresh at each call, so it shows the text as it stands after the latest
  // change.
  auto expression = [&] {
    return dynamic_cast<ExternalControllerTranslator*>(target->translator().get())->learnedExpression();
  };
  controlChange(Record::Button, kTarget);
  assignment->setTellExpression(true);
  // Destroys the assignment, which puts "!! " before its label on the target and clears its own
  // state. Neither it nor its record can be used in the rest of this test.
  assignment.reset();
  EXPECT_EQ(expression(), "!! Panel Two: Ch 1 - CC 7");
  EXPECT_EQ(property("/Engine/Device2/Assignment17")->stateType(), StateType::None);

  {
    // Lives only in this block, so that its destruction can be checked right after it.
    MIDIInputAssignment second(2, 22, "USB Panel Two", map.get(), &device, nullptr);
    auto secondRecord = property("/Engine/Device2/Assignment22")->translatorAs<MIDIInputAssignmentTranslator>();
    secondRecord->setPath(kTarget);
    second.setTellExpression(true);
    EXPECT_EQ(expression(), "Panel Two: Ch -1 - C1");
    // Besides replacing the label, this keeps the destructor from marking the target.
    second.markUnassigned();
    EXPECT_EQ(expression(), "Unassigned");
  }
  // The assignment is gone by now, and its destruction has added no "!! ".
  EXPECT_EQ(expression(), "Unassigned");
}

// ---- messages that change nothing ---------------------------------------------------------------

TEST_F(MidiInput, WithoutAUsableTargetMessagesChangeNothing) {
  // No translator yet: the target's state never arrived.
  controlChange(Record::FaderKnob, "/Engine/Deck1/Deck/NotThereYet");
  // Handled although nothing could be set: the answer says that the message matched, not that the
  // target took it.
  EXPECT_TRUE(assignment->handleControlChange(1, 7, 100, 0.0));
  // The message must not create a state on the path either.
  EXPECT_EQ(property("/Engine/Deck1/Deck/NotThereYet")->stateType(), StateType::None);

  // A target that is not editable.
  continuous(kTarget, 0.3f);
  property(kTarget)->translatorAs<NormalizedFloatTranslator>()->setEditable(false);
  // Only the target changes; controller 7 on channel 1 still matches.
  record()->setPath(kTarget);
  EXPECT_TRUE(assignment->handleControlChange(1, 7, 100, 0.0));
  EXPECT_FLOAT_EQ(valueOf(property(kTarget)), 0.3f);
}

// A NaN bound makes every value computed from it NaN, and comparisons with NaN are false, so a
// plain clamp cannot be relied on to stop it. Both ways to a value are tried: the fader's mapping
// and the button's step.
TEST_F(MidiInput, ARangeThatIsNotANumberSetsNothing) {
  continuous(kTarget, 0.3f);
  controlChange(Record::FaderKnob, kTarget);
  record()->setRangeMin(std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(assignment->handleControlChange(1, 7, 100, 0.0));
  EXPECT_FLOAT_EQ(valueOf(property(kTarget)), 0.3f);
  // The NaN bound stays in the record; only the control turns into a stepping button.
  record()->setControllerType(Record::Button);
  record()->setButtonInteractionType(AssignmentRecord::IncValue);
  record()->setMsgType(Record::Note);
  record()->setMsgIndex(40);
  EXPECT_TRUE(assignment->handleNoteOn(1, 40, 127, 0.0));
  EXPECT_FLOAT_EQ(valueOf(property(kTarget)), 0.3f);
}

// The assignment keeps working from the settings it last read when its record no longer has the
// expected type.
TEST_F(MidiInput, WithoutItsRecordTheAssignmentKeepsItsSettings) {
  continuous(kTarget, 0.3f);
  controlChange(Record::FaderKnob, kTarget);
  // Puts a state of another type on the assignment's own path, so there is no record left to write
  // settings to.
  property("/Engine/Device2/Assignment17")
      ->setState(TwoStateTranslator::createInitialState(false, false, "a", "b"), true);
  // Must have no effect, as the controller type checked below is still the fader's.
  assignment->setControllerType(Record::Button);
  StateXmlElement element;
  // Both attributes differ from the settings in force, so a partial read would show in the checks
  // below.
  element.attributes = {{"InputIndex1", "50"}, {"ControllerType", "Relative"}};
  assignment->readXml(element);
  EXPECT_EQ(assignment->matchIndex(), 7);
  EXPECT_EQ(assignment->controllerType(), Record::FaderKnob);
  // Still matches controller 7 as a fader: 127 gives 1. As a button or on controller 50 it would
  // not.
  EXPECT_TRUE(assignment->handleControlChange(1, 7, 127, 0.0));
  EXPECT_FLOAT_EQ(valueOf(property(kTarget)), 1.0f);
}

TEST_F(MidiInput, ChangesOfTheMatchingSettingsRebuildTheDevicesIndex) {
  // Setting up the fixture may already have caused rebuilds, so the test counts from here.
  const int before = device.rebuilds;
  // Value 1 plays no part in finding the assignment for a message, so it must not cost a rebuild.
  record()->setValue1(0.5f);
  EXPECT_EQ(device.rebuilds, before);
  record()->setMsgIndex(41);
  EXPECT_EQ(device.rebuilds, before + 1);
  // The note range counts as a matching setting because it decides which notes belong to the
  // assignment.
  record()->setNoteRange(3);
  EXPECT_EQ(device.rebuilds, before + 2);
  // Sets type, index and fine index in one call, and the count stays where it was: unlike the
  // record's setters, this call does not ask the device for a rebuild.
  assignment->setMessage(Record::ControlChange, 9, 41, 3);
  EXPECT_EQ(device.rebuilds, before + 2);
  EXPECT_EQ(assignment->matchIndex(), 9);
  EXPECT_EQ(assignment->msgIndexFine(), 41);
}

}  // namespace MIDIInputAssignmentTestLocal
