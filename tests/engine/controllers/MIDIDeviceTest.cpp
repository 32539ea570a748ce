// The MIDI device on in-process ports: which input assignments a message reaches (and that it
// reaches them on the device's own thread, never the input thread), refused messages, clock in,
// the send road with the definition's messages, synchronizing, the lists, re-entry and the learn
// hook.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <functional>

#include "MIDIDeviceTestSupport.h"
#include "engine/audio/EngineSequencer.h"
#include "engine/controllers/MIDIInputBuffer.h"
#include "fakes/FakeSequencer.h"
#include "fakes/WarningCapture.h"

namespace MIDIDeviceTestLocal {

// Target paths that the assignments below drive. With two of them a case can show which assignment
// acted and in what order, since the log records the path of each change.
const std::string kA = "/Engine/Deck1/Deck/Volume";
const std::string kB = "/Engine/Deck2/Deck/Volume";

// The device setup sits in DeviceFixture, apart from the gtest base, so the plain tests here and
// the table-driven Dispatch tests share it and the table's functions can take a DeviceFixture
// reference.
class MIDIDeviceTest : public DeviceFixture, public ::testing::Test {};

// ---- dispatch -----------------------------------------------------------------------------------

struct DispatchCase {
  // Becomes the suffix of the generated test's name, so it must be unique in the table and contain
  // only characters gtest accepts: letters, digits and underscores.
  const char* name;
  // Adds the case's assignments. It runs after both targets are set to 0.5 and before the log is
  // attached, so nothing it changes counts as a result.
  std::function<void(DeviceFixture&)> setup;
  // Handed over in one play() call before the device is served, so values that may be merged while
  // waiting do get merged.
  std::vector<juce::MidiMessage> messages;
  /// The paths the targets changed on, in order, with the values (a negative value: any).
  std::vector<std::pair<std::string, float>> expected;
};

class Dispatch : public DeviceFixture, public ::testing::TestWithParam<DispatchCase> {};

// Builds 80 messages, five for each of the 16 channels, alternating 0x01 and 0x7F on controller 7.
// If waiting steps were merged, or if one channel's step replaced another's, fewer than 80 changes
// would arrive.
std::vector<juce::MidiMessage> relativeStepsOnEveryChannel() {
  std::vector<juce::MidiMessage> messages;
  for (int channel = 0; channel < 16; ++channel)
    for (int step = 0; step < 5; ++step)
      messages.push_back(midi({uint8_t(0xB0 + channel), 7, uint8_t(step % 2 ? 0x7F : 0x01)}));
  return messages;
}

// Expects n changes of one path. The -1.0f is the negative marker that tells the Dispatch test to
// compare the path and skip the value.
std::vector<std::pair<std::string, float>> times(int n, const std::string& path) {
  return std::vector<std::pair<std::string, float>>(size_t(n), {path, -1.0f});
}

// Twelve notes spread over 0 to 1 need a divisor of 11, one less than their number: offset 0 gives
// 0.0, offset 5 gives about 0.4545 and offset 11 gives exactly 1.0.
std::vector<std::pair<std::string, float>> noteRangeChanges() {
  std::vector<std::pair<std::string, float>> expected;
  for (int offset = 0; offset < 12; ++offset)
    expected.push_back({kA, float(offset) / 11.0f});
  return expected;
}

// Note-ons for first to last, both included. notesAround(58, 73) gives 16 notes, of which 58, 59,
// 72 and 73 lie just outside the twelve-note range that starts at 60.
std::vector<juce::MidiMessage> notesAround(int first, int last) {
  std::vector<juce::MidiMessage> messages;
  for (int note = first; note <= last; ++note)
    messages.push_back(midi({0x90, uint8_t(note), 0x7F}));
  return messages;
}

// Runs one table row: set the targets, add the assignments, attach the log, play everything, then
// serve the device from this thread and compare the changes one by one. Since serveUntil() runs
// here, the test's own thread stands for the device's thread.
TEST_P(Dispatch, MessagesReachTheAssignmentsTheIndexFindsOnTheDevicesThread) {
  const DispatchCase& c = GetParam();
  continuous(kA, 0.5f);
  continuous(kB, 0.5f);
  c.setup(*this);
  TargetLog log;
  // One log observes both targets, so changes of kA and kB land in a single sequence and their
  // relative order can be checked.
  log.watch(property(kA));
  property(kB)->addObserver(&log);
  log.clear();

  play(c.messages);
  // Waits for at least the expected number of changes. For a row that expects none, this is true
  // at once, and the check after it does the real work.
  ASSERT_TRUE(serveUntil([&] { return device && log.size() >= c.expected.size(); })) << log.size();
  // The count must also stay put for a while, which catches a surplus change that arrives late,
  // such as a value that should have been merged or an assignment that should have stayed silent.
  EXPECT_TRUE(TestSupport::holds([&] { return log.size() == c.expected.size(); }, 200)) << log.size();
  const auto entries = log.entries();
  ASSERT_EQ(entries.size(), c.expected.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].path, c.expected[i].first) << i;
    if (c.expected[i].second >= 0.0f) {
      EXPECT_NEAR(entries[i].value, c.expected[i].second, 1e-4) << i;
    }
    EXPECT_EQ(entries[i].thread, std::this_thread::get_id()) << "dispatched on another thread than the device's";
  }
  // The log is a local that goes away when this body ends, while the property belongs to the
  // fixture, so the observer added by hand is taken off by hand.
  property(kB)->removeObserver(&log);
}

