// Targets and sources: which property an input assignment drives and an output assignment shows,
// as the record's path and deck switch mode and the two deck switches select it; the hand-over of
// a control's value at a deck switch; record paths that change nothing; and targets whose type
// changes under the assignment.
#include <gtest/gtest.h>

#include <QStringList>
#include <vector>

#include "ControllerTestSupport.h"
#include "common/state/translators/MIDIOutputAssignmentTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "engine/controllers/OutputAssignment.h"

namespace {

using Record = MIDIInputAssignmentTranslator;

// One fader move: the path in the record, the deck switch mode (0 for none, 1 for left, 2 for
// right), the positions of both switches, and the path that has to move. Switch positions count
// from 0, so 3 selects deck 4.
struct TargetCase {
  // GoogleTest uses this as part of the test's name, so it may hold only letters, digits and
  // underscores.
  const char* name;
  const char* path;
  int deckSwitch;
  int left;
  int right;
  std::vector<const char*> withoutState;  // target paths whose state never arrived
  const char* driven;
};

/// The path with "/Deck" and its digit replaced by deck n, as the assignments resolve it.
std::string variant(const std::string& path, int n) {
  // Six characters are replaced, "/Deck" and one digit, so "/Engine/Deck12/Gain" with 3 becomes
  // "/Engine/Deck32/Gain". The path must contain "/Deck" after its first character, otherwise
  // replace throws.
  std::string result = path;
  result.replace(result.find("/Deck", 1), 6, "/Deck" + std::to_string(n));
  return result;
}

class TargetSelection : public MidiAssignmentFixture, public ::testing::TestWithParam<TargetCase> {};

}  // namespace

TEST_P(TargetSelection, AFaderDrivesTheSelectedDecksTarget) {
  const TargetCase& c = GetParam();
  // In each row the written path is also one of its own four variants, so it is listed twice;
  // setting its state to 0 a second time changes nothing for the test.
  std::vector<std::string> paths = {c.path};
  for (int n = 1; n <= 4; ++n)
    paths.push_back(variant(c.path, n));
  // A path listed in withoutState is left without a translator, which is how the table describes a
  // deck whose state never arrived.
  for (const std::string& path : paths) {
    bool missing = false;
    for (const char* without : c.withoutState)
      missing = missing || path == without;
    if (!missing)
      continuous(path, 0.0f);
  }
  switchDeck("Left", c.left);
  switchDeck("Right", c.right);
  controlChange(Record::FaderKnob, c.path);
  assignment->setDeckSwitch(c.deckSwitch);

  // 127 is the top of a seven-bit controller, so a target that is driven ends at 1.0, clearly
  // apart from the 0.0 it started with.
  EXPECT_TRUE(assignment->handleControlChange(1, 7, 127, 0.0));
  for (const std::string& path : paths) {
    // A path without state has no value to compare.
    if (!property(path)->translator())
      continue;
    // The other variants are checked as well, so a fader that moved the right deck and a second
    // one would still fail.
    EXPECT_FLOAT_EQ(valueOf(property(path)), path == c.driven ? 1.0f : 0.0f) << path;
  }
}

