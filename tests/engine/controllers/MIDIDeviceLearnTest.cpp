// Learning on a MIDI device played through in-process ports, with the real learner: what a moved
// control creates, what it replaces, the requests that learn nothing, and the order of the
// messages that arrive while a learn comes and goes.

#include <gtest/gtest.h>

#include <QMetaObject>
#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "KeyboardTestSupport.h"
#include "MIDIDeviceTestSupport.h"

namespace MIDIDeviceLearnTestLocal {

using namespace AssignmentRecord;
constexpr char kPlay[] = "/Engine/Deck1/Deck/Play";
constexpr char kCue[] = "/Engine/Deck1/Deck/Cue";
constexpr char kVolume2[] = "/Engine/Deck2/Mixer/Volume";
constexpr char kSnapshot[] = "/Engine/SnapShots/SnapShot1/Recall";

/// The learner and the keyboard of KeyboardFixture, and a MIDI device registered with both on the
/// fake ports; the test thread is the engine thread.
struct LearnFixture : KeyboardFixture {
  // This number is part of the assignment paths that pathOf builds, so the device and the expected
  // paths have to share it.
  static constexpr int kDeviceId = 2;
  /// The learner's first number for the device: the keyboard registered first takes 100000.
  static constexpr int kFirst = AssignmentLearner::kFirstLearnNumber + AssignmentLearner::kNumbersPerDevice;

  // The ports are scanned before they are opened, and the device is built before the input port,
  // which takes it as its receiver. The closing define hands the device its output, with no
  // control definitions yet.
  LearnFixture() {
    ports.rescan();
    device = std::make_unique<MIDIDevice>(kDeviceId, "USB Panel Two", map.get(), timer.get(), assignmentOperator.get(),
                                          learner.get());
    // The index follows the list given to ports: 0 is "Panel In" and 1 is "Panel Out".
    output = ports.openOutput(1);
    input = ports.openInput(0, *device);
    input->start();
    define({}, {});
  }
  // The input port refers to the device, so it goes first and no message can reach a destroyed
  // device. Left to themselves, the members would go in reverse order of declaration, and the
  // output would disappear while the device still had its plain pointer.
  ~LearnFixture() {
    input.reset();
    device.reset();
  }

  // Each call runs the device's setup again with the same output port. The lists are passed by
  // address, and callers give temporaries that end with the call, so these pointers are good only
  // while define runs.
  void define(const std::vector<MIDIMessageDefinition>& inputs, const std::vector<MIDIMessageDefinition>& outputs) {
    device->setup(output.get(), nullptr, nullptr, nullptr, &inputs, &outputs);
  }
  /// Plays the messages on a thread of the test, the input thread, and serves the engine thread
  /// until everything they handed over has been handled.
  void play(const std::vector<Bytes>& messages) {
    // Set on the engine thread and read by the wait below. It is captured by reference, so play
    // must not return normally before the queued call has run.
    std::atomic<bool> handled{false};
    std::thread inputThread([&] {
      for (const Bytes& bytes : messages)
        ports.inject("Panel In", midi(bytes), 0.0);
      // Queued after every hand-over of this thread.
      QMetaObject::invokeMethod(
          qApp, [&] { handled = true; }, Qt::QueuedConnection);
    });
    // The join means that the messages and the marker are all handed in; the wait after it then
    // runs the engine thread's queue up to the marker.
    inputThread.join();
    // This covers queued calls only. A value that takes the buffer may still be on its way when
    // play returns, so a test that needs it has to wait for its target. A failed assertion here
    // leaves play, not the calling test.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return handled.load(); }));
  }
  // The number becomes the last part of the assignment's path, so number 2 is found at pathOf(2).
  // A channel of -1 stands for every channel.
  MIDIInputAssignment* addInput(int number, int type, int index, int channel, int controllerType,
                                const std::string& target) {
    return addInputTo(*device, number, type, index, channel, controllerType, target);
  }
  // The assignment and its record are two objects tied by the path. Settings such as resolution
  // and learn are read and set on the record, through the property at that path.
  ilx::RefPtr<InputRecord> recordOf(const Assignment* assignment) {
    return property(assignment->assignmentPath().toStdString())->translatorAs<InputRecord>();
  }
  /// The device's inputs that drive path, in list order.
  std::vector<MIDIInputAssignment*> inputsTo(const QString& path) {
    // The pointers are borrowed from the device's list and are good only while the device keeps
    // those assignments. A learn can replace them, so the checks ask again after play.
    std::vector<MIDIInputAssignment*> found;
    for (const auto& input : device->inputAssignments())
      if (input->targetPath() == path)
        found.push_back(input.get());
    return found;
  }
  // With device 2, number 600 gives "/Engine/Device2/Assignment600".
  QString pathOf(int number) const { return QString("/Engine/Device%1/Assignment%2").arg(kDeviceId).arg(number); }