// Two rows hold worked numbers. In the fine controller row, coarse 0x20 and fine 0x00 combine to
// 32 * 128 = 4096, and (4096 - 8191) / 16382 + 0.5 is about 0.25; two messages yield one change.
// In the fader row, 0x10, 0x20 and 0x7F are all waiting when the device is served, so the single
// change is the last value, 1.0.
INSTANTIATE_TEST_SUITE_P(
    Table, Dispatch,
    ::testing::Values(
        DispatchCase{"NoteOnWithVelocityZeroIsANoteOff",
                     [](DeviceFixture& f) { f.addInput(1, InputRecord::Note, 36, 1, InputRecord::Button, kA); },
                     {midi({0x90, 36, 0x7F}), midi({0x90, 36, 0x00})},
                     {{kA, 1.0f}, {kA, 0.0f}}},
        DispatchCase{"NoteRangeGetsItsTwelveNotesOnly",
                     [](DeviceFixture& f) {
                       f.addInput(1, InputRecord::NoteRange, 60, 1, InputRecord::KeyboardRange, kA);
                       // Together with the first note 60 this covers notes 60 to 71. The notes
                       // played on either side must leave the target alone.
                       f.inputRecord(1)->setNoteRange(12);
                     },
                     notesAround(58, 73), noteRangeChanges()},
        DispatchCase{
            "AFineControllerReachesTheAssignmentOfItsCoarseOne",
            [](DeviceFixture& f) { f.addInput(1, InputRecord::ControlChange, 7, 1, InputRecord::FaderKnob, kA, 39); },
            {midi({0xB0, 7, 0x20}), midi({0xB0, 39, 0x00})},
            {{kA, float(0x20 * 128 - 8191) / 16382.0f + 0.5f}}},
        DispatchCase{
            "RelativeStepsAreNeverMergedOnAnyChannel",
            [](DeviceFixture& f) { f.addInput(1, InputRecord::ControlChange, 7, -1, InputRecord::JogEncoder, kA); },
            relativeStepsOnEveryChannel(), times(16 * 5, kA)},
        DispatchCase{
            "AFaderKeepsOnlyItsLatestValue",
            [](DeviceFixture& f) { f.addInput(1, InputRecord::ControlChange, 7, -1, InputRecord::FaderKnob, kA); },
            {midi({0xB0, 7, 0x10}), midi({0xB0, 7, 0x20}), midi({0xB0, 7, 0x7F})},
            {{kA, 1.0f}}},
        DispatchCase{
            "OnlyTheTellExpressionAssignmentActs",
            [](DeviceFixture& f) {
              f.addInput(1, InputRecord::ControlChange, 7, 1, InputRecord::FaderKnob, kA);
              // Matches the same controller and channel as assignment 1, so the flag is the sole
              // reason that kB changes and kA does not.
              f.addInput(2, InputRecord::ControlChange, 7, 1, InputRecord::FaderKnob, kB)->setTellExpression(true);
            },
            {midi({0xB0, 7, 0x7F})},
            {{kB, 1.0f}}},
        DispatchCase{"WithoutTellExpressionsBothActInListOrder",
                     [](DeviceFixture& f) {
                       // The first assignment drives kB and the second kA, so the expected order
                       // can come from the list and not from the order of the paths.
                       f.addInput(1, InputRecord::ControlChange, 7, 1, InputRecord::FaderKnob, kB);
                       f.addInput(2, InputRecord::ControlChange, 7, 1, InputRecord::FaderKnob, kA);
                     },
                     {midi({0xB0, 7, 0x7F})},
                     {{kB, 1.0f}, {kA, 1.0f}}},
        DispatchCase{"ProgramChangeAndAftertouchReachNoAssignment",
                     [](DeviceFixture& f) {
                       // Both assignments name exactly the number and channel that are played. The
                       // empty result therefore comes from the kind of message and not from a
                       // mismatch.
                       f.addInput(1, InputRecord::ProgramChange, 5, 1, InputRecord::FaderKnob, kA);
                       f.addInput(2, InputRecord::Aftertouch, 36, 1, InputRecord::FaderKnob, kB);
                     },
                     {midi({0xC0, 5}), midi({0xA0, 36, 0x40})},
                     {}}),
    [](const ::testing::TestParamInfo<DispatchCase>& info) { return std::string(info.param.name); });

