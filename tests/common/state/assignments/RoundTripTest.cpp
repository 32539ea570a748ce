// Each process turns a command into the new record from its own copy, so both copies stay equal
// only when every command means the same on both sides. Every command of each record kind is
// sent, alternately from the engine and from the panel, well-formed and cut short.

#include <gtest/gtest.h>

#include "AssignmentTestSupport.h"
#include "common/state/translators/AssignmentInfoTranslator.h"
#include "common/state/translators/AssignmentTranslator.h"
#include "common/state/translators/KeyInputAssignmentTranslator.h"
#include "common/state/translators/MIDIInputAssignmentTranslator.h"
#include "common/state/translators/MIDIOutputAssignmentTranslator.h"
#include "common/state/translators/TimeTranslator.h"

namespace {

// A payload of size bytes whose content depends on the command, with a text's NUL inside it.
State commandOf(int type, int size, int round) {
  State command(type, size);
  for (int i = 0; i < size; ++i)
    command.data()[i] = static_cast<char>('A' + (type + i + round) % 26);
  if (size > 3)
    command.data()[size - 2] = '\0';
  return command;
}

// The payload size each command of the condition block and the record kinds needs.
int payloadSize(int type) {
  if (type == TranslatorCommand::AssignmentSetPath)
    return 24;
  if (type >= TranslatorCommand::AssignmentSetCondName1 && type < TranslatorCommand::AssignmentSetAutoDeckSwitch)
    return 25;
  if (type == TranslatorCommand::AssignmentSetAutoDeckSwitch)
    return 4;
  if (type == TranslatorCommand::AssignmentSetOrCondition || type == TranslatorCommand::AssignmentSetConditionOption)
    return 1;
  if (type >= TranslatorCommand::MIDIInputSetFirst && type <= TranslatorCommand::MIDIInputSetLast)
    return type - TranslatorCommand::MIDIInputSetFirst < 18 ? 4 : 1;
  if (type >= TranslatorCommand::KeyInputSetFirst && type <= TranslatorCommand::KeyInputSetLast)
    return type - TranslatorCommand::KeyInputSetFirst < 8 ? 4 : 1;
  if (type >= TranslatorCommand::MIDIOutputSetMsgType && type <= TranslatorCommand::MIDIOutputSetFlashInBeatSpeed)
    return type < TranslatorCommand::MIDIOutputSetInvert ? 4 : 1;
  if (type == TranslatorCommand::TimeSet)
    return 4;
  if (type == TranslatorCommand::TimeSetFlashing || type == TranslatorCommand::TimeSetValid)
    return 1;
  return 0;
}

TEST(AssignmentRoundTrip, EveryCommandKeepsBothCopiesEqual) {
  const struct {
    const char* kind;
    State initial;
    std::vector<std::pair<int, int>> ranges;  // inclusive command ranges
    bool changes;                             // whether the commands change the record at all
  } cases[] = {
      {"assignment", AssignmentTranslator::createInitialState(), {{1036, 1048}}, true},
      {"MIDI input", MIDIInputAssignmentTranslator::createInitialState(), {{1036, 1073}}, true},
      {"MIDI output", MIDIOutputAssignmentTranslator::createInitialState(), {{1036, 1048}, {1088, 1098}}, true},
      {"key input",
       KeyInputAssignmentTranslator::makeDefaultKeyInputAssignmentState(),
       {{1036, 1048}, {1074, 1087}},
       true},
      {"time", TimeTranslator::createInitialState(), {{1029, 1031}}, true},
      {"info",
       AssignmentInfoTranslator::makeAssignmentInfoState("/Engine/Deck1/Deck/Play", 3, 1, 0, 0),
       {{1001, 1099}},
       false},
  };
  for (const auto& c : cases) {
    LinkedAssignmentMaps link;
    auto [onEngine, onPanel] = link.shared("/Engine/Device1/Assignment1", c.initial);
    ASSERT_TRUE(onPanel->state().sameContent(c.initial)) << c.kind;
    int sent = 0;
    for (int round = 0; round < 3; ++round)
      for (const auto& range : c.ranges)
        for (int type = range.first; type <= range.second; ++type) {
          Property* from = (sent++ % 2 == 0) ? onEngine : onPanel;
          const int size = payloadSize(type);
          from->translator()->sendCommand(commandOf(type, size, round));
          if (size > 0)
            from->translator()->sendCommand(commandOf(type, size - 1, round));  // cut short
          link.pump();
          ASSERT_TRUE(onEngine->state().sameContent(onPanel->state())) << c.kind << " command " << type;
        }
    EXPECT_EQ(onPanel->state().type(), c.initial.type()) << c.kind;
    EXPECT_EQ(!onPanel->state().sameContent(c.initial), c.changes) << c.kind;
  }
}

// The editor's setters on the panel reach the engine's copy.
TEST(AssignmentRoundTrip, PanelEditsReachTheEngine) {
  LinkedAssignmentMaps link;
  auto [onEngine, onPanel] =
      link.shared("/Engine/Device1/Assignment1", MIDIInputAssignmentTranslator::createInitialState());
  link.shared("/Engine/ControlStates/children", ChildListTranslator::createInitialStateFromList({"Shift"}));
  link.shared("/Engine/ControlStates/Shift", StringListTranslator::createInitialState(0, 0, {"Off", "On"}));
  auto panel = onPanel->translatorAs<MIDIInputAssignmentTranslator>();
  panel->setPath("/Engine/Deck1/Deck/Play");
  panel->setConditionIndex(0, 0);
  panel->setConditionStateIndex(0, 1);
  ASSERT_TRUE(panel->setProperty("controllerType", 2));
  ASSERT_TRUE(panel->setProperty("msgIndexFineText", QString("No Fine Index")));
  ASSERT_TRUE(panel->setProperty("jogSensivity", 2.5f));
  link.pump();
  auto engine = onEngine->translatorAs<MIDIInputAssignmentTranslator>();
  EXPECT_EQ(engine->path(), "/Engine/Deck1/Deck/Play");
  EXPECT_EQ(engine->condName(0), "Shift");
  EXPECT_EQ(engine->condState(0), "On");
  EXPECT_EQ(engine->controllerType(), 2);
  EXPECT_EQ(engine->msgIndexFine(), -1);
  EXPECT_EQ(engine->jogSensivity(), 2.5f);
  EXPECT_TRUE(onEngine->state().sameContent(onPanel->state()));
}

}  // namespace