  // Declared before the device, which gets a plain pointer to it, so the timer is built earlier
  // and destroyed later.
  ilx::RefPtr<VelkTimer> timer{new VelkTimer(map.get())};
  FakeMidiPorts ports{{"Panel In", "Panel Out"}};
  std::unique_ptr<MIDIDevice> device;
  std::unique_ptr<Velk::MidiInputPort> input;
  std::unique_ptr<Velk::MidiOutputPort> output;
};

/// Defaults that give only the Shift layer a note on a two-state target.
const QByteArray kShiftOnlyDefaults =
    "<DefaultAssignments><DefaultPath><ShiftNoteAssignment>"
    "<TwoStateValue ControllerType=\"Button\" ButtonInteraction=\"ToggleValues\"/>"
    "</ShiftNoteAssignment></DefaultPath></DefaultAssignments>";

// One row of the learn table: arrange prepares the targets and the request, the messages go out in
// a single play call, and check looks at the result. All rows run through the same test body.
struct LearnCase {
  const char* name;
  std::function<void(LearnFixture&)> arrange;  // targets, assignments, definitions, the request
  std::vector<Bytes> messages;
  // This runs on the test thread and may go on using the fixture, for example to play more
  // messages.
  std::function<void(LearnFixture&)> check;
};

// LearnFixture is not itself a gtest fixture, so the plain tests further down can create one as a
// local variable. Here a new one is built for each row of the table.
class Learning : public LearnFixture, public ::testing::TestWithParam<LearnCase> {};

TEST_P(Learning, WhatAMovedControlLearns) {
  const LearnCase& c = GetParam();
  c.arrange(*this);
  play(c.messages);
  // A failed ASSERT in the lambda returns from the lambda only, so the thread check below still
  // runs.
  c.check(*this);
  // Each learn step's refresh of the operator came on the engine thread.
  for (const std::thread::id& thread : assignmentOperator->threads)
    EXPECT_EQ(thread, std::this_thread::get_id());
}

// The row names become part of the gtest names, so they must be unique and made of letters and
// digits. In the messages, 0xB0 is a control change and 0x90 a note on, both on channel 1, and
// 0x7F is the highest value, 127.
INSTANTIATE_TEST_SUITE_P(
    MIDIDevice, Learning,
    ::testing::Values(LearnCase{"OnlyOnOffValuesSkipAFaderAndTakeTheNextNote",
                                [](LearnFixture& f) {
                                  f.twoState(kPlay);
                                  f.setLearnerText("LearnPathOnlyOnOffValue", kPlay);
                                },
                                {{0xB0, 7, 0x10}, {0xB0, 7, 0x20}, {0x90, 36, 0x7F}},
                                [](LearnFixture& f) {
                                  // Controller 7 sends 16 and then 32, neither of them an off or a
                                  // full-on value, so the request passes over it and is still
                                  // there for note 36.
                                  const auto learned = f.inputsTo(kPlay);
                                  ASSERT_EQ(learned.size(), 1u);
                                  EXPECT_EQ(learned[0]->msgType(), InputRecord::Note);
                                  EXPECT_EQ(learned[0]->matchIndex(), 36);
                                  EXPECT_EQ(learned[0]->msgChannel(), 1);
                                  EXPECT_EQ(learned[0]->assignmentPath(), f.pathOf(LearnFixture::kFirst));
                                  EXPECT_EQ(f.learnerText("LearnPathOnlyOnOffValue"), "") << "the learn is over";
                                }},
                      LearnCase{
                          "AControlThatTellsItsExpressionKeepsWorking",
                          [](LearnFixture& f) {
                            f.continuous("/Engine/Deck1/Mixer/Volume", 0.0f);
                            f.continuous(kVolume2, 0.0f);
                            // Without the flag set on this input, controller 10 would be free for
                            // the learn. With it, the message drives its own target, 127 becoming
                            // 1.0, and the request waits for controller 11, which has no
                            // assignment.
                            f.addInput(2, InputRecord::ControlChange, 10, 1, InputRecord::FaderKnob,
                                       "/Engine/Deck1/Mixer/Volume")
                                ->setTellExpression(true);
                            f.learn(kVolume2);
                          },
                          {{0xB0, 10, 0x7F}, {0xB0, 11, 0x7F}},
                          [](LearnFixture& f) {
                            EXPECT_FLOAT_EQ(ControllerMap::valueOf(f.property("/Engine/Deck1/Mixer/Volume")), 1.0f)
                                << "controller 10 went to its assignment";
                            const auto learned = f.inputsTo(kVolume2);
                            ASSERT_EQ(learned.size(), 1u);
                            EXPECT_EQ(learned[0]->msgType(), InputRecord::ControlChange);
                            EXPECT_EQ(learned[0]->matchIndex(), 11);
                            // The old input and the learned one: the learn took nothing away.
                            EXPECT_EQ(f.device->inputAssignments().size(), 2u);
                          }},
                      LearnCase{"AShiftPathGivesATwinForShiftPressed",
                                [](LearnFixture& f) {
                                  f.twoState(kPlay);
                                  f.twoState(kCue);
                                  // The second path is the target used while Shift is pressed, so
                                  // a single note has to yield two inputs.
                                  f.learn(kPlay, kCue);
                                },
                                {{0x90, 48, 0x7F}},
                                [](LearnFixture& f) {
                                  const auto main = f.inputsTo(kPlay), twin = f.inputsTo(kCue);
                                  ASSERT_EQ(main.size(), 1u);
                                  ASSERT_EQ(twin.size(), 1u);
                                  // Both inputs listen to note 48, and the opposite conditions
                                  // decide which of them a press drives. The twin takes the number
                                  // right after the main input's.
                                  EXPECT_EQ(main[0]->conditionValue("Shift"), "Released");
                                  EXPECT_EQ(twin[0]->conditionValue("Shift"), "Pressed");
                                  EXPECT_EQ(twin[0]->matchIndex(), 48);
                                  EXPECT_EQ(twin[0]->assignmentPath(), f.pathOf(LearnFixture::kFirst + 1));
                                }},
                      LearnCase{"ButtonTypeIncMakesANoteButtonDecrement",
                                [](LearnFixture& f) {
                                  f.twoState(kPlay);
                                  f.learn(kPlay, QString(), AssignmentLearner::Inc);
                                },
                                {{0x90, 40, 0x7F}},
                                [](LearnFixture& f) {
                                  const auto learned = f.inputsTo(kPlay);
                                  ASSERT_EQ(learned.size(), 1u);
                                  EXPECT_EQ(learned[0]->controllerType(), InputRecord::Button);
                                  // Asking with Inc is expected to store DecValue for a note
                                  // button, so the two names must not be matched by their wording.
                                  EXPECT_EQ(learned[0]->buttonInteractionType(), DecValue);
                                  EXPECT_FLOAT_EQ(f.recordOf(learned[0])->resolution(), 1.0f);
                                }},
                      LearnCase{"TheDefinitionGivesTheFeedbackOutputAndTheDeckSwitch",
                                [](LearnFixture& f) {
                                  f.continuous(kVolume2, 0.0f);
                                  f.switchDeck("Left", 1);
                                  MIDIMessageDefinition fader;
                                  fader.msgType = MIDIMessageDefinition::CC;
                                  fader.index = 20;
                                  // The feedback number differs from the control's own 20, so the
                                  // check for 5 shows which of the two the output took.
                                  fader.feedbackIndex = 5;
                                  fader.deck = 1;
                                  // The definition has to be in place before the message arrives,
                                  // because the learn takes the feedback and the deck from the
                                  // control that matches the message.
                                  f.define({fader}, {});
                                  f.learn(kVolume2);
                                },
                                {{0xB0, 20, 0x40}},
                                [](LearnFixture& f) {
                                  const auto learned = f.inputsTo(kVolume2);
                                  ASSERT_EQ(learned.size(), 1u);
                                  const auto outputs = f.device->outputAssignments();
                                  ASSERT_EQ(outputs.size(), 1u);
                                  EXPECT_EQ(outputs[0]->sourcePath(), kVolume2);
                                  EXPECT_EQ(outputs[0]->msgType(), MIDIOutputAssignment::ControlChange);
                                  EXPECT_EQ(outputs[0]->msgIndex(), 5);
                                  // Input and feedback get the same deck switch, the deck number
                                  // of the definition.
                                  EXPECT_EQ(learned[0]->deckSwitch(), 1);
                                  EXPECT_EQ(outputs[0]->deckSwitch(), 1);
                                }},
                      LearnCase{"ALearnedNoteRangeReplacesTheNotesItCovers",
                                [](LearnFixture& f) {
                                  f.useDefaults(
                                      "<DefaultAssignments><DefaultPath><NoteAssignment><TwoStateValue "
                                      "ControllerType=\"KeyboardRange\" InputType=\"NoteRange\" NoteRange=\"12\"/>"
                                      "</NoteAssignment></DefaultPath></DefaultAssignments>");
                                  f.twoState(kPlay);
                                  // A range of 12 notes starting at 60 covers 60 to 71. So 60 and
                                  // 71 test both ends from the inside, and 72 is the first note
                                  // outside.
                                  for (int note : {60, 71, 72})
                                    f.addInput(note, InputRecord::Note, note, 1, InputRecord::Button, kCue);
                                  // Note 65 lies in the range, and its channel of -1 includes
                                  // channel 1, where the range is learned, so it has to go as
                                  // well.
                                  f.addInput(50, InputRecord::Note, 65, -1, InputRecord::Button, kCue);
                                  f.learn(kPlay);
                                },
                                {{0x90, 60, 0x7F}},
                                [](LearnFixture& f) {
                                  const auto learned = f.inputsTo(kPlay);
                                  ASSERT_EQ(learned.size(), 1u);
                                  EXPECT_EQ(learned[0]->msgType(), InputRecord::NoteRange);
                                  std::set<int> kept;
                                  for (MIDIInputAssignment* input : f.inputsTo(kCue))
                                    kept.insert(input->matchIndex());
                                  EXPECT_EQ(kept, std::set<int>{72}) << "60, 71 and the one on every channel went";
                                }},
                      LearnCase{"ASnapshotLearnReplacesThePathsInputsAndTellsItsExpression",
                                [](LearnFixture& f) {
                                  f.twoState(kSnapshot);
                                  // This input uses another note than the one played, so it can
                                  // only be replaced because it drives the same path, not because
                                  // its message collides.
                                  f.addInput(2, InputRecord::Note, 40, 1, InputRecord::Button, kSnapshot);
                                  f.setLearnerText("LearnSnapShot", kSnapshot);
                                },
                                {{0x90, 42, 0x7F}},
                                [](LearnFixture& f) {
                                  const auto learned = f.inputsTo(kSnapshot);
                                  ASSERT_EQ(learned.size(), 1u);
                                  EXPECT_EQ(learned[0]->matchIndex(), 42);
                                  // These two settings come with the snapshot request; the message
                                  // itself is an ordinary note on.
                                  EXPECT_TRUE(learned[0]->hasTellExpression());
                                  EXPECT_EQ(learned[0]->buttonInteractionType(), HoldAction);
                                  EXPECT_EQ(f.learnerText("LearnSnapShot"), "");
                                }},
                      LearnCase{"ASelectedAssignmentTakesTheNextControl",
                                [](LearnFixture& f) {
                                  f.twoState(kPlay);
                                  f.twoState(kCue);
                                  f.addInput(2, InputRecord::Note, 36, 1, InputRecord::Button, kPlay);
                                  // The learn is started by the flag on the assignment's own
                                  // record, without a target path in the learner.
                                  f.recordOf(f.inputsTo(kPlay)[0])->setLearn(true);
                                },
                                {{0xB0, 12, 0x40}},
                                [](LearnFixture& f) {
                                  const auto selected = f.inputsTo(kPlay);
                                  ASSERT_EQ(selected.size(), 1u);
                                  // The assignment is changed in place: from note 36 to controller
                                  // 12, still under number 2 and with the same target. The flag is
                                  // cleared afterwards, so the next control moved is not taken
                                  // too.
                                  EXPECT_EQ(selected[0]->msgType(), InputRecord::ControlChange);
                                  EXPECT_EQ(selected[0]->matchIndex(), 12);
                                  EXPECT_EQ(selected[0]->assignmentPath(), f.pathOf(2)) << "the same assignment";
                                  EXPECT_FALSE(f.recordOf(selected[0])->learn());
                                }},
                      LearnCase{"ATargetWithoutATranslatorLearnsNothingAndTheRequestStays",
                                [](LearnFixture& f) {
                                  // Asking for the property creates it without a value type, and a
                                  // learn cannot choose an assignment for such a target.
                                  f.property("/Engine/Deck1/Deck/Nothing");
                                  f.learn("/Engine/Deck1/Deck/Nothing");
                                },
                                {{0xB0, 7, 0x10}, {0x90, 36, 0x7F}},
                                [](LearnFixture& f) {
                                  // Neither the fader nor the note leaves an assignment behind,
                                  // and the request text is kept as it was.
                                  EXPECT_TRUE(f.device->inputAssignments().empty());
                                  EXPECT_EQ(f.learnerText("LearnPath"), "/Engine/Deck1/Deck/Nothing");
                                }},
                      LearnCase{"WithoutADefaultNothingIsKeptAndTheMessageIsDispatched",
                                [](LearnFixture& f) {
                                  f.useDefaults("<DefaultAssignments/>");
                                  f.twoState(kPlay);
                                  f.twoState(kCue);
                                  // This input listens to the very note that is played, so it
                                  // shows both that a failed learn does not remove it and that the
                                  // message still reaches it.
                                  f.addInput(2, InputRecord::Note, 36, 1, InputRecord::Button, kCue);
                                  f.learn(kPlay);
                                },
                                {{0x90, 36, 0x7F}},
                                [](LearnFixture& f) {
                                  EXPECT_EQ(f.device->inputAssignments().size(), 1u);
                                  EXPECT_FLOAT_EQ(ControllerMap::valueOf(f.property(kCue)), 1.0f)
                                      << "dispatched as usual";
                                  EXPECT_EQ(f.learnerText("LearnPath"), kPlay);
                                  // The numbers went back: the next learn of this request starts from the first.
                                  f.learner->setDefaultAssignmentsPath(VELK_SHIPPED_ASSIGNMENTS);
                                  // Note 37 has no assignment yet, so this learn does not touch
                                  // the input on note 36.
                                  f.play({{0x90, 37, 0x7F}});
                                  ASSERT_EQ(f.inputsTo(kPlay).size(), 1u);
                                  EXPECT_EQ(f.inputsTo(kPlay)[0]->assignmentPath(), f.pathOf(LearnFixture::kFirst));
                                }},
                      LearnCase{"AShiftTwinKeptWithoutItsMainAssignmentKeepsItsNumber",
                                [](LearnFixture& f) {
                                  // These defaults have nothing for the main target, so a note
                                  // creates the twin alone. The request stays open after that, and
                                  // the second note creates another twin.
                                  f.useDefaults(kShiftOnlyDefaults);
                                  f.twoState(kPlay);
                                  f.twoState(kCue);
                                  f.learn(kPlay, kCue);
                                },
                                {{0x90, 36, 0x7F}, {0x90, 37, 0x7F}},
                                [](LearnFixture& f) {
                                  const auto twins = f.inputsTo(kCue);
                                  ASSERT_EQ(twins.size(), 2u);
                                  // The first twin keeps its number although no main assignment
                                  // stands beside it. If the number were given back, the second
                                  // twin would land on the same path.
                                  EXPECT_NE(twins[0]->assignmentPath(), twins[1]->assignmentPath());
                                  EXPECT_TRUE(f.inputsTo(kPlay).empty());
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

/// The set-ups the definitions below name: the fader, the button, the feedback's own control, and
/// one of another control that the feedback must not take.
const QByteArray kSetupDefaults =
    "<DefaultAssignments><Setups>"
    "<FaderSetup ControllerType=\"Fader\" SoftTakeOver=\"Off\"/>"
    "<ButtonSetup ControllerType=\"Button\" ButtonInteraction=\"ToggleValues\"/>"
    "<RingSetup OutputType=\"ControlChange\" Invert=\"On\"/>"
    "<KnobSetup OutputType=\"ControlChange\" MaxValue=\"0.25\"/>"
    "</Setups></DefaultAssignments>";

// Fields without a parameter here, such as deck, keep the defaults of MIDIMessageDefinition. The
// setup is the name of an element under Setups in kSetupDefaults.
MIDIMessageDefinition definitionOf(int msgType, int index, int channel, int feedbackIndex, const char* setup,
                                   bool isInput = true) {
  MIDIMessageDefinition definition;
  definition.isInput = isInput;
  definition.msgType = msgType;
  definition.index = index;
  definition.channel = channel;
  definition.feedbackIndex = feedbackIndex;
  definition.defSetup = setup;
  return definition;
}

// One row describes a control, the source of its feedback and the two assignments expected from
// it. The numbers and channels are written out rather than taken from the definition, so a mix-up
// between control and feedback shows.
struct CreatedInputCase {
  const char* name;
  MIDIMessageDefinition definition;
  // The path whose value the feedback output sends. The row that expects no output leaves it
  // empty.
  const char* feedbackSource;
  Bytes played;  // drives the target to 1.0 through the new input
  // The input's message type, number and channel; the feedback's type, number and channel (type
  // -1: no feedback output).
  int type, index, channel;
  // With a type of -1 the other two are not looked at.
  int feedbackType, feedbackIndex, feedbackChannel;
  // RingSetup is the one setup here with Invert on, so this is true only for feedback on
  // controller 5.
  bool inverted;  // the feedback took the set-up of its own control's definition
};

class CreatedInput : public LearnFixture, public ::testing::TestWithParam<CreatedInputCase> {};

// A control of the device definition made into an input with its feedback, as a learn makes them:
// the message, the control's set-up, the feedback output on the next number, and a lookup index
// that already finds the input.
TEST_P(CreatedInput, TheDefinitionGivesTheMessageTheSetupAndTheFeedback) {
  const CreatedInputCase& c = GetParam();
  useDefaults(kSetupDefaults);
  continuous(kVolume2, 0.0f);
  twoState(kPlay);
  // The output definitions set a trap: controller 20 is also the fader's own number. Feedback that
  // looked up its setup by the input's number would get KnobSetup and a maximum of 0.25, while the
  // right lookup, by feedback number 5, finds RingSetup.
  define({c.definition}, {definitionOf(MIDIMessageDefinition::CC, 5, -1, -1, "RingSetup", false),
                          definitionOf(MIDIMessageDefinition::CC, 20, -1, -1, "KnobSetup", false),
                          definitionOf(MIDIMessageDefinition::Note, 36, -1, -1, "", false)});
  // The input takes the number given, 600, and its feedback the next one, 601. Nothing is learned
  // here; the call gets the definition directly.
  MIDIInputAssignment* input = device->createInputAssignment(600, &c.definition, c.feedbackSource);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->assignmentPath(), pathOf(600));
  EXPECT_EQ(input->msgType(), c.type);
  EXPECT_EQ(input->matchIndex(), c.index);
  EXPECT_EQ(input->msgChannel(), c.channel);

  const auto outputs = device->outputAssignments();
  // The feedback number in the definition is not enough to get an output: that row has 5 there,
  // but no source path.
  if (c.feedbackType < 0) {
    EXPECT_TRUE(outputs.empty());
  } else {
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0]->assignmentPath(), pathOf(601));
    EXPECT_EQ(outputs[0]->sourcePath(), c.feedbackSource);
    EXPECT_EQ(outputs[0]->msgType(), c.feedbackType);
    EXPECT_EQ(outputs[0]->msgIndex(), c.feedbackIndex);
    EXPECT_EQ(outputs[0]->msgChannel(), c.feedbackChannel);
    ilx::RefPtr<OutputRecord> record =
        property(outputs[0]->assignmentPath().toStdString())->translatorAs<OutputRecord>();
    ASSERT_TRUE(record);
    // Invert shows that the right setup was found, and the maximum of 1.0 that the wrong one was
    // not mixed in.
    EXPECT_EQ(record->invert(), c.inverted);
    EXPECT_FLOAT_EQ(record->maxValue(), 1.0f) << "no set-up of the input's own number";
  }

  // The target is set only after the input was created, so the lookup by message must already hold
  // the input and reach whatever target it has by then.
  input->setTargetPath(c.definition.msgType == MIDIMessageDefinition::Note ? kPlay : kVolume2);
  // Buffered: the worker's pass comes after play returns.
  play({c.played});
  Property* target = property(input->targetPath().toStdString());
  // The played value is 0x7F, the top of the range, which gives exactly 1.0. Both targets start at
  // another value, so reaching it proves that the message got through.
  EXPECT_TRUE(TestSupport::waitUntil([&] { return ControllerMap::valueOf(target) == 1.0f; }))
      << "the index knows the new input";
}

// The low half of the status byte is the channel minus one: channel 2 is played as 0xB1 and
// channel 3 as 0x92. The button's feedback uses the same number as the button, 36, and differs
// from it only in being an output.
INSTANTIATE_TEST_SUITE_P(
    MIDIDevice, CreatedInput,
    ::testing::Values(CreatedInputCase{"AFaderWithARingOfItsOwn",
                                       definitionOf(MIDIMessageDefinition::CC, 20, 1, 5, "FaderSetup"),
                                       kVolume2,
                                       {0xB0, 20, 0x7F},
                                       InputRecord::ControlChange,
                                       20,
                                       1,
                                       MIDIOutputAssignment::ControlChange,
                                       5,
                                       1,
                                       true},
                      CreatedInputCase{"NoFeedbackSourceGivesNoOutput",
                                       definitionOf(MIDIMessageDefinition::CC, 20, 2, 5, "FaderSetup"),
                                       "",
                                       {0xB1, 20, 0x7F},
                                       InputRecord::ControlChange,
                                       20,
                                       2,
                                       -1,
                                       0,
                                       0,
                                       false},
                      CreatedInputCase{"AButtonLightsItsNote",
                                       definitionOf(MIDIMessageDefinition::Note, 36, 3, 36, "ButtonSetup"),
                                       kPlay,
                                       {0x92, 36, 0x7F},
                                       InputRecord::Note,
                                       36,
                                       3,
                                       MIDIOutputAssignment::NoteOnNoteOff,
                                       36,
                                       3,
                                       false}),
    [](const auto& info) { return std::string(info.param.name); });

// Resolving for one assignment removes those whose channels include its own. An assignment on
// every channel includes channel 1, but one on channel 2 does not include every channel.
TEST(MIDIDeviceConflicts, AnAssignmentOnEveryChannelConflictsWithOneChannelButNotTheOtherWayRound) {
  LearnFixture f;
  f.twoState(kPlay);
  // Two notes keep the directions apart: note 50 is resolved for the single channel, and note 51
  // for the assignment on every channel.
  MIDIInputAssignment* everyChannel = f.addInput(2, InputRecord::Note, 50, -1, InputRecord::Button, kPlay);
  MIDIInputAssignment* channelTwo = f.addInput(4, InputRecord::Note, 51, 2, InputRecord::Button, kPlay);
  MIDIInputAssignment* onChannelOne = f.addInput(6, InputRecord::Note, 50, 1, InputRecord::Button, kPlay);
  f.device->resolveConflicts(onChannelOne, 0);
  // Only addresses are compared, so this may be asked about an assignment that the device has
  // already removed; the pointer is never followed.
  auto listed = [&](const MIDIInputAssignment* assignment) {
    const auto all = f.device->inputAssignments();
    return std::any_of(all.begin(), all.end(), [&](const auto& a) { return a.get() == assignment; });
  };
  EXPECT_FALSE(listed(everyChannel));
  MIDIInputAssignment* onEveryChannel = f.addInput(8, InputRecord::Note, 51, -1, InputRecord::Button, kPlay);
  f.device->resolveConflicts(onEveryChannel, 0);
  EXPECT_TRUE(listed(channelTwo));
  // Note 50 on channel 1 has to survive both calls: the first was made on its behalf, and the
  // second concerns another note.
  EXPECT_TRUE(listed(onChannelOne));
}

// While a learn comes and goes, the messages that arrive take the engine thread's road and then
// the buffer's again: none is lost, doubled or reordered. Every control-change target tells its
// expression, so the learn leaves them to their assignments; one note on is learned.
TEST(MIDIDeviceLearnOrder, EveryMessageIsLearnedOrDispatchedOnceInArrivalOrder) {
  // 20000 is not a multiple of 256: after 78 full batches, 19968 messages, 32 are left. The input
  // thread does not wait for those, but the test thread's last wait covers them.
  constexpr int kMessages = 20000;
  constexpr int kBatch = 256;  // 16 channels × 16 controllers: no two share a place in the buffer
  LearnFixture f;
  f.twoState(kPlay);
  TargetLog log;
  std::vector<std::string> targets;
  for (int k = 0; k < 16; ++k) {
    targets.push_back("/Engine/Test/Fader" + std::to_string(k));
    f.continuous(targets.back(), 0.0f);
    // Controllers 0 to 15 get one target each, and the channel of -1 lets messages on all 16
    // channels drive the same target.
    f.addInput(2 + 2 * k, InputRecord::ControlChange, k, -1, InputRecord::FaderKnob, targets.back())
        ->setTellExpression(true);
    f.property(targets.back())->addObserver(&log);
  }
  // Entries made while the targets were set up would shift the count, and the input thread takes
  // the size of the log as the number of its messages handled.
  log.clear();

  std::atomic<bool> learnStarted{false};
  std::atomic<bool> failed{false};
  // This thread feeds the device while the test thread serves the engine. It is throttled by the
  // log's size, so it moves on only as the test thread handles what was sent.
  std::thread inputThread([&] {
    for (int i = 0; i < kMessages && !failed; ++i) {
      // Halfway, once the learn is out, the one note that it learns.
      if (i == kMessages / 2) {
        // Sent earlier, the note would find no request and be lost to the test. It goes out
        // between messages 9999 and 10000.
        if (!TestSupport::waitUntil([&] { return learnStarted.load(); }, 30000))
          failed = true;
        f.ports.inject("Panel In", midi({0x90, 60, 0x7F}), 0.0);
      }
      // The channel changes fastest, then the controller: message 37 is 0xB5, 2, 37, for Fader2.
      // Neighbouring messages to one target never carry the same value: within a run of 16 it
      // moves on by one, and between two runs 241 messages apart by 52, modulo 63.
      f.ports.inject("Panel In", midi({uint8_t(0xB0 | (i % 16)), uint8_t((i / 16) % 16), uint8_t(i % 63)}), 0.0);
      // A batch is handled before the next one comes, so the buffer never merges.
      if ((i + 1) % kBatch == 0 && !TestSupport::waitUntil([&] { return int(log.size()) >= i + 1; }, 30000))
        failed = true;
    }
  });
  // A quarter, 5000 messages, is handled before the request, so the learn begins in the middle of
  // the stream and well ahead of the note at the halfway mark.
  ASSERT_TRUE(TestSupport::waitUntil([&] { return int(log.size()) >= kMessages / 4; }, 60000));
  f.learn(kPlay);
  // Set after the request is made, because it releases the note that the request is waiting for.
  learnStarted = true;
  // The wait also ends when the input thread gives up, so a true result does not yet mean that all
  // messages came; failed is checked separately.
  const bool allHandled = TestSupport::waitUntil([&] { return int(log.size()) >= kMessages || failed; }, 120000);
  // The join comes before the observers are removed and before any check can return, so the thread
  // no longer uses the fixture or the flags by then.
  inputThread.join();
  // The log was created after the fixture and so is destroyed before it. The observers are removed
  // ahead of the assertions, so that an early return leaves no target pointing at a dead log.
  for (const std::string& target : targets)
    f.property(target)->removeObserver(&log);
  ASSERT_TRUE(allHandled);
  ASSERT_FALSE(failed);

  const auto entries = log.entries();
  // The exact count rules out lost and doubled messages. The learned note adds no entry, because
  // the log does not watch its target.
  ASSERT_EQ(entries.size(), size_t(kMessages));
  for (int i = 0; i < kMessages; ++i) {
    // The expected target follows from the position alone: messages 0 to 15 belong to Fader0, 16
    // to 31 to Fader1, and message 256 starts again at Fader0.
    ASSERT_EQ(entries[size_t(i)].path, targets[size_t((i / 16) % 16)]) << "message " << i;
    // Both roads have to end on the engine thread, here the test thread, and never on the input
    // thread.
    ASSERT_EQ(entries[size_t(i)].thread, std::this_thread::get_id());
  }
  const auto learned = f.inputsTo(kPlay);
  // A single input on note 60 shows that the fader messages arriving during the learn did not
  // satisfy the request.
  ASSERT_EQ(learned.size(), 1u);
  EXPECT_EQ(learned[0]->matchIndex(), 60);
  EXPECT_EQ(f.learnerText("LearnPath"), "") << "the learn ended";
  // No message was dropped on the way, so the result does not depend on a loss that the log could
  // not show.
  EXPECT_EQ(f.device->droppedRefusedMessages(), 0);
}

}  // namespace MIDIDeviceLearnTestLocal