// ---- refused messages ---------------------------------------------------------------------------

TEST_F(MIDIDeviceTest, RefusedMessagesFollowTheBufferTheyCameAfterInArrivalOrder) {
  continuous(kA, 0.5f);
  continuous(kB, 0.5f);
  addInput(1, InputRecord::ControlChange, 7, 1, InputRecord::JogEncoder, kA);
  addInput(2, InputRecord::ControlChange, 8, 1, InputRecord::JogEncoder, kB);
  TargetLog log;
  log.watch(property(kA));
  property(kB)->addObserver(&log);
  log.clear();

  // Relative steps fill the buffer's queue (one place stays free); what comes after is refused:
  // a program change and three steps of the other control, with the queue full.
  std::vector<juce::MidiMessage> messages;
  // Fills every usable place: with one place kept free, the queue takes kQueueSize - 1 messages.
  // Sending fewer would leave room for the messages below, and nothing would be refused.
  for (int i = 0; i < MIDIInputBuffer::kQueueSize - 1; ++i)
    messages.push_back(midi({0xB0, 7, uint8_t(i % 2 ? 0x7F : 0x01)}));
  // Has no assignment to reach, so it adds no entry to the log. It puts a different kind of
  // message in front of the three steps among the refused ones.
  messages.push_back(midi({0xC0, 3}));
  for (uint8_t step : {0x01, 0x02, 0x7E})  // up one, up two, down one
    messages.push_back(midi({0xB0, 8, step}));
  play(messages);
  // play() has returned and the device has not been served yet, so an entry here could only come
  // from handling inside the input call.
  EXPECT_TRUE(log.entries().empty()) << "processed on the input thread";

  // The time limit is far above the default because a whole queue of steps has to be worked
  // through one at a time.
  ASSERT_TRUE(serveUntil([&] { return log.countOf(kA) == MIDIInputBuffer::kQueueSize - 1; }, 30000)) << log.countOf(kA);
  ASSERT_TRUE(serveUntil([&] { return log.countOf(kB) == 3; }));
  const auto entries = log.entries();
  ASSERT_EQ(entries.size(), size_t(MIDIInputBuffer::kQueueSize - 1 + 3));
  const size_t first = entries.size() - 3;
  for (size_t i = first; i < entries.size(); ++i)
    EXPECT_EQ(entries[i].path, kB) << "the refused messages came after the buffered ones";
  // Counted in steps from 0.5, the right order gives +1, +3, +2, so the third value must lie
  // strictly between the first two. Another order breaks a comparison: up two, up one, down one
  // would give +2, +3, +2, and the third would no longer exceed the first.
  const float afterSteps[] = {entries[first].value, entries[first + 1].value, entries[first + 2].value};
  EXPECT_GT(afterSteps[0], 0.5f);
  EXPECT_GT(afterSteps[1], afterSteps[0]) << "in arrival order";
  EXPECT_LT(afterSteps[2], afterSteps[1]);
  EXPECT_GT(afterSteps[2], afterSteps[0]);
  for (const auto& entry : entries)
    EXPECT_EQ(entry.thread, std::this_thread::get_id());
  // Refused by the full queue means delayed, not lost; this counter would show a message that was
  // given up.
  EXPECT_EQ(device->droppedRefusedMessages(), 0);
  property(kB)->removeObserver(&log);
}

// A data byte with the status bit (from a plug-in's result or a host's event) would index past the
// device's tables or, masked, reach another control: such a message is refused and counted.
TEST_F(MIDIDeviceTest, AChannelMessageWithADataByteOf80OrAboveIsRefused) {
  continuous(kA, 0.5f);
  // Number 5 on every channel is chosen for the masking case: 0x85 without its top bit is 5, so a
  // masked byte would reach this control and change kA.
  addInput(1, InputRecord::ControlChange, 5, -1, InputRecord::FaderKnob, kA);
  addInput(2, InputRecord::Note, 5, -1, InputRecord::Button, kA);
  TargetLog log;
  log.watch(property(kA));
  // Each message breaks the rule in another spot: a controller number of 0x85, a number of 0xFF on
  // the last channel, a velocity of 0x80 on a note that is assigned, and a pitch wheel whose
  // second data byte is 0x90. That makes the four counted below.
  play({midi({0xB0, 0x85, 0x7F}), midi({0xBF, 0xFF, 0x7F}), midi({0x90, 0x05, 0x80}), midi({0xE0, 0x00, 0x90})});
  EXPECT_TRUE(TestSupport::holds([&] { return log.size() == 0; }, 200));
  EXPECT_EQ(device->malformedMessages(), 4);
  // The valid form of the first message. It shows that the refusals left the input working and
  // that the assignment did match number 5 all along.
  play({midi({0xB0, 0x05, 0x7F})});
  EXPECT_TRUE(serveUntil([&] { return log.size() == 1; })) << "the control still answers";
}

