// The part every assignment shares: its node, the conditions on control states that its record
// names, the or-operator, and how conditions follow the record (also one with a gap in its
// condition fields); and the one thread an assignment runs on.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ControllerTestSupport.h"
#include "fakes/WarningCapture.h"

namespace {

struct AssignmentBase : MidiAssignmentFixture, ::testing::Test {
  /// Whether each condition holds, in order.
  std::vector<bool> eachConditionMet() const {
    // `conditionsMet` gives one joined answer. The single answers are needed to see which
    // conditions were built again, since an "and" of two hides which of them failed.
    std::vector<bool> met;
    for (const auto& condition : assignment->conditions())
      met.push_back(condition->isMet());
    return met;
  }
};

}  // namespace

TEST_F(AssignmentBase, TheNodeIsNamedAfterDeviceAndAssignmentAndHoldsTheRecord) {
  EXPECT_EQ(assignment->assignmentPath(), "/Engine/Device2/Assignment17");
  int deviceId = 0, assignmentId = 0;
  assignment->ids(&deviceId, &assignmentId);
  EXPECT_EQ(deviceId, 2);
  EXPECT_EQ(assignmentId, 17);
  ASSERT_TRUE(record());
  EXPECT_TRUE(assignment->hasTranslator(record().get()));

  // Without a property map there is no node, so the path is empty. Adding a condition then does
  // nothing, as there is no record to write its name into.
  MIDIInputAssignment withoutMap(3, 4, "x", nullptr, nullptr, nullptr);
  EXPECT_EQ(withoutMap.assignmentPath(), "");
  withoutMap.addCondition("Shift");
  EXPECT_TRUE(withoutMap.conditions().empty());
}

TEST_F(AssignmentBase, WithoutConditionsOrIsNotMetAndAndIsMet) {
  EXPECT_TRUE(assignment->conditionsMet());
  assignment->setOrCondition(true);
  EXPECT_TRUE(assignment->orCondition());
  // These are the usual results for an empty list: an "and" has nothing that fails, an "or" has
  // nothing that holds. Switching to "or" without conditions therefore blocks the assignment.
  EXPECT_FALSE(assignment->conditionsMet());
}

TEST_F(AssignmentBase, AConditionHoldsExactlyWhileItsEntryIsSelected) {
  assignment->addCondition("Shift");
  assignment->setConditionValue("Shift", "Pressed");
  ASSERT_EQ(assignment->conditions().size(), 1u);
  EXPECT_TRUE(assignment->hasCondition("Shift", "Pressed"));
  EXPECT_EQ(assignment->conditionValue("Shift"), "Pressed");
  EXPECT_FALSE(assignment->conditionsMet());
  // "Pressed" is the second entry of the fixture's Shift list, index 1, so the condition holds
  // there and not at 0.
  select("Shift", 1);
  EXPECT_TRUE(assignment->conditionsMet());
  select("Shift", 0);
  EXPECT_FALSE(assignment->conditionsMet());

  // Two conditions: and needs both, or either.
  assignment->addCondition("Alt");
  assignment->setConditionValue("Alt", "Pressed");
  // Shift holds and Alt does not, which is the mix where the two operators differ: "and" gives
  // false, "or" gives true.
  select("Shift", 1);
  EXPECT_FALSE(assignment->conditionsMet());
  assignment->setOrCondition(true);
  EXPECT_TRUE(assignment->conditionsMet());
}

// Two different causes are covered: a control state that is not a list, and a list without the
// named entry. Both count as met, and with the default "and" a single failure would have made the
// result false.
TEST_F(AssignmentBase, AConditionThatCannotBeToldHolds) {
  twoState("/Engine/ControlStates/NotAList");
  assignment->addCondition("NotAList");
  assignment->setConditionValue("NotAList", "On");
  assignment->addCondition("Shift");
  assignment->setConditionValue("Shift", "NoSuchEntry");
  ASSERT_EQ(assignment->conditions().size(), 2u);
  EXPECT_TRUE(assignment->conditionsMet());
}

