// The MIDI device on real JACK MIDI ports of a dummy server, with a test client "ctl" as the
// controller: a fader moved on the controller sets its target and comes back as feedback, and the
// engine's sequencer sends its beat clock through the device.

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <atomic>

#include "MIDIDeviceTestSupport.h"
#include "engine/audio/Sequencer.h"
#include "engine/device/VelkComponentFactory.h"
#include "platform/midi/JackMidiPorts.h"
#include "support/JackServer.h"
#include "support/JackTestClient.h"

namespace {

using TestSupport::JackServer;
using TestSupport::JackTestClient;

// Sanitized code runs several times slower: longer periods keep its cycles in time.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kPeriod = 1024;
#else
constexpr int kPeriod = 256;
#endif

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

/// Drives the sequencer once per period as the engine's drive does (free-running, no master).
struct SequencerDrive {
  explicit SequencerDrive(const JackServer& server, Sequencer* sequencer) : sequencer(sequencer) {
    jack_status_t status{};
    client =
        jack_client_open("drive", jack_options_t(JackNoStartServer | JackServerName), &status, server.name().c_str());
    if (!client)
      return;
    rate = jack_get_sample_rate(client);
    jack_set_process_callback(client, &SequencerDrive::process, this);
    jack_activate(client);
  }
  ~SequencerDrive() {
    if (client)
      jack_client_close(client);
  }
  static int process(jack_nframes_t frames, void* self) {
    auto* d = static_cast<SequencerDrive*>(self);
    d->sequencer->advanceFreeRunning();
    d->sequencer->processBlock(-1, -1.0, d->sequencer->getBarPhase(), frames / d->rate, -1.0, -1.0, false);
    return 0;
  }

  Sequencer* sequencer;
  jack_client_t* client = nullptr;
  double rate = 44100.0;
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