// ---- what the assignments send back --------------------------------------------------------------

// A learned button without an output lights through its direct feedback: every handled message is
// echoed under that number, on the message's channel; a 14-bit control and a message the
// assignment does not handle send nothing.
TEST_F(MIDIDeviceTest, HandledMessagesAreEchoedUnderTheDirectFeedbackNumber) {
  continuous(kA, 0.5f);
  continuous(kB, 0.5f);
  addInput(1, InputRecord::Note, 36, -1, InputRecord::Button, kA);
  inputRecord(1)->setButtonInteractionType(AssignmentRecord::TriggerAction);
  addInput(2, InputRecord::ControlChange, 7, 2, InputRecord::FaderKnob, kB);
  addInput(3, InputRecord::PitchWheel, 0, 3, InputRecord::FaderKnob, kB);
  addInput(4, InputRecord::ControlChange, 8, 1, InputRecord::FaderKnob, kB, 40);
  int feedback = 40;
  // Gives assignments 1 to 4 the feedback numbers 40 to 43, each different from the number it
  // listens to, so an echo under the incoming number would be noticed.
  for (int number = 1; number <= 4; ++number)
    inputRecord(number)->setDirectFeedbackIndex(feedback++);
  // Empties the record of sent messages, so that anything sent while the assignments were added is
  // not taken for an echo.
  takeSent();

  // Seven messages, four echoes. The note pair on channel 2 returns as note 40 and controller 7
  // returns as 41. The pitch wheel has no number to replace and returns unchanged. Controllers 8
  // and 40 form the 14-bit control, which sends nothing, and the last message is on channel 4
  // while assignment 2 listens on channel 2.
  play({midi({0x91, 36, 100}), midi({0x81, 36, 0}), midi({0xB1, 7, 0x20}), midi({0xE2, 0x10, 0x20}),
        midi({0xB0, 8, 0x10}), midi({0xB0, 40, 0x00}), midi({0xB3, 7, 0x20})});
  const std::vector<Bytes> expected{{0x91, 40, 100}, {0x81, 40, 0}, {0xB1, 41, 0x20}, {0xE2, 0x10, 0x20}};
  ASSERT_TRUE(serveUntil([&] { return sent().size() >= expected.size(); })) << sent().size();
  EXPECT_TRUE(TestSupport::holds([&] { return sent().size() == expected.size(); }, 200));
  EXPECT_EQ(takeSent(), expected);
}

// Of the absolute controls only a fader takes over softly: a knob or a row of buttons applies at
// once. While the device synchronizes, the fader's positions apply at once too.
TEST_F(MIDIDeviceTest, OnlyAFaderTakesOverSoftlyAndNotWhileTheDeviceSynchronizes) {
  continuous(kA, 0.5f);
  // Numbers above 1: an assignment's number is its source, and source 1 always applies at once.
  addInput(10, InputRecord::ControlChange, 7, 1, InputRecord::FaderKnob, kA);
  addInput(12, InputRecord::ControlChange, 8, 1, InputRecord::RadioButtons, kA);
  for (int number : {10, 12})
    inputRecord(number)->setSoftTakeOver(true);
  auto value = [&] { return ControllerMap::valueOf(property(kA)); };

  // Moves the target from 0.5 to 1.0 in one go although soft takeover is set. This also puts the
  // value far from the fader position that is played next.
  play({midi({0xB0, 8, 0x7F})});
  EXPECT_TRUE(serveUntil([&] { return value() == 1.0f; })) << value();
  play({midi({0xB0, 7, 0x00})});
  EXPECT_TRUE(TestSupport::holds([&] { return value() == 1.0f; }, 200)) << "the fader far from the value took it";
  // The argument matters: synchronize(false) raises the synchronizing flag, while
  // synchronize(true) leaves it alone and the fader would still be held back. The same message
  // that had no effect above now applies.
  device->synchronize(false);
  play({midi({0xB0, 7, 0x00})});
  EXPECT_TRUE(serveUntil([&] { return value() == 0.0f; })) << value();
}

// ---- clock in -----------------------------------------------------------------------------------