TEST_F(AssignmentBase, OnlyAChangeOfTheConditionTextsRebuildsTheConditions) {
  // Here "Pressed" comes first, so a condition on Control with that value holds as soon as it is
  // built.
  controlState("Control", {"Pressed", "Released"});
  assignment->addCondition("Shift");
  assignment->setConditionValue("Shift", "Pressed");
  assignment->addCondition("Alt");
  assignment->setConditionValue("Alt", "Pressed");
  ASSERT_EQ(assignment->conditions().size(), 2u);
  // A condition finds its value's entry when it is built. With the entries reordered afterwards
  // ("Pressed" now first and selected), a condition kept from before still looks for the second
  // entry, and one built again finds the first.
  controlState("Shift", {"Pressed", "Released"});
  controlState("Alt", {"Pressed", "Released"});
  ASSERT_EQ(eachConditionMet(), (std::vector<bool>{false, false}));

  // These two change the record but no condition text. Had they led to a rebuild, the answers
  // would now be true.
  assignment->setOrCondition(true);
  assignment->setDeckSwitch(1);
  EXPECT_EQ(assignment->deckSwitch(), 1);
  EXPECT_EQ(eachConditionMet(), (std::vector<bool>{false, false})) << "kept";

  // Field 1 changes from Alt to Control and keeps its value "Pressed". Shift's text is unchanged,
  // yet its answer turns true as well, so one changed text rebuilds the whole set.
  record()->setCondName(1, "Control");
  ASSERT_EQ(assignment->conditions().size(), 2u);
  EXPECT_EQ(assignment->conditions()[1]->name(), "Control");
  EXPECT_EQ(eachConditionMet(), (std::vector<bool>{true, true})) << "built again";
}

TEST_F(AssignmentBase, ConditionsContainedComparesNamesAndValues) {
  MIDIInputAssignment other(2, 18, "x", map.get(), &device, nullptr);
  // The question is whether the first set lies within the second, so the order of the arguments
  // matters. An empty set lies within another empty one, and within a filled one too.
  EXPECT_TRUE(conditionsContained(assignment->conditions(), other.conditions()));
  assignment->addCondition("Shift");
  assignment->setConditionValue("Shift", "Pressed");
  EXPECT_TRUE(conditionsContained(other.conditions(), assignment->conditions()));
  EXPECT_FALSE(conditionsContained(assignment->conditions(), other.conditions()));
  other.addCondition("Shift");
  other.setConditionValue("Shift", "Released");
  // The same name with another value is not a match.
  EXPECT_FALSE(conditionsContained(assignment->conditions(), other.conditions()));
  other.setConditionValue("Shift", "Pressed");
  other.addCondition("Alt");
  // The extra Alt in the second set does no harm, because just the conditions of the first have to
  // be found.
  EXPECT_TRUE(conditionsContained(assignment->conditions(), other.conditions()));
}

TEST_F(AssignmentBase, ARecordWithAGapKeepsItsConditionWhenAnotherIsAdded) {
  // Field 0 stays empty and the name goes into field 1, so a position among the conditions no
  // longer equals a field number.
  record()->setCondName(1, "Shift");
  ASSERT_EQ(assignment->conditions().size(), 1u);

  assignment->addCondition("Alt");
  // The new name takes the first free field, 0, which is the gap. Counting the existing conditions
  // instead would give 1 and overwrite "Shift".
  EXPECT_EQ(record()->condName(0), "Alt");
  EXPECT_EQ(record()->condName(1), "Shift");
  // The value follows the name to field 1. Field 0 must stay empty, or Alt would have been given
  // Shift's value.
  assignment->setConditionValue("Shift", "Pressed");
  EXPECT_EQ(record()->condState(1), "Pressed");
  EXPECT_EQ(record()->condState(0), "");
  EXPECT_TRUE(assignment->hasCondition("Shift", "Pressed"));
  EXPECT_EQ(assignment->conditions().size(), 2u);
}

TEST_F(AssignmentBase, AFifthConditionIsNotAdded) {
  for (const char* name : {"A", "B", "C", "D", "E"})
    assignment->addCondition(name);
  // The record takes four conditions, and a fifth is dropped without replacing an earlier one: D
  // is still the last.
  ASSERT_EQ(assignment->conditions().size(), 4u);
  EXPECT_EQ(assignment->conditions().back()->name(), "D");
}

TEST_F(AssignmentBase, ACallFromAnotherThreadIsReported) {
  // Set up before the thread starts, so that the warning from its call is caught.
  WarningCapture capture;
  std::thread other([&] { assignment->conditionsMet(); });
  // Joining first means that the call has ended and its warning is there before the list is read.
  other.join();
  ASSERT_FALSE(capture.warnings().isEmpty());
  EXPECT_TRUE(capture.warnings().first().startsWith("Assertion failed(")) << capture.warnings().first().toStdString();
  // Cleared so that the same call from the assignment's own thread is judged alone. It must give
  // no warning, which shows that the thread was the cause and not the call.
  capture.clear();
  assignment->conditionsMet();
  EXPECT_TRUE(capture.warnings().isEmpty());
}
