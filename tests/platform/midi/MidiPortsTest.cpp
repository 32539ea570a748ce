// The port layer without a JACK server: the clamped message factory, the backends in a row, the
// fake backend the controller tests use, and ALSA where the machine has a sequencer.

#include <gtest/gtest.h>

#include <QFileInfo>

#include "fakes/FakeMidiPorts.h"
#include "platform/midi/AlsaMidiPorts.h"
#include "platform/midi/CombinedMidiPorts.h"
#include "platform/midi/MidiMessageFactory.h"
#include "platform/midi/RecordingMidiCallback.h"

namespace {

// Compares raw bytes, port names and time stamps with literal expectations, from the message
// factory up to a real ALSA sequencer. A port system opens a port by its position in the name
// list; an input delivers to a RecordingMidiCallback once it is started, and the test reads the
// recorded copies back. An input gets its callback by reference, so the tests declare the callback
// first and it outlives the port. bytesOf copies a message's raw data into a vector, which gtest
// can compare and print.
std::vector<uint8_t> bytesOf(const juce::MidiMessage& message) {
  return std::vector<uint8_t>(message.getRawData(), message.getRawData() + message.getRawDataSize());
}

TEST(MidiMessageFactory, ClampsTheChannelAndTakesTheVelocityAsAByte) {
  namespace M = Velk::MidiMessages;
  struct Case {
    const char* name;
    juce::MidiMessage message;
    std::vector<uint8_t> bytes;
  };
  // The status byte is the message kind plus the clamped channel less one: channel 17 becomes 16,
  // so note on gives 0x90 + 15 = 0x9F, and -3 becomes 1, so note off gives 0x80. The pitch wheel
  // sends its low seven bits first: 8192 = 64 * 128 + 0, hence 0x00, 0x40.
  const std::vector<Case> cases = {
      {"note on, channel 1", M::noteOn(1, 0x24, 0x7F), {0x90, 0x24, 0x7F}},
      {"note on, channel 17 is 16", M::noteOn(17, 0x24, 0x7F), {0x9F, 0x24, 0x7F}},
      {"note on, channel 0 is 1", M::noteOn(0, 0x24, 0x7F), {0x90, 0x24, 0x7F}},
      {"velocity byte 100", M::noteOn(1, 0x24, 100), {0x90, 0x24, 0x64}},
      {"note off has velocity 0", M::noteOff(-3, 60), {0x80, 0x3C, 0x00}},
      {"control change, channel 200", M::controllerEvent(200, 7, 64), {0xBF, 0x07, 0x40}},
      {"pitch wheel, channel 16", M::pitchWheel(16, 8192), {0xEF, 0x00, 0x40}},
      {"key pressure, channel 0", M::aftertouchChange(0, 60, 5), {0xA0, 0x3C, 0x05}},
      {"program change, channel 17", M::programChange(17, 3), {0xCF, 0x03}},
      {"channel pressure, channel 17", M::channelPressureChange(17, 9), {0xDF, 0x09}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bytesOf(c.message), c.bytes) << c.name;
}

TEST(FakeMidiPorts, InjectedMessagesKeepTheirTimeStampAndOutputsLoopBack) {
  FakeMidiPorts ports({"ctl"});
  RecordingMidiCallback callback;
  std::unique_ptr<Velk::MidiInputPort> input = ports.openInput(0, callback);
  ASSERT_TRUE(input);
  // Sent before start(), this message must be dropped, not queued: the count of exactly one after
  // the second inject would also catch a late delivery.
  ports.inject("ctl", juce::MidiMessage(0x90, 0x3C, 0x7F), 0.5);
  EXPECT_TRUE(callback.received().empty()) << "a stopped input delivered";
  input->start();
  ports.inject("ctl", juce::MidiMessage(0x90, 0x3C, 0x7F), 1.25);
  ASSERT_EQ(callback.received().size(), 1u);
  EXPECT_EQ(callback.received()[0].timeStamp, 1.25);
  EXPECT_EQ(callback.received()[0].bytes, (std::vector<uint8_t>{0x90, 0x3C, 0x7F}));

  std::unique_ptr<Velk::MidiOutputPort> output = ports.openOutput(0);
  ASSERT_TRUE(output);
  // The output has the same name as the started input, so the message is both logged in sent() and
  // delivered to the callback, as entry 1 behind the injected one.
  output->sendMessageNow(juce::MidiMessage(0xB0, 0x07, 0x40));
  ASSERT_EQ(ports.sent("ctl").size(), 1u);
  EXPECT_EQ(bytesOf(ports.sent("ctl")[0]), (std::vector<uint8_t>{0xB0, 0x07, 0x40}));
  ASSERT_EQ(callback.received().size(), 2u);
  EXPECT_EQ(callback.received()[1].bytes, (std::vector<uint8_t>{0xB0, 0x07, 0x40}));
}

TEST(FakeMidiPorts, AScriptedResponderAnswersAfterItsDelay) {
  FakeMidiPorts ports({"ctl"});
  ports.respond("ctl", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x11, 0x22, 0xF7}, 5);
  RecordingMidiCallback callback;
  std::unique_ptr<Velk::MidiInputPort> input = ports.openInput(0, callback);
  input->start();
  std::unique_ptr<Velk::MidiOutputPort> output = ports.openOutput(0);
  const uint8_t request[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
  // Taken before the send and scaled from milliseconds to seconds, the unit of the received time
  // stamps, so the difference below covers the whole delay.
  const double sentAt = juce::Time::getMillisecondCounterHiRes() * 0.001;
  output->sendMessageNow(juce::MidiMessage(request, 6));
  // Two messages are due: the request itself looped back as entry 0, then the scripted answer as
  // entry 1. The answer comes later, so the test has to wait for it.
  ASSERT_TRUE(callback.waitFor(2));
  const std::vector<ReceivedMessage> received = callback.received();
  EXPECT_EQ(received[1].bytes, (std::vector<uint8_t>{0xF0, 0x7E, 0x00, 0x06, 0x02, 0x11, 0x22, 0xF7}));
  // Just a lower bound, 5 ms as 0.005 s: a loaded machine may answer later.
  EXPECT_GE(received[1].timeStamp - sentAt, 0.005);
}

TEST(CombinedMidiPorts, ListsEachBackendAfterTheOneBeforeAndOpensByPosition) {
  auto first = std::make_unique<FakeMidiPorts>(QStringList{"a1", "a2"});
  auto second = std::make_unique<FakeMidiPorts>(QStringList{"j1"});
  // Taken before the pointer is moved away. The move hands over ownership but leaves the object
  // where it is, so the reference stays valid while the combined ports live.
  FakeMidiPorts& jack = *second;
  std::vector<std::unique_ptr<Velk::MidiPortSystem>> backends;
  backends.push_back(std::move(first));
  backends.push_back(std::move(second));
  Velk::CombinedMidiPorts ports(std::move(backends));
  EXPECT_EQ(ports.inputNames(), (QStringList{"a1", "a2", "j1"}));
  EXPECT_EQ(ports.outputNames(), (QStringList{"a1", "a2", "j1"}));

  RecordingMidiCallback callback;
  // Position 2 lies past the two names of the first backend, so it opens position 0 of the second.
  // With three names, 3 and -1 are just outside the range and give a null port.
  std::unique_ptr<Velk::MidiInputPort> input = ports.openInput(2, callback);
  ASSERT_TRUE(input);
  EXPECT_EQ(input->name(), "j1");
  EXPECT_EQ(ports.openOutput(1)->name(), "a2");
  EXPECT_FALSE(ports.openInput(3, callback));
  EXPECT_FALSE(ports.openOutput(-1));

  // The new port is known to the backend at once, but the combined list keeps its three names
  // until rescan().
  jack.addPort("j2");
  EXPECT_EQ(ports.inputNames().size(), 3) << "the lists changed before a rescan";
  ports.rescan();
  EXPECT_EQ(ports.inputNames(), (QStringList{"a1", "a2", "j1", "j2"}));
}

TEST(AlsaMidiPorts, ListsNothingWithoutASequencerAndOpensItsPortsWithOne) {
  Velk::AlsaMidiPorts ports;
  if (!QFileInfo::exists(Velk::AlsaMidiPorts::kSequencerDevice)) {
    EXPECT_TRUE(ports.inputNames().isEmpty());
    EXPECT_TRUE(ports.outputNames().isEmpty());
    RecordingMidiCallback callback;
    EXPECT_FALSE(ports.openInput(0, callback));
    EXPECT_FALSE(ports.openOutput(0));
    // GTEST_SKIP returns from the test, so the loops below run just where the device file exists.
    GTEST_SKIP() << "no ALSA sequencer here: only its absence is checked";
  }
  // A smoke test on a real sequencer: every listed port opens, inputs start and stop.
  RecordingMidiCallback callback;
  // The input is destroyed at the end of each pass, before the next one opens. What the callback
  // receives is not checked, since real devices may send or stay silent.
  for (int i = 0; i < ports.inputNames().size(); ++i) {
    std::unique_ptr<Velk::MidiInputPort> input = ports.openInput(i, callback);
    ASSERT_TRUE(input) << ports.inputNames()[i].toStdString();
    EXPECT_EQ(input->name(), ports.inputNames()[i]);
    input->start();
    input->stop();
  }
  for (int i = 0; i < ports.outputNames().size(); ++i) {
    std::unique_ptr<Velk::MidiOutputPort> output = ports.openOutput(i);
    ASSERT_TRUE(output) << ports.outputNames()[i].toStdString();
    EXPECT_EQ(output->name(), ports.outputNames()[i]);
  }
}

}  // namespace