TEST_F(MIDIDeviceTest, ClockMessagesReachTheClockHandlerWithTheirTimeStamps) {
  FakeSequencer first;
  FakeSequencer second;
  play({midi({0xF8}, 1.0)});  // no handler: dropped
  device->setClockHandler(&first);
  // Ticks carry their time stamp to the handler. Start, stop and continue arrive as events 0, 1
  // and 2, and the last message, 0xFE, reaches it not at all. The log is read without serving the
  // device first, so clock messages must be delivered within play() itself, unlike channel
  // messages.
  play({midi({0xF8}, 2.5), midi({0xF8}, 2.52), midi({0xFA}), midi({0xFC}), midi({0xFB}), midi({0xFE})});
  EXPECT_EQ(first.log.lines(),
            (std::vector<std::string>{"sequencer.onMidiClockTick 2.5", "sequencer.onMidiClockTick 2.52",
                                      "sequencer.onMidiClockEvent 0", "sequencer.onMidiClockEvent 1",
                                      "sequencer.onMidiClockEvent 2"}));
  // Replacing a handler sends event 3 to the old one, so that it does not go on following a clock
  // it no longer receives.
  device->setClockHandler(&second);
  EXPECT_EQ(first.log.lines().back(), "sequencer.onMidiClockEvent 3") << "the replaced handler is reset";
  const size_t firstCalls = first.log.lines().size();
  play({midi({0xF8}, 3.0)});
  EXPECT_EQ(first.log.lines().size(), firstCalls);
  EXPECT_EQ(second.log.lines(), std::vector<std::string>{"sequencer.onMidiClockTick 3"});
  // Removing the handler resets it in the same way as replacing it. It also makes the device let
  // go of a local object before that object is destroyed.
  device->setClockHandler(nullptr);
  EXPECT_EQ(second.log.lines().back(), "sequencer.onMidiClockEvent 3");
}

TEST_F(MIDIDeviceTest, TheEngineSequencerFollowsIncomingClockAt120Bpm) {
  EngineSequencer sequencer(nullptr, nullptr);
  device->setClockHandler(&sequencer);
  std::vector<juce::MidiMessage> messages{midi({0xFA}, 10.0)};
  // 120 beats a minute make 0.5 s a beat, and MIDI clock has 24 ticks a beat: 0.5 / 24 = 0.020833
  // s.
  constexpr double kTick = 60.0 / 120.0 / 24.0;  // 20.833 ms
  for (int i = 0; i < 24; ++i)
    messages.push_back(midi({0xF8}, 10.0 + i * kTick));
  // The start message and the first beat go in unchecked, to give the tempo measurement a full
  // beat of ticks before anything is demanded of it.
  play(messages);
  // Two more beats, checked tick by tick. Each stamp is computed from i and not added up, so
  // rounding errors do not pile up and disturb the measured tempo.
  for (int i = 24; i < 72; ++i) {
    play({midi({0xF8}, 10.0 + i * kTick)});
    EXPECT_NEAR(sequencer.incomingClockTempo(), 120.0, 0.1) << "tick " << i + 1;
  }
  // The sequencer is a local and the device belongs to the fixture, so the device must drop its
  // pointer before this body ends.
  device->setClockHandler(nullptr);
}

// Times setup() twice with the same set-up message: once with a reply scripted on the port, once
// with the device disabled. setup() blocks while it waits, so the elapsed time shows whether the
// answer was heard.
TEST_F(MIDIDeviceTest, ASystemExclusiveAnswerEndsTheSetUpWait) {
  const std::vector<DeviceMessage> init{{DeviceMessage::Sysex, "7E 7F 06 01"}};
  MIDIDevice answered(3, "Answering Panel", map.get(), timer.get(), nullptr);
  std::unique_ptr<Velk::MidiInputPort> answeredInput = ports.openInput(1, answered);
  answeredInput->start();
  // Scripts the port: when exactly these bytes go out, the second message comes back in after a
  // short delay. The first list must equal the definition text above, framed by 0xF0 and 0xF7, or
  // no answer is sent.
  ports.respond("Panel Out", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, {0xF0, 0x7E, 0x00, 0x06, 0x02, 0xF7}, 5);
  QElapsedTimer clock;
  clock.start();
  answered.setup(output.get(), &init, nullptr, nullptr, nullptr, nullptr);
  // A generous bound of the wait, which would last the full second without the answer.
  EXPECT_LT(clock.elapsed(), MIDIDevice::kSetupAnswerWaitMs - 100);
  // Closes the port before the second half opens the same index for the other device.
  answeredInput.reset();

  // A disabled device hears no answer and waits the full second.
  MIDIDevice disabled(4, "Closed Panel", map.get(), timer.get(), nullptr);
  disabled.setEnabled(false);
  std::unique_ptr<Velk::MidiInputPort> disabledInput = ports.openInput(1, disabled);
  disabledInput->start();
  clock.restart();
  disabled.setup(output.get(), &init, nullptr, nullptr, nullptr, nullptr);
  // elapsed() counts in whole milliseconds, so one is allowed for rounding.
  EXPECT_GE(clock.elapsed(), MIDIDevice::kSetupAnswerWaitMs - 1);
  disabledInput.reset();
}

