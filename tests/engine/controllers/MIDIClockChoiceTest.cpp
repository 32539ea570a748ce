// The MIDI beat clock choices of the handler: "MCOutDevices" gives the sequencer the clock output of
// a controller's device or of a standalone "Beat Clock Sender", "MCInDevices" hands incoming clock
// from the chosen input's device to the sequencer, and a clock device switched off while the
// sequencer's sender thread sends through it is taken back first.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <thread>

#include "DeviceHandlerTestSupport.h"
#include "MIDIDeviceTestSupport.h"
#include "engine/audio/EngineSequencer.h"
#include "support/WaitUntil.h"

namespace {

/// The handler after an analysis of a controller "Deck Unit" (input and output, paired by name), an
/// output "Sync Box" of no controller and an input "Tempo Source" with no output.
struct ClockTree : HandlerTree {
  explicit ClockTree(Sequencer* clockHandler = nullptr) : HandlerTree(nullptr, QString(), clockHandler) {
    handler->setUserAssignmentPath(user.path());
    fakePorts->addDevicePort("Deck Unit", true, true);
    fakePorts->addDevicePort("Sync Box", false, true);
    fakePorts->addDevicePort("Tempo Source", true, false);
    handler->analyzeMidiDevices(false);
  }
  int input(const char* name) { return handler->inputDisplayNames().indexOf(name); }
  /// The "MCOutDevices" entry of an output port.
  void chooseOutput(const char* name) {
    list(std::string(kNode) + "MCOutDevices")
        ->setIndex(list(std::string(kNode) + "MCOutDevices")->entries().indexOf(name));
  }
  void chooseInput(const char* name) {
    list(std::string(kNode) + "MCInDevices")
        ->setIndex(list(std::string(kNode) + "MCInDevices")->entries().indexOf(name));
  }
  /// The clock bytes sent to an output port.
  int clocksSentTo(const char* port) {
    int n = 0;
    for (const juce::MidiMessage& message : fakePorts->sent(port))
      n += message.getRawDataSize() == 1 && message.getRawData()[0] == 0xF8;
    return n;
  }
  /// Plays a clock tick on an input port from a thread of the test, the port's input thread.
  void tick(const char* port) {
    std::thread([&] { fakePorts->inject(port, juce::MidiMessage::midiClock(), 0.0); }).join();
  }

  QTemporaryDir user;
};

}  // namespace

