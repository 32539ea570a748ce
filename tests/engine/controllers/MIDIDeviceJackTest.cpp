// The MIDI device on real JACK MIDI ports of a dummy server, with a test client "ctl" as the
// controller: a fader moved on the controller sets its target and comes back as feedback, the
// engine's sequencer sends its beat clock through the device, and the player's translator plug-in
// turns jog steps into a fine control and notes into LED codes, also while four threads use the
// device at once.

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <atomic>
#include <set>
#include <thread>

#include "JackTestPeriod.h"
#include "MIDIDeviceTestSupport.h"
#include "SequencerDrive.h"
#include "engine/audio/Sequencer.h"
#include "engine/device/VelkComponentFactory.h"
#include "platform/midi/JackMidiPorts.h"
#include "support/JackServer.h"
#include "support/JackTestClient.h"

namespace {

using TestSupport::JackServer;
using TestSupport::JackTestClient;

/// The device on the JACK ports of the controller client.
struct JackDevice : DeviceAssignments, ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(controller->valid());
    device = std::make_unique<MIDIDevice>(kDeviceId, "ctl", map.get(), timer.get(), nullptr);
    output = ports.openOutput(int(ports.outputNames().indexOf("ctl:in")));
    input = ports.openInput(int(ports.inputNames().indexOf("ctl:out")), *device);
    ASSERT_TRUE(input && output);
    input->start();
    device->setup(output.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    input.reset();
    device.reset();
  }
  /// Whether the controller received exactly these bytes at some time.
  bool controllerReceived(const Bytes& bytes) const {
    for (const JackTestClient::MidiEvent& event : controller->receivedMidi())
      if (event.bytes == bytes)
        return true;
    return false;
  }

  JackServer server{0, 0, kPeriod};
  std::unique_ptr<JackTestClient> controller{
      std::make_unique<JackTestClient>("ctl", 0, 0, 0.0, JackTestClient::MidiPorts{{"in"}, {"out"}})};
  Velk::JackMidiPorts ports;
  std::unique_ptr<Velk::MidiInputPort> input;
  std::unique_ptr<Velk::MidiOutputPort> output;
};

/// The device with the player's translator plug-in, and a fine target that the jog drives through
/// a "MultiButton" control on 126 (coarse) and 127 (fine).
struct JackPlayer : JackDevice {
  static constexpr const char* kJogTarget = "/Engine/Deck1/Deck/Volume";
  void SetUp() override {
    JackDevice::SetUp();
    device->setup(output.get(), nullptr, nullptr, nullptr, nullptr, nullptr, VELK_TRANSLATOR_FOLDER, "deckbridge");
    continuous(kJogTarget, 0.0f);
    addInput(1, InputRecord::ControlChange, 126, 1, InputRecord::RadioButtons, kJogTarget, 127);
  }
  /// Jog steps on channel 1 (65 forward, 63 back), 20 ms apart from a little after now.
  std::vector<JackTestClient::MidiEvent> jog(const std::vector<uint8_t>& steps) const {
    const uint32_t gap = uint32_t(controller->sampleRate() / 50);
    const uint32_t start = controller->frameTime() + 8 * kPeriod;
    std::vector<JackTestClient::MidiEvent> events;
    for (size_t i = 0; i < steps.size(); ++i)
      events.push_back({0, start + uint32_t(i) * gap, {0xB0, 81, steps[i]}});
    return events;
  }
  float jogTarget() { return ControllerMap::valueOf(property(kJogTarget)); }
  std::vector<Bytes> receivedBytes() const {
    std::vector<Bytes> result;
    for (const JackTestClient::MidiEvent& event : controller->receivedMidi())
      result.push_back(event.bytes);
    return result;
  }
};

}  // namespace