// ---- the send road ------------------------------------------------------------------------------

TEST_F(MIDIDeviceTest, SendsBuildTheirMessagesAndNothingLeavesWithoutAnOutput) {
  device->sendNoteOff(1, 0x24);
  device->sendNoteOn(16, 0x24, 0x7F);
  device->sendControlChange(2, 7, 0x40);
  device->sendPitchWheel(1, 16383);
  device->sendAftertouch(1, 0x24, 0x10);
  device->sendProgramChange(1, 5);
  device->sendChannelPressure(1, 0x20);
  device->sendClock();
  device->sendStart();
  device->sendStop();
  EXPECT_EQ(sent(), (std::vector<Bytes>{{0x80, 0x24, 0x00},
                                        {0x9F, 0x24, 0x7F},
                                        {0xB1, 0x07, 0x40},
                                        {0xE0, 0x7F, 0x7F},
                                        {0xA0, 0x24, 0x10},
                                        {0xC0, 0x05},
                                        {0xD0, 0x20},
                                        {0xF8},
                                        {0xFA},
                                        {0xFC}}));

  // This device is never given an output through setup(), so its sends must do nothing, and the
  // shared record must not grow.
  MIDIDevice silent(3, "No Output", map.get(), timer.get(), nullptr);
  const size_t before = sent().size();
  silent.sendNoteOff(1, 0x24);
  silent.sendClock();
  EXPECT_EQ(sent().size(), before);
}

TEST_F(MIDIDeviceTest, DefinitionMessagesLeaveInListOrderAndAMalformedOneAsAnEmptySysex) {
  // The first byte of a CC text is the channel counted from 0, so "0F-07 40" becomes 0xBF 0x07
  // 0x40; a dash separates bytes as well as a space. A text that cannot be read, such as "7E ZZ",
  // or a CC with two bytes instead of three, leaves as 0xF0 0xF7 and keeps its place in the list.
  const std::vector<DeviceMessage> init{{DeviceMessage::Sysex, "7E 7F 06 01"}, {DeviceMessage::CC, "00 10 7F"},
                                        {DeviceMessage::Sysex, "7E ZZ"},       {DeviceMessage::CC, "0F-07 40"},
                                        {DeviceMessage::CC, "00 10"},          {DeviceMessage::Sysex, ""}};
  const std::vector<DeviceMessage> sync{{DeviceMessage::CC, "01 20 01"}, {DeviceMessage::Sysex, "01 02"}};
  const std::vector<DeviceMessage> release{{DeviceMessage::CC, "00 10 00"}, {DeviceMessage::Sysex, "7F"}};
  {
    MIDIDevice defined(3, "Defined Panel", map.get(), timer.get(), nullptr);
    defined.setEnabled(false);  // no answer: the set-up waits its second, which this test does not mind
    // The lists are passed as set-up, release, synchronize, which is not the order in which they
    // are used. Only the set-up messages may go out here; each takeSent() empties the record, so
    // the next check sees just its own messages.
    defined.setup(output.get(), &init, &release, &sync, nullptr, nullptr);
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7},
                                              {0xB0, 0x10, 0x7F},
                                              {0xF0, 0xF7},
                                              {0xBF, 0x07, 0x40},
                                              {0xF0, 0xF7},
                                              {0xF0, 0xF7}}));
    // The quiet form, which does not raise the synchronizing flag, still sends the definition's
    // synchronize messages.
    defined.synchronize(true);
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0xB1, 0x20, 0x01}, {0xF0, 0x01, 0x02, 0xF7}}));
  }
  // The release messages leave when the device is destroyed, which is why it lives in an inner
  // block that has just ended.
  EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0xB0, 0x10, 0x00}, {0xF0, 0x7F, 0xF7}}));
}

TEST_F(MIDIDeviceTest, SynchronizingLastsUntilTheFirstTickAfterFourSeconds) {
  // Moves the time forward and then lets the timer run its tick. The flag is looked at only after
  // both, since it is a tick that ends the synchronizing.
  auto advance = [&](double seconds) {
    timer->audioTick(seconds);
    timer->tick();
  };
  advance(0.1);
  device->synchronize(true);
  EXPECT_FALSE(device->isSynchronizing()) << "a quiet synchronize leaves the flag alone";
  const double start = timer->time();
  device->synchronize(false);
  EXPECT_TRUE(device->isSynchronizing());
  // Steps of 0.1 s do not add up exactly, so the end is approached in two stages. This loop runs
  // to about 4.0 s after the start: at 3.9 s it still takes one more step. The flag must hold all
  // the way.
  while (timer->time() < start + 3.95) {
    advance(0.1);
    ASSERT_TRUE(device->isSynchronizing()) << timer->time() - start;
  }
  // Wherever rounding left the time, the flag must still be up as long as four seconds have not
  // been passed. The step that passes them is the last one taken, and the flag must be down right
  // after it.
  while (timer->time() <= start + 4.0) {
    ASSERT_TRUE(device->isSynchronizing()) << timer->time() - start;
    advance(0.1);
  }
  EXPECT_FALSE(device->isSynchronizing()) << timer->time() - start;
}

