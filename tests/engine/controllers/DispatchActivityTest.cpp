// Dispatching a message to an assignment takes no heap memory once warmed up: not for a fader or a
// jog (control changes) into a continuous target, nor for a button (note on and off) into a switch.
// Sanitizer builds own the allocator and count nothing, so there the test is skipped.
#include <gtest/gtest.h>

#include <functional>

#include "ControllerTestSupport.h"
#include "support/ThreadActivity.h"

namespace {

namespace Activity = Velk::ThreadActivity;
using Record = MIDIInputAssignmentTranslator;

struct DispatchCase {
  const char* name;
  int controllerType;
  bool continuousTarget;
  std::function<bool(MIDIInputAssignment&, int)> message;
};

class DispatchActivity : public MidiAssignmentFixture, public ::testing::TestWithParam<DispatchCase> {
protected:
  void SetUp() override {
    if (!Activity::isAvailable())
      GTEST_SKIP() << "sanitizer build: heap calls are not counted";
  }
};

}  // namespace

TEST_P(DispatchActivity, AMessageTakesNoHeapMemory) {
  const DispatchCase& c = GetParam();
  if (c.continuousTarget)
    continuous("/Engine/Deck1/Deck/Volume", 0.5f);
  else
    twoState("/Engine/Deck1/Deck/Volume");
  controlChange(c.controllerType, "/Engine/Deck1/Deck/Volume");
  record()->setMsgType(c.controllerType == Record::Button ? Record::Note : Record::ControlChange);
  record()->setButtonInteractionType(AssignmentRecord::HoldAction);
  assignment->addCondition("Shift");  // a condition is read with every message
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(c.message(*assignment, i));

  Activity::Scope counting;
  for (int i = 0; i < 500; ++i)
    c.message(*assignment, i);
  const Activity::Counts counts = counting.counts();
  EXPECT_EQ(counts.allocations(), 0) << counts;
  EXPECT_EQ(counts.releases(), 0) << counts;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, DispatchActivity,
    ::testing::Values(
        DispatchCase{"Fader", Record::FaderKnob, true,
                     [](MIDIInputAssignment& a, int i) { return a.handleControlChange(1, 7, i % 128, 0.0); }},
        DispatchCase{"Jog", Record::JogEncoder, true,
                     [](MIDIInputAssignment& a, int i) { return a.handleControlChange(1, 7, i % 2 ? 1 : 127, 0.0); }},
        DispatchCase{"Button", Record::Button, false,
                     [](MIDIInputAssignment& a, int i) {
                       return i % 2 ? a.handleNoteOff(1, 7, 0, 0.0) : a.handleNoteOn(1, 7, 127, 0.0);
                     }}),
    [](const ::testing::TestParamInfo<DispatchCase>& info) { return std::string(info.param.name); });