// In the two-digit row the left switch stands at 2, which is deck 3, and only the first digit is
// replaced: 12 becomes 32. In the last row the left switch selects deck 1, whose pitch has no
// state, so the fader falls back to deck 3 as written.
INSTANTIATE_TEST_SUITE_P(
    Decks, TargetSelection,
    ::testing::Values(
        TargetCase{
            "Deck3FollowsTheLeftSwitchToDeck1", "/Engine/Deck3/Deck/Volume", 1, 0, 1, {}, "/Engine/Deck1/Deck/Volume"},
        TargetCase{
            "WithoutDeckSwitchThePathAsWritten", "/Engine/Deck3/Deck/Volume", 0, 0, 1, {}, "/Engine/Deck3/Deck/Volume"},
        TargetCase{"TheRightSwitch", "/Engine/Deck3/Deck/Volume", 2, 0, 3, {}, "/Engine/Deck4/Deck/Volume"},
        TargetCase{"ATwoDigitNumberKeepsItsSecondDigit", "/Engine/Deck12/Gain", 1, 2, 1, {}, "/Engine/Deck32/Gain"},
        TargetCase{"AVariantWithoutStateLeavesThePathAsWritten",
                   "/Engine/Deck3/Deck/Pitch",
                   1,
                   0,
                   1,
                   {"/Engine/Deck1/Deck/Pitch"},
                   "/Engine/Deck3/Deck/Pitch"}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

namespace {

struct InputTargets : MidiAssignmentFixture, ::testing::Test {
  // The path must hold a continuous value, since the translator is dereferenced without a check.
  bool showsSoft(const char* path) { return property(path)->translatorAs<NormalizedFloatTranslator>()->showSoft(); }
};

}  // namespace

// "/DeckSwitchLeft" also starts with "/Deck", so blindly replacing six characters would give
// "/Deck1witchLeft". The input side has to leave such a path alone, and the second check shows
// that no property of that name was created.
TEST_F(InputTargets, ADeckSwitchTargetGetsNoDeckVariants) {
  controlChange(Record::FaderKnob, "/Engine/ControllerDevicesControl/DeckSwitchLeft");
  assignment->setDeckSwitch(1);
  EXPECT_EQ(assignment->targetPath(), "/Engine/ControllerDevicesControl/DeckSwitchLeft");
  EXPECT_FALSE(map->hasProperty("/Engine/ControllerDevicesControl/Deck1witchLeft"));
}

TEST_F(InputTargets, ASwitchHandsTheValueOverOnlyWithResetOnDeckSwitch) {
  for (bool reset : {true, false}) {
    SCOPED_TRACE(reset ? "reset" : "no reset");
    // Both rounds share one fixture. The mode is turned off before the switch goes back to deck 1,
    // so that the return does not count as a hand-over of its own and disturb the second round.
    assignment->setDeckSwitch(0);
    switchDeck("Left", 0);
    continuous("/Engine/Deck1/Deck/Volume", 0.5f, 0.5f);
    continuous("/Engine/Deck2/Deck/Volume", 0.5f, 0.5f);
    // Direct sets leave both showing a soft value, which the switch ends.
    property("/Engine/Deck1/Deck/Volume")->translatorAs<NormalizedFloatTranslator>()->setValue(0.7f, 1, 0);
    property("/Engine/Deck2/Deck/Volume")->translatorAs<NormalizedFloatTranslator>()->setValue(0.2f, 1, 0);
    controlChange(Record::FaderKnob, "/Engine/Deck1/Deck/Volume");
    assignment->setDeckSwitch(1);
    record()->setResetOnDeckSwitch(reset);
    // The flag is set on the record but acted on by the assignment, so the test first makes sure
    // that it got across.
    ASSERT_EQ(assignment->resetOnDeckSwitch(), reset);

    switchDeck("Left", 1);
    // With the reset, deck 1 falls back to its default of 0.5 and deck 2 takes over the 0.7 that
    // deck 1 had. Without it, both keep their own values, 0.7 and 0.2.
    EXPECT_FLOAT_EQ(valueOf(property("/Engine/Deck1/Deck/Volume")), reset ? 0.5f : 0.7f);
    EXPECT_FLOAT_EQ(valueOf(property("/Engine/Deck2/Deck/Volume")), reset ? 0.7f : 0.2f);
    // Both let go of their takeover; with the reset the new target's value is set directly after.
    EXPECT_FALSE(showsSoft("/Engine/Deck1/Deck/Volume"));
    EXPECT_EQ(showsSoft("/Engine/Deck2/Deck/Volume"), reset);
  }
}

TEST_F(InputTargets, ASwitchOfTheOtherSideOnlyMovesThatSide) {
  // Value and default differ, so a reset caused by the wrong switch would show as 0.5.
  continuous("/Engine/Deck1/Deck/Volume", 0.7f, 0.5f);
  controlChange(Record::FaderKnob, "/Engine/Deck1/Deck/Volume");
  assignment->setDeckSwitch(2);
  record()->setResetOnDeckSwitch(true);
  switchDeck("Left", 3);
  EXPECT_FLOAT_EQ(valueOf(property("/Engine/Deck1/Deck/Volume")), 0.7f);
  // The left switch still counts for a later change of mode.
  assignment->setDeckSwitch(1);
  // Deck 4 gets its state only after the mode has selected it, so the assignment also has to pick
  // up a variant that becomes usable late.
  continuous("/Engine/Deck4/Deck/Volume", 0.0f);
  assignment->handleControlChange(1, 7, 127, 0.0);
  EXPECT_FLOAT_EQ(valueOf(property("/Engine/Deck4/Deck/Volume")), 1.0f);
}

TEST_F(InputTargets, AnEmptyOrUnchangedRecordPathChangesNothing) {
  continuous("/Engine/Deck1/Deck/Volume", 0.5f);
  continuous("/Engine/Deck1/Deck/Gain", 0.5f);
  controlChange(Record::FaderKnob, "/Engine/Deck1/Deck/Volume");
  // This leaves the target showing a soft value, which serves as a marker: letting go of the
  // target would clear it, so finding it still set below proves that neither path call reselected
  // the target.
  property("/Engine/Deck1/Deck/Volume")->translatorAs<NormalizedFloatTranslator>()->setValue(0.6f, 1, 0);

  record()->setPath("");
  EXPECT_EQ(assignment->targetPath(), "/Engine/Deck1/Deck/Volume");
  record()->setPath("/Engine/Deck1/Deck/Volume");
  EXPECT_TRUE(showsSoft("/Engine/Deck1/Deck/Volume"));
  // The operator counts updates; neither the empty path nor the one already in use may cause one.
  EXPECT_EQ(assignmentOperator->updates, 0);

  assignment->setTargetPath("/Engine/Deck1/Deck/Gain");
  EXPECT_EQ(assignment->targetPath(), "/Engine/Deck1/Deck/Gain");
  EXPECT_FALSE(showsSoft("/Engine/Deck1/Deck/Volume"));  // the old target let go
  EXPECT_EQ(assignmentOperator->updates, 1);
}

// A property that receives a state of another type gets a new translator. The assignment has to
// switch to that one, because a press sent to the old translator would leave the property as it
// is.
TEST_F(InputTargets, AVariantWhoseTypeChangesIsFollowed) {
  continuous("/Engine/Deck1/Deck/Play", 0.0f);
  continuous("/Engine/Deck2/Deck/Play", 0.0f);
  switchDeck("Left", 1);
  record()->setMsgChannel(1);
  record()->setMsgIndex(40);
  record()->setButtonInteractionType(AssignmentRecord::HoldAction);
  record()->setPath("/Engine/Deck1/Deck/Play");
  assignment->setDeckSwitch(1);
  // A full press and release on the continuous variant makes the assignment use the first
  // translator before it is replaced.
  ASSERT_TRUE(assignment->handleNoteOn(1, 40, 127, 0.0));
  ASSERT_TRUE(assignment->handleNoteOff(1, 40, 0, 0.0));

  // The deck-2 variant becomes a switch: its old translator is gone.
  twoState("/Engine/Deck2/Deck/Play");
  ASSERT_TRUE(assignment->handleNoteOn(1, 40, 127, 0.0));
  EXPECT_TRUE(property("/Engine/Deck2/Deck/Play")->translatorAs<TwoStateTranslator>()->state());
  ASSERT_TRUE(assignment->handleNoteOff(1, 40, 0, 0.0));
  EXPECT_FALSE(property("/Engine/Deck2/Deck/Play")->translatorAs<TwoStateTranslator>()->state());
  // The left switch selects deck 2 throughout, so the deck named in the record must not move.
  EXPECT_FLOAT_EQ(valueOf(property("/Engine/Deck1/Deck/Play")), 0.0f);
}

// The range is copied in the target's own units, -8 to 8, and not as the normalized 0 to 1.
TEST_F(InputTargets, RangeFromTargetCopiesAContinuousTargetsRange) {
  property("/Engine/Deck1/Deck/Pitch")
      ->setState(NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, -8.0f, 8.0f, 0.0f, "%.1f"), true);
  record()->setPath("/Engine/Deck1/Deck/Pitch");
  assignment->setRangeFromTarget();
  EXPECT_FLOAT_EQ(assignment->rangeMax(), 8.0f);
  EXPECT_FLOAT_EQ(assignment->rangeMin(), -8.0f);
}

// ---- output assignments -----------------------------------------------------------------------

namespace {

/// An output assignment that records what it would send and which sources told it of a change.
class RecordingOutput : public OutputAssignment {
public:
  RecordingOutput(StateMap* map, ControllerDevice* device, VelkTimer* timer)
      : OutputAssignment(2, 30, "Panel", map, device, timer) {
    nodeProperty()->setState(MIDIOutputAssignmentTranslator::createInitialState(), true);
    // Observing starts only once the record has its state, because a new observer is told the
    // current state at once. The two logs already exist by then, as members are built before the
    // constructor body runs.
    nodeProperty()->addObserver(this);
  }
  // The property would otherwise keep a pointer to a destroyed observer.
  ~RecordingOutput() override { nodeProperty()->removeObserver(this); }
  // The base class goes first, so that a deck switch or a new path has already moved the selected
  // source when it is compared. Changes of the record itself and of the switches are left out of
  // the log.
  void stateChanged(Property* property) override {
    OutputAssignment::stateChanged(property);
    if (property != nodeProperty() && property == selectedSource())
      notified.push_back(property->path());
  }
  // Takes the place of real sending: a test reads the values in order from the log, and no message
  // is built.
  void sourceValueChanged(float value, bool) override { sent.push_back(value); }
  ilx::RefPtr<MIDIOutputAssignmentTranslator> record() {
    return nodeProperty()->translatorAs<MIDIOutputAssignmentTranslator>();
  }
  using OutputAssignment::beatEntry;

  std::vector<float> sent;
  std::vector<std::string> notified;
};

struct OutputSources : ControllerMap, ::testing::Test {
  // Deck n starts at 0.1 times n, so a sent value tells which deck it came from: 0.3 can only be
  // deck 3.
  OutputSources() {
    for (int n = 1; n <= 4; ++n)
      continuous("/Engine/Deck" + std::to_string(n) + "/Deck/Volume", 0.1f * n);
  }
  // Writes through the existing translator instead of setting a new state, so the output sees a
  // change of value and not a change of type.
  void change(int deck, float value) {
    property("/Engine/Deck" + std::to_string(deck) + "/Deck/Volume")
        ->translatorAs<NormalizedFloatTranslator>()
        ->setValue(value, 0, 0);
  }
  // The order of these members matters. The device takes a pointer to the operator, and the output
  // takes pointers to the device and the timer, so each is built before its user and destroyed
  // after it.
  ilx::RefPtr<RecordingAssignmentOperator> assignmentOperator{new RecordingAssignmentOperator};
  RecordingControllerDevice device{2, "USB Panel Two", map.get(), assignmentOperator.get()};
  ilx::RefPtr<VelkTimer> timer{new VelkTimer(map.get())};
  RecordingOutput output{map.get(), &device, timer.get()};
};

}  // namespace

TEST_F(OutputSources, TheSourceFollowsTheLeftDeckSwitch) {
  output.record()->setAutoDeckSwitch(1);
  output.setSourcePath("/Engine/Deck1/Deck/Volume");
  EXPECT_EQ(output.sourcePath(), "/Engine/Deck1/Deck/Volume");
  ASSERT_TRUE(output.beatEntry());
  // The index counts decks from 0, so deck 1 gives 0.
  EXPECT_EQ(output.beatEntry()->index(), 0);

  switchDeck("Left", 2);
  ASSERT_FALSE(output.sent.empty());
  EXPECT_FLOAT_EQ(output.sent.back(), 0.3f);
  // The switch may have logged something of its own, and the next two checks are about later
  // changes only.
  output.notified.clear();
  change(1, 0.9f);
  EXPECT_TRUE(output.notified.empty());
  change(3, 0.8f);
  EXPECT_EQ(output.notified, std::vector<std::string>{"/Engine/Deck3/Deck/Volume"});
  ASSERT_TRUE(output.controllerTranslator());
  EXPECT_FLOAT_EQ(output.controllerTranslator()->value(), 0.8f);

  // A switch while the mode follows the right side only moves the left index.
  output.record()->setAutoDeckSwitch(2);
  const size_t sentBefore = output.sent.size();
  switchDeck("Left", 0);
  EXPECT_EQ(output.sent.size(), sentBefore);
}

// Unlike an input assignment, an output treats this path like any other and creates the four
// variants, with the "S" of "Switch" replaced by the digit.
TEST_F(OutputSources, ADeckSwitchSourceGetsFourVariants) {
  output.setSourcePath("/Engine/ControllerDevicesControl/DeckSwitchLeft");
  for (int n = 1; n <= 4; ++n)
    EXPECT_TRUE(map->hasProperty(("/Engine/ControllerDevicesControl/Deck" + std::to_string(n) + "witchLeft").c_str()));
  // The deck switch itself stays observed: a later switch still moves the source.
  output.record()->setAutoDeckSwitch(1);
  switchDeck("Left", 3);
  EXPECT_FLOAT_EQ(output.sent.back(), 1.0f);  // the variant has no value
}

TEST_F(OutputSources, RefreshSendsTheValueOrOneWithoutAValueFace) {
  output.setSourcePath("/Engine/Deck2/Deck/Volume");
  output.sent.clear();
  output.refresh();
  // The exact comparison holds because deck 2's value is 0.1f doubled, which gives precisely 0.2f.
  EXPECT_EQ(output.sent, std::vector<float>{0.2f});

  property("/Engine/Deck2/Deck/Title")->setState(StringTranslator::createInitialState(QByteArray("Song")), true);
  output.setSourcePath("/Engine/Deck2/Deck/Title");
  ASSERT_TRUE(output.stringTranslator());
  EXPECT_FALSE(output.controllerTranslator());
  output.sent.clear();
  output.refresh();
  // A title is text and has no number to send, so a refresh sends 1.0 in its place.
  EXPECT_EQ(output.sent, std::vector<float>{1.0f});
}

TEST_F(OutputSources, AConditionsChangeSendsAgain) {
  output.setSourcePath("/Engine/Deck2/Deck/Volume");
  output.addCondition("Shift");
  // Cleared after the condition is added, so that only the change of Shift can account for the
  // value below. The volume itself stays at 0.2.
  output.sent.clear();
  select("Shift", 1);
  EXPECT_EQ(output.sent, std::vector<float>{0.2f});
}

TEST_F(OutputSources, ANewPathMovesTheObservation) {
  output.setSourcePath("/Engine/Deck2/Deck/Volume");
  output.setSourcePath("/Engine/Deck4/Deck/Volume");
  // Two paths were set but one update is counted: giving the output its first path is not an
  // update, replacing it is.
  EXPECT_EQ(assignmentOperator->updates, 1);
  output.notified.clear();
  change(2, 0.5f);
  change(4, 0.5f);
  EXPECT_EQ(output.notified, std::vector<std::string>{"/Engine/Deck4/Deck/Volume"});
}