// ---- the lists ----------------------------------------------------------------------------------

TEST_F(MIDIDeviceTest, DeleteAssignmentOfAPathBothKindsCarryDeletesTheInput) {
  device->createInputAssignment(5);
  device->createOutputAssignment(5);
  // Both kinds share the path of number 5, so one call must not remove both. The first takes the
  // input, the second finds the output, and the third finds nothing and returns false.
  EXPECT_TRUE(device->deleteAssignment(QString::fromStdString(nodePath(5))));
  EXPECT_TRUE(device->inputAssignments().empty());
  EXPECT_EQ(device->outputAssignments().size(), 1u);
  EXPECT_TRUE(device->deleteAssignment(QString::fromStdString(nodePath(5))));
  EXPECT_TRUE(device->outputAssignments().empty());
  EXPECT_FALSE(device->deleteAssignment(QString::fromStdString(nodePath(5))));
}

TEST_F(MIDIDeviceTest, RemovingAndClearingKeepWhatTheyShould) {
  continuous(kA, 0.5f);
  // An assignment without a target is the one that an empty path could match by plain comparison;
  // the call below must not remove it.
  device->createInputAssignment(1);  // no target
  addInput(2, InputRecord::ControlChange, 7, 1, InputRecord::FaderKnob, kA);
  addOutput(3, kA, MIDIOutputAssignment::ControlChange, 7);
  device->removeAssignmentsTo("");
  EXPECT_EQ(device->inputAssignments().size(), 2u) << "an empty path removes nothing";
  EXPECT_EQ(device->outputAssignments().size(), 1u);

  addInput(4, InputRecord::ControlChange, 8, 1, InputRecord::FaderKnob, kA)->setTellExpression(true);
  device->createOutputAssignment(5)->setTellExpression(true);
  // Without the argument set, assignments with a tell expression survive: input 4 and output 5
  // stay, while inputs 1 and 2 and output 3 go.
  device->clearAssignments(false);
  ASSERT_EQ(device->inputAssignments().size(), 1u);
  EXPECT_EQ(device->inputAssignments()[0]->assignmentPath(), QString::fromStdString(nodePath(4)));
  ASSERT_EQ(device->outputAssignments().size(), 1u);
  EXPECT_EQ(device->outputAssignments()[0]->assignmentPath(), QString::fromStdString(nodePath(5)));

  // Removal by target does not spare a tell expression, so input 4 goes now. Output 5 was given no
  // target and remains until clearAssignments(true), which takes the flagged ones too.
  device->removeAssignmentsTo(QString::fromStdString(kA));
  EXPECT_TRUE(device->inputAssignments().empty());
  device->clearAssignments(true);
  EXPECT_TRUE(device->outputAssignments().empty());
}

TEST_F(MIDIDeviceTest, AnOutputMadeFromADefinitionTakesItsMessage) {
  const std::pair<int, int> kinds[] = {{MIDIMessageDefinition::CC, MIDIOutputAssignment::ControlChange},
                                       {MIDIMessageDefinition::Note, MIDIOutputAssignment::NoteOnNoteOff},
                                       {MIDIMessageDefinition::Pitch, MIDIOutputAssignment::PitchWheel},
                                       {MIDIMessageDefinition::Number, MIDIOutputAssignment::Number},
                                       {MIDIMessageDefinition::Text, MIDIOutputAssignment::Text},
                                       {MIDIMessageDefinition::Time, MIDIOutputAssignment::Time}};
  // The number changes with every kind, and the index with it, from 0x30 + 10 = 58 to 63. A value
  // left over from the previous round would therefore not pass.
  int number = 10;
  for (const auto& [kind, type] : kinds) {
    MIDIMessageDefinition definition;
    definition.isInput = false;
    definition.msgType = kind;
    definition.index = 0x30 + number;
    definition.channel = 3;
    // This local hides the fixture's own output, which other tests hand to setup(), so the
    // fixture's one cannot be named inside the loop.
    MIDIOutputAssignment* output = device->createOutputAssignment(number, &definition);
    EXPECT_EQ(output->msgType(), type) << kind;
    EXPECT_EQ(output->msgIndex(), 0x30 + number) << kind;
    EXPECT_EQ(output->msgChannel(), 3) << kind;
    ++number;
  }
}

