// The learner node as the panel and the devices use it: the numbers it hands out, what ends a
// learn, the requests that start nothing, and the helpers that finish a learned MIDI assignment
// (its deck switch and its feedback output).
#include <gtest/gtest.h>

#include "KeyboardTestSupport.h"
#include "common/state/translators/MIDIOutputAssignmentTranslator.h"
#include "engine/controllers/MIDIOutputAssignment.h"

namespace AssignmentLearnerTestLocal {

using namespace AssignmentRecord;
constexpr char kPlay[] = "/Engine/Deck1/Deck/Play";

/// The keyboard registered first, then a second device that records what it is asked.
struct TwoDevices : KeyboardFixture {
  // The base fixture is complete before `second` is built, so its map, operator and learner can be
  // passed on. By language rule `second` is also destroyed before them, so it never outlives what
  // it was given.
  TwoDevices() : second(1, "Deck Unit", map.get(), assignmentOperator.get(), learner.get()) {}
  RecordingControllerDevice second;
};

TEST(AssignmentLearner, EachDeviceGetsItsOwnBlockOfFourNumbersPerLearn) {
  TwoDevices f;
  f.twoState(kPlay);
  f.learn(kPlay);
  ASSERT_EQ(f.second.learns.size(), 1u);
  // The keyboard was registered first and has 100000 to 100003, so the second device's block of
  // four starts at 100004.
  EXPECT_EQ(f.second.learns[0].firstNumber, 100004);
  f.press(Qt::Key_P, 33);
  ASSERT_EQ(f.keyboard->keyAssignments().size(), 1u);
  EXPECT_EQ(f.keyboard->keyAssignments()[0]->assignmentPath(), "/Engine/Device0/Assignment100000");

  f.learn(kPlay);
  ASSERT_EQ(f.second.learns.size(), 2u);
  // One learn with two devices uses 2 x 4 = 8 numbers. The second learn therefore gives the
  // keyboard 100008 and this device 100008 + 4 = 100012, although it made nothing from its first
  // block.
  EXPECT_EQ(f.second.learns[1].firstNumber, 100012) << "the next learn starts at 100008";
  f.press(Qt::Key_Q, 24);
  EXPECT_EQ(f.keyboard->keyAssignments().back()->assignmentPath(), "/Engine/Device0/Assignment100008");
}

TEST(AssignmentLearner, ACompletedLearnEmptiesTheLearnStatesAndEndsASnapshotLearn) {
  TwoDevices f;
  f.twoState(kPlay);
  f.twoState("/Engine/SnapShots/SnapShot1/Recall");
  // Gives the id a value other than the -1 expected at the end, so that the reset can be seen.
  f.learnerState("LearnActionCurrentId")->translatorAs<IntegerTranslator>()->setValue(7);
  // A snapshot learn is started before the path learn, so that two learns are out when the key
  // arrives.
  f.setLearnerText("LearnSnapShot", "/Engine/SnapShots/SnapShot1/Recall");
  for (const char* name : {"LearnPathOutput", "LearnPathOnlyOnOffValue", "LearnPathShiftOnlyContValue"})
    f.setLearnerText(name, "/Engine/Deck1/Deck/Cue");
  // Adds a shift path and a button type to the states filled above, so the checks below start from
  // values that really had to be emptied.
  f.learn(kPlay, "/Engine/Deck1/Deck/Cue", AssignmentLearner::Inc);
  // Setting up the learn may already have cancelled something on this device. Starting again at
  // zero makes the later count speak for the completed learn alone.
  f.second.cancels = 0;

  // The learn request comes first: it takes the key, and its end ends the snapshot learn too.
  f.press(Qt::Key_P, 33);
  for (const char* name : {"LearnPath", "LearnPathShift", "LearnPathOutput", "LearnPathOnlyContValue",
                           "LearnPathOnlyOnOffValue", "LearnPathShiftOnlyContValue", "LearnSnapShot"})
    EXPECT_EQ(f.learnerText(name), "") << name;
  EXPECT_EQ(f.learnerIndex("LearnButtonType"), 0);
  EXPECT_EQ(f.currentId(), -1);
  // A lower bound is enough: what matters is that the other device is told to stop waiting, not
  // how often it is told.
  EXPECT_GE(f.second.cancels, 1);
  // A second key is the proof from outside: had the snapshot learn survived, this press would have
  // made a second assignment.
  f.press(Qt::Key_R, 27);
  EXPECT_EQ(f.keyboard->keyAssignments().size(), 1u) << "no learn of any kind is out";
}

TEST(AssignmentLearner, AShiftPathAloneStartsNothing) {
  TwoDevices f;
  f.setLearnerText("LearnPathShift", "/Engine/Deck1/Deck/Cue");
  // Filling the output path as well shows that neither side path, nor the two together, stands in
  // for the missing `LearnPath`.
  f.setLearnerText("LearnPathOutput", "/Engine/Deck1/Deck/Cue");
  EXPECT_TRUE(f.second.learns.empty());
}

TEST(AssignmentLearner, CancellingWhileIdleOnlyResetsTheCurrentId) {
  TwoDevices f;
  f.learnerState("LearnActionCurrentId")->translatorAs<IntegerTranslator>()->setValue(5);
  f.setLearnerText("LearnPathShift", "/Engine/Deck1/Deck/Cue");
  f.learner->cancelLearning();
  EXPECT_EQ(f.currentId(), -1);
  // The shift path survives here, while a completed learn empties it: with no learn out,
  // cancelling leaves the prepared texts alone.
  EXPECT_EQ(f.learnerText("LearnPathShift"), "/Engine/Deck1/Deck/Cue");
  EXPECT_TRUE(f.second.learns.empty());
  // With no learn out, the devices are not told to cancel either.
  EXPECT_EQ(f.second.cancels, 0);
}

TEST(AssignmentLearner, ALearnedControlFollowsTheDeckSwitchOfItsHalf) {
  KeyboardFixture f;
  f.switchDeck("Right", 3);
  f.switchDeck("Left", 1);
  // The first argument names the half, 1 for left and 2 for right, and is returned when that
  // half's switch stands on the deck in the path. The switch index counts from 0: right at 3 means
  // Deck4, so half 2 is kept for Deck4 but becomes 0 for Deck2. Left at 1 means Deck2, so half 1
  // is kept for Deck2 and becomes 0 for Deck1.
  EXPECT_EQ(f.learner->learnedDeckSwitch(2, "/Engine/Deck4/Deck/Play"), 2);
  EXPECT_EQ(f.learner->learnedDeckSwitch(2, "/Engine/Deck2/Deck/Play"), 0);
  EXPECT_EQ(f.learner->learnedDeckSwitch(1, "/Engine/Deck2/Deck/Play"), 1);
  EXPECT_EQ(f.learner->learnedDeckSwitch(0, "/Engine/Deck2/Deck/Play"), 0);
  EXPECT_EQ(f.learner->learnedDeckSwitch(1, "/Engine/Deck1/Deck/Play"), 0);
}

TEST(AssignmentLearner, TheDeckGenericPathDropsTheDeckNumbers) {
  // The number goes from `Deck3` and the following plain `Deck` stays, so the same control on two
  // decks gives equal paths. A path without a deck number comes back unchanged.
  EXPECT_EQ(deckGenericPath("/Engine/Deck3/Deck/Play"), "/Engine/Deck/Deck/Play");
  EXPECT_EQ(deckGenericPath("/Engine/Master/Crossfader"), "/Engine/Master/Crossfader");
}

// ---- the feedback output of a learned MIDI input ---------------------------------------------------

using In = MIDIInputAssignmentTranslator;
using Out = MIDIOutputAssignment;
// Used for `outputType` and `mode` alone. The -1 in the last column of the table is a real
// expected value of the record, not this mark.
constexpr int kNone = -1;

// One row of the table below. The fields up to `interaction` are fed to the input record and the
// call, and those from `kept` on are what must come out.
struct FeedbackCase {
  const char* name;
  bool explicitPath;
  int inputType;
  int controllerType;
  int interaction;
  // True when the call returns the output it was given, false when it returns null. A false here
  // does not mean that the output was left untouched.
  bool kept;
  int outputType;  // kNone: the output's message is left as it was
  int mode;        // kNone: the mode is left as it was
  int directFeedbackIndex;
};

// GoogleTest builds a new fixture for each row, so the records under the same paths do not carry
// values from one case into the next.
class LearnedFeedback : public KeyboardFixture, public ::testing::TestWithParam<FeedbackCase> {};

TEST_P(LearnedFeedback, TheInputDecidesTheOutput) {
  const FeedbackCase& c = GetParam();
  RecordingControllerDevice device(2, "Deck Unit", map.get(), nullptr);
  // Device id 2 and the numbers 100000 and 100002 must match the paths looked up below, as the
  // test reads and writes the records through those paths.
  MIDIInputAssignment input(2, 100000, device.name(), map.get(), &device, nullptr);
  Out output(2, 100002, device.name(), map.get(), nullptr, nullptr);
  auto inputRecord = property("/Engine/Device2/Assignment100000")->translatorAs<In>();
  auto outputRecord = property("/Engine/Device2/Assignment100002")->translatorAs<MIDIOutputAssignmentTranslator>();
  inputRecord->setMsgType(c.inputType);
  inputRecord->setMsgChannel(3);
  inputRecord->setControllerType(c.controllerType);
  inputRecord->setButtonInteractionType(c.interaction);
  // Marks that show what the learner left alone.
  output.setMessage(Out::PitchWheel, 99, 9);
  output.setMode(Out::ShowActionTriggered);

  // The index 12 goes in as an argument, while the channel is taken from the input record, where
  // it was set to 3.
  MIDIOutputAssignment* result = learner->configureLearnedFeedback(&input, &output, 12, c.explicitPath);
  EXPECT_EQ(result, c.kept ? &output : nullptr);
  // A kept mark shows that the message was not written. This is checked apart from the result,
  // since a note input writes the message even where the output is then dropped.
  EXPECT_EQ(output.msgType(), c.outputType == kNone ? int(Out::PitchWheel) : c.outputType);
  if (c.outputType != kNone) {
    EXPECT_EQ(output.msgIndex(), 12);
    EXPECT_EQ(output.msgChannel(), 3);
  }
  EXPECT_EQ(outputRecord->mode(), c.mode == kNone ? int(Out::ShowActionTriggered) : c.mode);
  EXPECT_EQ(inputRecord->directFeedbackIndex(), c.directFeedbackIndex);
}

// With an explicit path the mode becomes `ShowValue` in the three rows, even for the pitch wheel,
// whose output is dropped with its message unwritten. Without one, a note writes its message first
// and the control then decides. Trigger, toggle-default-and-last and hold-value buttons drop the
// output and store index 12 in the input for direct feedback. Hold, set and toggle show the value,
// and inc, dec and reset have modes of their own. A fader sending notes, or the unlisted
// interaction 9, gets neither an output nor direct feedback.
INSTANTIATE_TEST_SUITE_P(
    AssignmentLearner, LearnedFeedback,
    ::testing::Values(
        FeedbackCase{"ExplicitNote", true, In::Note, In::Button, HoldAction, true, Out::NoteOnNoteOff, Out::ShowValue,
                     -1},
        FeedbackCase{"ExplicitControlChange", true, In::ControlChange, In::FaderKnob, 0, true, Out::ControlChange,
                     Out::ShowValue, -1},
        FeedbackCase{"ExplicitPitchWheel", true, In::PitchWheel, In::FaderKnob, 0, false, kNone, Out::ShowValue, -1},
        FeedbackCase{"ControlChange", false, In::ControlChange, In::FaderKnob, 0, true, Out::ControlChange,
                     Out::ShowValue, -1},
        FeedbackCase{"PitchWheel", false, In::PitchWheel, In::FaderKnob, 0, false, kNone, kNone, -1},
        FeedbackCase{"NoteOnOffSwitch", false, In::Note, In::OnOffSwitch, 0, true, Out::NoteOnNoteOff, Out::ShowValue,
                     -1},
        FeedbackCase{"NoteFader", false, In::Note, In::FaderKnob, 0, false, Out::NoteOnNoteOff, kNone, -1},
        FeedbackCase{"TriggerLightsItself", false, In::Note, In::Button, TriggerAction, false, Out::NoteOnNoteOff,
                     kNone, 12},
        FeedbackCase{"ToggleDefaultAndLastLightsItself", false, In::Note, In::Button, ToggleDefaultAndLast, false,
                     Out::NoteOnNoteOff, kNone, 12},
        FeedbackCase{"HoldValueLightsItself", false, In::Note, In::Button, HoldValue, false, Out::NoteOnNoteOff, kNone,
                     12},
        FeedbackCase{"Hold", false, In::Note, In::Button, HoldAction, true, Out::NoteOnNoteOff, Out::ShowValue, -1},
        FeedbackCase{"SetToValue", false, In::Note, In::Button, SetToValue, true, Out::NoteOnNoteOff, Out::ShowValue,
                     -1},
        FeedbackCase{"Toggle", false, In::Note, In::Button, ToggleValues, true, Out::NoteOnNoteOff, Out::ShowValue, -1},
        FeedbackCase{"Inc", false, In::Note, In::Button, IncValue, true, Out::NoteOnNoteOff, Out::ShowValueIncremented,
                     -1},
        FeedbackCase{"Dec", false, In::Note, In::Button, DecValue, true, Out::NoteOnNoteOff, Out::ShowValueDecremented,
                     -1},
        FeedbackCase{"Reset", false, In::Note, In::Button, ResetValue, true, Out::NoteOnNoteOff, Out::ShowValueReset,
                     -1},
        FeedbackCase{"OtherInteraction", false, In::Note, In::Button, 9, false, Out::NoteOnNoteOff, kNone, -1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace AssignmentLearnerTestLocal