TEST_F(JackDevice, AFaderOnTheControllerSetsItsTargetAndComesBackAsFeedback) {
  const std::string target = "/Engine/Deck1/Deck/Volume";
  continuous(target, 0.3f);
  addInput(1, InputRecord::ControlChange, 7, 1, InputRecord::FaderKnob, target);
  addOutput(2, target, MIDIOutputAssignment::ControlChange, 7);
  ASSERT_TRUE(controller->waitForMidi(1)) << "the output sends the value it starts with";
  ASSERT_FALSE(controllerReceived({0xB0, 0x07, 0x40}));

  controller->playMidi({{0, controller->frameTime() + 8 * kPeriod, {0xB0, 0x07, 0x40}}});
  ASSERT_TRUE(serveUntil([&] { return ControllerMap::valueOf(property(target)) == 0.5f; }, 30000))
      << ControllerMap::valueOf(property(target));
  EXPECT_TRUE(serveUntil([&] { return controllerReceived({0xB0, 0x07, 0x40}); }, 30000));
}

TEST_F(JackDevice, TheSequencersClockLeavesThroughTheDevice) {
  VelkComponentFactory factory;
  ilx::RefPtr<Sequencer> sequencer = factory.createSequencer(nullptr, nullptr);
  ASSERT_TRUE(sequencer);
  SequencerDrive drive(server, sequencer.get());
  ASSERT_TRUE(drive.client);
  sequencer->setClockOutput(device.get());
  sequencer->sendMidiBeatClock(1);

  // The start comes on the next bar line (within 2 s at 120 BPM), then the ticks.
  auto bytesReceived = [&] {
    std::vector<uint8_t> bytes;
    for (const JackTestClient::MidiEvent& event : controller->receivedMidi())
      if (event.bytes.size() == 1)
        bytes.push_back(event.bytes[0]);
    return bytes;
  };
  auto ticksAfterStart = [](const std::vector<uint8_t>& bytes) {
    const auto start = std::find(bytes.begin(), bytes.end(), 0xFA);
    return start == bytes.end() ? 0L : long(std::count(start, bytes.end(), 0xF8));
  };
  ASSERT_TRUE(TestSupport::waitFor([&] { return ticksAfterStart(bytesReceived()) >= 48; }, 30000));
  sequencer->setClockOutput(nullptr);  // before the device goes
  const auto bytes = bytesReceived();
  const auto start = std::find(bytes.begin(), bytes.end(), 0xFA);
  ASSERT_NE(start, bytes.end());
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0xFA), 1);
  EXPECT_GE(ticksAfterStart(bytes), 48);
  EXPECT_TRUE(std::all_of(start + 1, bytes.end(), [](uint8_t b) { return b == 0xF8; })) << "one start, then ticks";
}

TEST_F(JackPlayer, JogStepsReachAFineControlAndANoteLeavesAsItsLedCode) {
  controller->playMidi(jog({65, 65, 65, 65}));
  const float expected = 8867.0f / 16383.0f;
  ASSERT_TRUE(serveUntil([&] { return std::abs(jogTarget() - expected) < 1e-6f; }, 30000)) << jogTarget();
  const std::string led = "/Engine/Deck1/PlayCue/Play";
  twoState(led, true);
  addOutput(2, led, MIDIOutputAssignment::NoteOnNoteOff, 21);
  // The last of the messages the output sends while its type and index are set.
  ASSERT_TRUE(serveUntil([&] { return controllerReceived({0xB0, 0x4A, 0x1E}); }, 30000));
  EXPECT_EQ(receivedBytes().back(), (Bytes{0xB0, 0x4A, 0x1E}));
}