TEST_F(MIDIDeviceTest, ADispatchThatDeletesItsOwnAssignmentFinishesTheMessage) {
  continuous(kA, 0.5f);
  continuous(kB, 0.5f);
  // Both assignments answer the same message, so the first is deleted from the list while that
  // message still has the second one to reach.
  addInput(1, InputRecord::ControlChange, 7, 1, InputRecord::FaderKnob, kA);
  addInput(2, InputRecord::ControlChange, 7, 1, InputRecord::FaderKnob, kB);
  // A target whose change deletes the assignment that made it, as an editor command would.
  struct Deleter : Property::Observer {
    void stateChanged(Property*) override {
      // Called from inside the dispatch of assignment 1, because that assignment's change of kA is
      // what notifies this observer. The deletion thus hits an assignment that is still running.
      // The armed flag keeps changes made before the test is ready from deleting anything.
      if (armed && device->deleteAssignment(QString::fromStdString(DeviceFixture::nodePath(1))))
        ++deleted;
    }
    MIDIDevice* device = nullptr;
    bool armed = false;
    int deleted = 0;
  } deleter;
  deleter.device = device.get();
  property(kA)->addObserver(&deleter);
  deleter.armed = true;
  TargetLog log;
  log.watch(property(kB));

  play({midi({0xB0, 7, 0x7F})});
  ASSERT_TRUE(serveUntil([&] { return log.size() == 1; }));
  EXPECT_EQ(deleter.deleted, 1);
  EXPECT_EQ(device->inputAssignments().size(), 1u);
  EXPECT_FLOAT_EQ(ControllerMap::valueOf(property(kB)), 1.0f) << "the message went on to the next assignment";

  // With assignment 1 gone, only kB follows to 0. kA keeps the 1.0 from the first message, which
  // proves that the deletion lasted.
  play({midi({0xB0, 7, 0x00})});
  ASSERT_TRUE(serveUntil([&] { return log.size() == 2; }));
  EXPECT_FLOAT_EQ(ControllerMap::valueOf(property(kA)), 1.0f) << "the deleted assignment is not called again";
  property(kA)->removeObserver(&deleter);
}

TEST_F(MIDIDeviceTest, WhileALearnIsOutChannelMessagesGoToTheLearnStepInOrder) {
  continuous(kA, 0.5f);
  addInput(1, InputRecord::ControlChange, 7, 1, InputRecord::FaderKnob, kA);
  std::vector<Bytes> learned;
  std::vector<std::thread::id> threads;
  // Records what arrives and on which thread. Both vectors are captured by reference, so the step
  // must be removed before they go out of scope.
  device->setLearnStep([&](const juce::MidiMessage& message) {
    learned.push_back(bytesOf(message));
    threads.push_back(std::this_thread::get_id());
    return true;
  });
  // Controller 7 belongs to assignment 1 and would normally drive kA. Its two values, 0x10 and
  // 0x11, must both arrive, although a fader's waiting values are otherwise merged into the
  // latest.
  play({midi({0xB0, 7, 0x10}), midi({0x90, 36, 0x7F}), midi({0xB0, 7, 0x11})});
  ASSERT_TRUE(serveUntil([&] { return learned.size() == 3; }));
  EXPECT_EQ(learned, (std::vector<Bytes>{{0xB0, 7, 0x10}, {0x90, 36, 0x7F}, {0xB0, 7, 0x11}}));
  EXPECT_EQ(threads, std::vector<std::thread::id>(3, std::this_thread::get_id()));
  EXPECT_FLOAT_EQ(ControllerMap::valueOf(property(kA)), 0.5f) << "a learned message drives nothing";

  // Taking the step away restores normal dispatch: the same controller drives kA again, and the
  // list of learned messages stops at three.
  device->setLearnStep(nullptr);
  play({midi({0xB0, 7, 0x7F})});
  ASSERT_TRUE(serveUntil([&] { return ControllerMap::valueOf(property(kA)) == 1.0f; }));
  EXPECT_EQ(learned.size(), 3u);
}

// Upper and lower case count, and sharing the first word is not enough, as the last two names
// show. The devices get no timer, since the answer depends on the name they were built with.
TEST_F(MIDIDeviceTest, ANumarkPlatterIsKnownByItsExactName) {
  EXPECT_TRUE(MIDIDevice(3, "Numark NS7", map.get(), nullptr, nullptr).isNumarkPlatterDevice());
  EXPECT_TRUE(MIDIDevice(4, "Numark V7 MIDI 1", map.get(), nullptr, nullptr).isNumarkPlatterDevice());
  EXPECT_FALSE(MIDIDevice(5, "numark ns7", map.get(), nullptr, nullptr).isNumarkPlatterDevice());
  EXPECT_FALSE(MIDIDevice(6, "Numark Mixtrack", map.get(), nullptr, nullptr).isNumarkPlatterDevice());
}

}  // namespace MIDIDeviceTestLocal
