// What a key does to its target: the nine interactions with repeats and the fine step, the kind of
// code a key answers to, a hold that ends on the deck it started on, the label of the tell
// expression, and the "KeyAssignment" element of the keyboard file.
#include <gtest/gtest.h>

#include <QKeySequence>
#include <vector>

#include "KeyboardTestSupport.h"

namespace KeyInputAssignmentTestLocal {

using Record = KeyInputAssignmentTranslator;
using namespace AssignmentRecord;
constexpr char kTarget[] = "/Engine/Deck1/Deck/Volume";

// One step of a key's life. A repeat is a further press that the keyboard sends while the key
// stays down.
struct KeyEvent {
  enum Kind { Press, Release, Repeat };
  Kind kind;
  float expected;  // the target's value after the event
};

// What the two values mean depends on the interaction: a hold uses value2 while pressed and value1
// after the release, a toggle alternates between them, and a set uses value1 alone.
struct InteractionCase {
  const char* name;
  int interaction;
  float value1, value2;
  float start;  // the target's value; its default is 0.5
  bool autoRepeat;
  bool alt;
  std::vector<KeyEvent> events;
};

class Interactions : public KeyboardFixture, public ::testing::TestWithParam<InteractionCase> {};

TEST_P(Interactions, EachEventLeavesTheTargetAtItsValue) {
  const InteractionCase& c = GetParam();
  Property* target = continuous(kTarget, c.start);
  KeyInputAssignment* assignment = assign(Qt::Key_A, kTarget, c.interaction);
  recordOf(assignment)->setValue1(c.value1);
  recordOf(assignment)->setValue2(c.value2);
  assignment->setAutoRepeat(c.autoRepeat);
  // Alt is set in both cases, so a row without it runs with the modifier known to be up.
  select("Alt", c.alt ? 1 : 0);
  for (size_t i = 0; i < c.events.size(); ++i) {
    const KeyEvent& e = c.events[i];
    // A repeat is passed as pressed with the repeat flag set; only a release clears the pressed
    // flag. The assignment was made by key code, so the scan code 38 plays no part.
    assignment->handleKey(Qt::Key_A, 38, e.kind != KeyEvent::Release, e.kind == KeyEvent::Repeat);
    // Steps of 0.1 add up rounding errors in floating point, so the values are compared with a
    // small tolerance and not exactly.
    EXPECT_NEAR(valueOf(target), e.expected, 1e-5) << "after event " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    KeyInputAssignment, Interactions,
    ::testing::Values(
        InteractionCase{"HoldPressAndRelease",
                        HoldAction,
                        0,
                        1,
                        0.5f,
                        false,
                        false,
                        {{KeyEvent::Press, 1.0f}, {KeyEvent::Release, 0.0f}}},
        InteractionCase{"TriggerOnThePressOnly",
                        TriggerAction,
                        0,
                        1,
                        0.3f,
                        false,
                        false,
                        {{KeyEvent::Release, 0.3f}, {KeyEvent::Press, 1.0f}}},
        InteractionCase{
            "ToggleBetweenTheValues",
            ToggleValues,
            0.2f,
            0.8f,
            0.5f,
            false,
            false,
            {{KeyEvent::Press, 0.2f}, {KeyEvent::Release, 0.2f}, {KeyEvent::Press, 0.8f}, {KeyEvent::Press, 0.2f}}},
        InteractionCase{"IncIgnoresRepeats",
                        IncValue,
                        0,
                        1,
                        0.5f,
                        false,
                        false,
                        {{KeyEvent::Press, 0.6f}, {KeyEvent::Repeat, 0.6f}, {KeyEvent::Release, 0.6f}}},
        InteractionCase{"IncStepsOnRepeatsWithAutoRepeat",
                        IncValue,
                        0,
                        1,
                        0.5f,
                        true,
                        false,
                        {{KeyEvent::Press, 0.6f}, {KeyEvent::Repeat, 0.7f}, {KeyEvent::Repeat, 0.8f}}},
        InteractionCase{"IncFineWithAltHeld", IncValue, 0, 1, 0.5f, false, true, {{KeyEvent::Press, 0.51f}}},
        InteractionCase{"DecStepsDown", DecValue, 0, 1, 0.5f, false, false, {{KeyEvent::Press, 0.4f}}},
        InteractionCase{"SetToValueOne",
                        SetToValue,
                        0.3f,
                        1,
                        0.9f,
                        false,
                        false,
                        {{KeyEvent::Press, 0.3f}, {KeyEvent::Release, 0.3f}}},
        InteractionCase{"ResetToTheDefault", ResetValue, 0, 1, 0.9f, false, false, {{KeyEvent::Press, 0.5f}}},
        InteractionCase{"HoldValueRecallsOnRelease",
                        HoldValue,
                        0.2f,
                        1,
                        0.7f,
                        false,
                        false,
                        {{KeyEvent::Press, 0.2f}, {KeyEvent::Release, 0.7f}}},
        InteractionCase{"ToggleDefaultAndLast",
                        ToggleDefaultAndLast,
                        0,
                        1,
                        0.9f,
                        false,
                        false,
                        {{KeyEvent::Press, 0.5f}, {KeyEvent::Press, 0.9f}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Both assignments carry the number 38, one as a key code and one as a scan code. Each event
// offers 38 in the wrong place first, where neither may act, and then in the right place, where
// each must.
TEST(KeyInputAssignment, AScanCodeAssignmentIgnoresTheKeyCodeAndTheOtherWayRound) {
  KeyboardFixture f;
  Property* byCode = f.continuous("/Engine/Deck1/Deck/Volume", 0.0f);
  Property* byScan = f.continuous("/Engine/Deck2/Deck/Volume", 0.0f);
  KeyInputAssignment* code = f.assign(38, "/Engine/Deck1/Deck/Volume", TriggerAction);
  // The last argument makes 38 a scan code; without it the number is compared with the key code.
  KeyInputAssignment* scan = f.assign(38, "/Engine/Deck2/Deck/Volume", TriggerAction, true);

  code->handleKey(Qt::Key_A, 38, true, false);  // 38 is only the scan code here
  scan->handleKey(38, 0, true, false);          // and only the key code here
  EXPECT_EQ(ControllerMap::valueOf(byCode), 0.0f);
  EXPECT_EQ(ControllerMap::valueOf(byScan), 0.0f);

  code->handleKey(38, 0, true, false);
  scan->handleKey(Qt::Key_A, 38, true, false);
  EXPECT_EQ(ControllerMap::valueOf(byCode), 1.0f);
  EXPECT_EQ(ControllerMap::valueOf(byScan), 1.0f);
}

TEST(KeyInputAssignment, AHoldEndsOnTheDeckItStartedOnWhenTheSwitchMovesInBetween) {
  KeyboardFixture f;
  // All four decks get a state, because a deck without one would make the assignment fall back to
  // the path as written.
  Property* decks[4];
  for (int d = 0; d < 4; ++d)
    decks[d] = f.twoState("/Engine/Deck" + std::to_string(d + 1) + "/Deck/Play");
  KeyInputAssignment* hold = f.assign(Qt::Key_P, "/Engine/Deck1/Deck/Play", HoldAction);
  hold->setDeckSwitch(1);
  f.switchDeck("Left", 0);

  hold->handleKey(Qt::Key_P, 33, true, false);
  ASSERT_EQ(ControllerMap::valueOf(decks[0]), 1.0f);
  // The switch moves to deck 2 while the key is down. The release must go to the target remembered
  // from the press; if it were resolved again, deck 1 would stay on and deck 2 would get a release
  // without a press.
  f.switchDeck("Left", 1);
  hold->handleKey(Qt::Key_P, 33, false, false);
  EXPECT_EQ(ControllerMap::valueOf(decks[0]), 0.0f) << "the pressed deck is released";
  EXPECT_EQ(ControllerMap::valueOf(decks[1]), 0.0f) << "the newly selected deck is left alone";

  hold->handleKey(Qt::Key_P, 33, true, false);
  EXPECT_EQ(ControllerMap::valueOf(decks[1]), 1.0f) << "the next press goes to the selected deck";
}

TEST(KeyInputAssignment, TheLabelNamesThePressedModifiersAndTheKey) {
  KeyboardFixture f;
  Property* target = f.twoState("/Engine/Deck1/Deck/Play");
  // Reads the label from the target's current translator at each call, so it shows what the latest
  // step wrote. The target must have a translator that derives from ExternalControllerTranslator,
  // since the cast is not checked.
  auto labelOf = [&] {
    return dynamic_cast<ExternalControllerTranslator*>(target->translator().get())->learnedExpression();
  };
  {
    KeyInputAssignment* assignment = f.assign(65, "/Engine/Deck1/Deck/Play", ToggleValues);
    assignment->addCondition("Shift");
    assignment->setConditionValue("Shift", "Pressed");
    assignment->addCondition("Control");
    // A condition on a released modifier adds nothing to the label, so the expected text names
    // Shift but not Control.
    assignment->setConditionValue("Control", "Released");
    assignment->setTellExpression(true);
    // The portable form does not depend on the platform or language. The second check spells the
    // result out, so that a surprise in Qt's own key name would show as well.
    EXPECT_EQ(labelOf(), "Shift + " + QKeySequence(65).toString(QKeySequence::PortableText));
    EXPECT_EQ(labelOf(), "Shift + A");

    f.keyboard->removeKeyAssignment(assignment);
    EXPECT_EQ(labelOf(), "!! Shift + A") << "a deleted key marks its label";
  }
  {
    // Works on the same target, so this key's label has to replace the marked one that the deleted
    // key left behind.
    KeyInputAssignment* assignment = f.assign(66, "/Engine/Deck1/Deck/Play", ToggleValues);
    assignment->setTellExpression(true);
    assignment->markUnassigned();
    EXPECT_EQ(labelOf(), "Unassigned");
    // Deleting would normally put "!! " in front of the label. "Unassigned" names no key that
    // could be lost, so it gets no mark.
    f.keyboard->removeKeyAssignment(assignment);
    EXPECT_EQ(labelOf(), "Unassigned") << "an unassigned label stays as it is";
  }
}

// Reads an element with its attributes and one condition into an assignment, writes the assignment
// to a fresh element and compares the two. An attribute added to the format has to be added to
// this list too, or the comparison fails as soon as it is written.
TEST(KeyInputAssignment, EveryAttributeSurvivesARoundTrip) {
  KeyboardFixture f;
  f.twoState("/Engine/Deck2/Deck/Play");
  StateXmlElement element;
  element.tag = "KeyAssignment";
  // 0.2 and 0.05 have no exact binary form, so the writer must round them to get the same text
  // back. 0.25 and 0.75 are exact.
  element.attributes = {{"DestinationPath", "/Engine/Deck2/Deck/Play"},
                        {"Key", "38"},
                        {"KeyValue1", "0.25"},
                        {"KeyValue2", "0.75"},
                        {"IncDecResolution", "0.2"},
                        {"IncDecFineResolution", "0.05"},
                        {"KeyInteraction", "IncValue"},
                        {"AutoRepeat", "On"},
                        {"ConditionOperator", "Or"},
                        {"UseScanCode", "True"},
                        {"TellExpression", "True"},
                        {"DeckSwitch", "Right"},
                        {"ResetOnDeckSwitch", "On"}};
  StateXmlElement condition;
  condition.tag = "Condition";
  condition.attributes = {{"Name", "Shift"}, {"Value", "Pressed"}};
  element.children.push_back(condition);

  KeyInputAssignment* read = f.keyboard->createKeyAssignment(2);
  read->readXml(element);
  StateXmlElement written;
  written.tag = "KeyAssignment";
  read->writeXml(written);
  // Compares the attributes as a whole, so an extra one fails the test just as a missing one does.
  EXPECT_EQ(written.attributes, element.attributes);
  ASSERT_EQ(written.children.size(), 1u);
  EXPECT_EQ(written.children[0].attributes, condition.attributes);
}

TEST(KeyInputAssignment, AnElementWithoutAnInteractionKeepsHoldAction) {
  KeyboardFixture f;
  StateXmlElement element;
  element.tag = "KeyAssignment";
  // "Juggle" is not a known interaction. Reading must go on regardless: the key is still taken and
  // the interaction stays at its default.
  element.attributes = {{"Key", "65"}, {"KeyInteraction", "Juggle"}};
  KeyInputAssignment* read = f.keyboard->createKeyAssignment(2);
  read->readXml(element);
  EXPECT_EQ(read->keyInteractionType(), HoldAction);
  EXPECT_EQ(read->key(), 65);
  StateXmlElement written;
  read->writeXml(written);
  // The default is written under its own name, so the unknown word does not return to the file.
  EXPECT_EQ(written.attribute("KeyInteraction"), "HoldAction");
}

}  // namespace KeyInputAssignmentTestLocal