TEST(MIDIClockChoice, TheChoicesGiveTheSequencerItsClockOutputAndInput) {
  const struct Case {
    const char* what;
    std::function<void(ClockTree&)> steps;
    std::function<void(ClockTree&)> check;
  } cases[] = {
      {"a controller's port switches the controller on and sends through its device",
       [](ClockTree& t) { t.chooseOutput("Deck Unit"); },
       [](ClockTree& t) {
         EXPECT_TRUE(t.isOn(t.deviceSwitch("Deck Unit")));
         ASSERT_TRUE(t.sequencer->output);
         EXPECT_EQ(t.sequencer->output, t.handler->openDevice(t.input("Deck Unit")));
         EXPECT_EQ(t.handler->beatClockSender(), nullptr);
         t.sequencer->output->sendClock();
         EXPECT_EQ(t.clocksSentTo("Deck Unit"), 1);
       }},
      {"a port of no controller makes one Beat Clock Sender, and None deletes it",
       [](ClockTree& t) { t.chooseOutput("Sync Box"); },
       [](ClockTree& t) {
         MIDIDevice* sender = t.handler->beatClockSender();
         ASSERT_TRUE(sender);
         EXPECT_EQ(sender->name(), "Beat Clock Sender");
         EXPECT_EQ(t.sequencer->output, sender);
         EXPECT_EQ(t.handler->openDeviceCount(), 0u) << "no controller device, no entry in the editor's list";
         EXPECT_EQ(t.text("FormatedActiveDeviceList"), "");
         t.sequencer->output->sendClock();
         EXPECT_EQ(t.clocksSentTo("Sync Box"), 1);
         t.chooseOutput("None");
         EXPECT_EQ(t.handler->beatClockSender(), nullptr);
         EXPECT_EQ(t.sequencer->output, nullptr);
         EXPECT_EQ(t.handler->clockOutputIndex(), -1);
       }},
      {"the same choice twice does nothing",
       [](ClockTree& t) {
         t.chooseOutput("Sync Box");
         t.sequencer->log.clear();
       },
       [](ClockTree& t) {
         MIDIDevice* sender = t.handler->beatClockSender();
         const int output = t.handler->clockOutputIndex();
         EXPECT_TRUE(t.handler->setClockOutputPort(output));
         t.chooseOutput("Sync Box");
         EXPECT_EQ(t.handler->beatClockSender(), sender);
         EXPECT_EQ(t.sequencer->log.count("sequencer.setClockOutput"), 0);
       }},
      {"a chosen input whose switch is off is switched on and passes its clock",
       [](ClockTree& t) { t.chooseInput("Tempo Source"); },
       [](ClockTree& t) {
         EXPECT_TRUE(t.isOn(t.deviceSwitch("Tempo Source")));
         t.tick("Tempo Source");
         EXPECT_EQ(t.sequencer->log.count("sequencer.onMidiClockTick"), 1);
       }},
      {"None while the chosen input's device is closed forgets it: opening it later starts no clock input",
       [](ClockTree& t) {
         t.chooseInput("Tempo Source");
         t.setOn(t.deviceSwitch("Tempo Source"), false);
         t.chooseInput("None");
         t.setOn(t.deviceSwitch("Tempo Source"), true);
       },
       [](ClockTree& t) {
         ASSERT_TRUE(t.handler->openDevice(t.input("Tempo Source")));
         EXPECT_EQ(t.handler->clockInputIndex(), -1);
         t.tick("Tempo Source");
         EXPECT_EQ(t.sequencer->log.count("sequencer.onMidiClockTick"), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClockTree tree;
    c.steps(tree);
    c.check(tree);
  }
}

// The clock runs at 300 BPM through the controller's device while its switch goes off and on: each
// off takes the device back from the sender thread before the device goes (a sender still holding
// it would use freed memory, which the address sanitizer reports).
TEST(MIDIClockChoice, AClockDeviceSwitchedOffIsTakenBackFromTheSenderFirst) {
  ilx::RefPtr<EngineSequencer> sequencer = new EngineSequencer(nullptr, nullptr);
  ClockTree tree(sequencer.get());
  sequencer->setTempo(300.0);
  // The engine's drive, free-running, one 256-frame block at a time.
  std::atomic<bool> stop{false};
  std::thread drive([&] {
    while (!stop.load()) {
      sequencer->advanceFreeRunning();
      sequencer->processBlock(-1, -1.0, sequencer->getBarPhase(), 256 / 44100.0, -1.0, -1.0, false);
      std::this_thread::sleep_for(std::chrono::microseconds(5805));
    }
  });
  tree.chooseOutput("Deck Unit");
  sequencer->sendMidiBeatClock(1);
  ASSERT_TRUE(TestSupport::waitUntil([&] { return tree.clocksSentTo("Deck Unit") > 0; }, 30000)) << "the clock runs";
  Property* deviceSwitch = tree.deviceSwitch("Deck Unit");
  for (int round = 0; round < 200; ++round) {
    tree.setOn(deviceSwitch, false);
    ASSERT_EQ(sequencer->sender().output(), nullptr) << "round " << round;
    ASSERT_EQ(tree.handler->clockOutputIndex(), -1);
    tree.setOn(deviceSwitch, true);
    // The choice is made again, as the panel would.
    ASSERT_TRUE(tree.handler->setClockOutputPort(tree.handler->pairedOutputPort(tree.input("Deck Unit"))));
    ASSERT_EQ(sequencer->sender().output(), tree.handler->openDevice(tree.input("Deck Unit")));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  stop.store(true);
  drive.join();
  EXPECT_GT(tree.clocksSentTo("Deck Unit"), 0);
}