// The plug-in shares its result messages between calls, and the device is used at once by the port's
// input thread (jog), its worker (note feedback of the jog's target), a display thread (a text every
// 10 ms) and a clock thread: every text still leaves whole, its 32 messages one after the other.
TEST_F(JackPlayer, FourThreadsAtOnceKeepEveryTextWholeAndInOrder) {
  constexpr int kSeconds = 10;
  const char* texts[] = {"ABCDEFGHIJKLMNOP", "0123456789abcdef"};
  // What each text looks like on the wire, sent while nothing else runs.
  std::vector<Bytes> shapes[2];
  for (int i = 0; i < 2; ++i) {
    const size_t before = controller->receivedMidi().size();
    device->setText(1, 0, texts[i]);
    ASSERT_TRUE(controller->waitForMidi(before + 32));
    const std::vector<Bytes> all = receivedBytes();
    shapes[i].assign(all.begin() + long(before), all.end());
  }
  std::set<int> textControllers;
  for (const std::vector<Bytes>& shape : shapes)
    for (const Bytes& bytes : shape)
      textControllers.insert(bytes[1]);
  const size_t start = controller->receivedMidi().size();

  // Groups of three steps, forward and back: the target crosses a half at every speed the plug-in
  // reports, so its note feedback goes on and off.
  std::vector<uint8_t> steps{65};
  for (int i = 0; i < kSeconds * 50; ++i)
    steps.push_back(i / 3 % 2 == 0 ? 65 : 63);
  addOutput(2, kJogTarget, MIDIOutputAssignment::NoteOnNoteOff, 21);
  controller->countXruns();
  controller->playMidi(jog(steps));

  std::atomic<bool> stop{false};
  std::atomic<int> textsSent{0};
  std::atomic<int> clocksSent{0};
  std::thread display([&] {
    while (!stop.load()) {
      device->setText(1, 0, texts[textsSent.load() % 2]);
      textsSent.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  std::thread clock([&] {
    while (!stop.load()) {
      device->sendClock();
      clocksSent.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  serveUntil([&] { return controller->playedMidiEvents() == int(steps.size()); }, (kSeconds + 20) * 1000);
  stop.store(true);
  display.join();
  clock.join();
  ASSERT_EQ(controller->playedMidiEvents(), int(steps.size()));

  // Everything sent arrives, unless the loaded machine made the server skip cycles (xruns): those
  // lose whatever the peer would have read in them.
  auto countOf = [&](const Bytes& wanted) {
    const std::vector<Bytes> all = receivedBytes();
    return long(std::count(all.begin() + long(start), all.end(), wanted));
  };
  serveUntil([&] {
    return countOf({0xF8}) == clocksSent.load() &&
           long(receivedBytes().size() - start) >= 32L * textsSent.load() + clocksSent.load();
  });
  serveUntil([] { return false; }, 200);  // the last feedback
  const int xruns = controller->xruns();

  // Each run of text messages is a sequence of whole texts. A text is cut only where cycles are
  // missing: while the threads send, the peer receives something in every cycle, so a gap of more
  // than two periods between two events marks lost cycles.
  const std::vector<JackTestClient::MidiEvent> events = controller->receivedMidi();
  auto isText = [&](size_t i) { return events[i].bytes.size() == 3 && textControllers.count(events[i].bytes[1]); };
  auto gapBefore = [&](size_t i) {
    return i > start && i < events.size() && events[i].frame - events[i - 1].frame > 2 * kPeriod;
  };
  int whole = 0;
  int cut = 0;
  for (size_t i = start; i < events.size();) {
    if (!isText(i)) {
      ++i;
      continue;
    }
    size_t end = i;
    bool gap = gapBefore(i);
    while (end < events.size() && isText(end)) {
      gap = gap || (end > i && gapBefore(end));
      ++end;
    }
    gap = gap || gapBefore(end);
    for (size_t at = i; at < end;) {
      auto matches = [&](const std::vector<Bytes>& shape) {
        if (at + shape.size() > end)
          return false;
        for (size_t k = 0; k < shape.size(); ++k)
          if (events[at + k].bytes != shape[k])
            return false;
        return true;
      };
      if (matches(shapes[0]) || matches(shapes[1])) {
        at += 32;
        ++whole;
        continue;
      }
      ASSERT_TRUE(gap) << "a text mixed with other messages or incomplete at message " << at - start;
      ++cut;
      break;
    }
    i = end;
  }
  EXPECT_GT(whole, textsSent.load() / 2);
  if (xruns == 0) {
    EXPECT_EQ(whole, textsSent.load());
    EXPECT_EQ(countOf({0xF8}), clocksSent.load());
  }
  EXPECT_GT(countOf({0xB0, 0x4A, 0x1E}), 10) << "note on feedback of the jog";
  EXPECT_GT(countOf({0xB0, 0x4B, 0x1E}), 10) << "note off feedback of the jog";
  RecordProperty("xruns", xruns);
  RecordProperty("cutTexts", cut);
}
