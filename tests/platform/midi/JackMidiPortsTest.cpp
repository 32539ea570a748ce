// JACK MIDI ports on a real dummy server, with a test client "ctl" as the controller: what is
// listed, what an open input delivers and with which time stamps, what an open output sends, and
// what happens when the server goes away. The last test watches the process callback itself.

#include "platform/midi/JackMidiPorts.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <cmath>
#include <optional>
#include <thread>

#include "fakes/WarningCapture.h"
#include "platform/midi/MidiMessageFactory.h"
#include "platform/midi/RecordingMidiCallback.h"
#include "support/JackServer.h"
#include "support/JackTestClient.h"
#include "support/JackTestPeriod.h"
#include "support/ThreadActivity.h"
#include "support/WaitUntil.h"

namespace {

using TestSupport::JackServer;
using TestSupport::JackTestClient;

const JackTestClient::MidiPorts kControllerPorts{{"in"}, {"out"}};

// A sanitized build's longer period keeps its process callbacks in time on a busy machine, so that
// no cycle (with the messages in it) is lost.
constexpr int kPeriod = TestSupport::jackTestPeriod(256);

class JackMidiPortsTest : public ::testing::Test {
protected:
  explicit JackMidiPortsTest(int period = kPeriod) : _server(std::make_unique<JackServer>(0, 0, period)) {}

  void SetUp() override {
    _controller = std::make_unique<JackTestClient>("ctl", 0, 0, 0.0, kControllerPorts);
    ASSERT_TRUE(_controller->valid());
    _ports = std::make_unique<Velk::JackMidiPorts>();
  }

  /// Opens "ctl:out" as an input, started.
  std::unique_ptr<Velk::MidiInputPort> openControllerInput(RecordingMidiCallback& callback) {
    const int index = int(_ports->inputNames().indexOf("ctl:out"));
    std::unique_ptr<Velk::MidiInputPort> input = index >= 0 ? _ports->openInput(index, callback) : nullptr;
    if (input)
      input->start();
    return input;
  }

  /// Opens "ctl:in" as an output.
  std::unique_ptr<Velk::MidiOutputPort> openControllerOutput() {
    const int index = int(_ports->outputNames().indexOf("ctl:in"));
    return index >= 0 ? _ports->openOutput(index) : nullptr;
  }

  /// Sends the messages through the output and returns the expected number of them as the
  /// controller received them. A cycle the machine loses takes its messages with it: then they go
  /// again, but messages lost in cycles the server ran in full fail the test.
  std::vector<JackTestClient::MidiEvent> deliver(Velk::MidiOutputPort& output,
                                                 const std::vector<juce::MidiMessage>& messages, std::size_t expected) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      const std::size_t before = _controller->receivedMidi().size();
      _controller->countXruns();
      for (const juce::MidiMessage& message : messages)
        output.sendMessageNow(message);
      if (_controller->waitForMidi(before + expected)) {
        const std::vector<JackTestClient::MidiEvent> received = _controller->receivedMidi();
        return {received.begin() + std::ptrdiff_t(before), received.end()};
      }
      if (_controller->xruns() == 0) {
        ADD_FAILURE() << "messages were lost in cycles the server ran in full";
        return {};
      }
    }
    ADD_FAILURE() << "the server lost a cycle at every attempt";
    return {};
  }

  /// A frame time far enough ahead that the controller plays it in a later cycle.
  uint32_t soon() const { return _controller->frameTime() + 8 * kPeriod + 37; }

  std::unique_ptr<JackServer> _server;
  std::unique_ptr<JackTestClient> _controller;
  std::unique_ptr<Velk::JackMidiPorts> _ports;
};

TEST_F(JackMidiPortsTest, ListsOtherClientsMidiPortsButNotItsOwn) {
  EXPECT_TRUE(_ports->inputNames().contains("ctl:out")) << _ports->inputNames().join(", ").toStdString();
  EXPECT_TRUE(_ports->outputNames().contains("ctl:in")) << _ports->outputNames().join(", ").toStdString();
  EXPECT_FALSE(_ports->inputNames().contains("ctl:in"));
  RecordingMidiCallback callback;
  std::unique_ptr<Velk::MidiInputPort> input = openControllerInput(callback);
  std::unique_ptr<Velk::MidiOutputPort> output = openControllerOutput();
  ASSERT_TRUE(input && output);
  EXPECT_EQ(input->name(), "ctl:out");
  EXPECT_EQ(output->name(), "ctl:in");
  EXPECT_EQ(_server->ports("Velk MIDI:").size(), 2) << "opening registers a port of ours";
  EXPECT_TRUE(_server->connected("Velk MIDI:"));
  _ports->rescan();
  Velk::JackMidiPorts second;  // a second client of this program, "Velk MIDI-01"
  for (const QString& name : _ports->inputNames() + _ports->outputNames() + second.inputNames() + second.outputNames())
    EXPECT_FALSE(name.startsWith("Velk MIDI")) << name.toStdString();
  EXPECT_FALSE(_ports->openInput(int(_ports->inputNames().size()), callback));
}

/// Threads of this process with that name.
int threadsNamed(const std::string& name) {
  int count = 0;
  QDirIterator tasks("/proc/self/task", QDir::Dirs | QDir::NoDotAndDotDot);
  while (tasks.hasNext()) {
    QFile comm(tasks.next() + "/comm");
    if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed().toStdString() == name)
      ++count;
  }
  return count;
}

TEST_F(JackMidiPortsTest, OneInputThreadRunsWhileAnyInputIsOpen) {
  const std::string thread = "Velk MIDI input";
  EXPECT_EQ(threadsNamed(thread), 0);
  RecordingMidiCallback callback;
  std::unique_ptr<Velk::MidiInputPort> first = openControllerInput(callback);
  std::unique_ptr<Velk::MidiInputPort> second = openControllerInput(callback);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(threadsNamed(thread), 1);
  first.reset();
  EXPECT_EQ(threadsNamed(thread), 1);
  second.reset();
  EXPECT_EQ(threadsNamed(thread), 0) << "the input thread outlived the last input";
  std::unique_ptr<Velk::MidiOutputPort> output = openControllerOutput();
  ASSERT_TRUE(output);
  EXPECT_EQ(threadsNamed(thread), 0) << "an output started the input thread";
}

TEST_F(JackMidiPortsTest, AnOpenInputDeliversWholeMessagesInOrderAndRefusesMalformedOnes) {
  RecordingMidiCallback callback;
  WarningCapture warnings;
  std::unique_ptr<Velk::MidiInputPort> input = openControllerInput(callback);
  ASSERT_TRUE(input);
  const uint32_t at = soon();
  _controller->playMidi({{0, at, {0x90, 0x3C, 0x7F}},
                         {0, at, {0xF0, 0x7E, 0x01}},      // a sysex without its end
                         {0, at + 1, {0x3C, 0x7F}},        // a stray data byte pair
                         {0, at + 1, {0xB0, 0x85, 0x40}},  // data bytes with the status bit
                         {0, at + 1, {0x90, 0x3C, 0xFF}},
                         {0, at + 1, {0xF0, 0x7E, 0x90, 0xF7}},
                         {0, at + 2, {0xB0, 0x07, 0x40}},
                         {0, at + 3, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}}});
  ASSERT_TRUE(callback.waitFor(3));
  ASSERT_TRUE(TestSupport::holds([&] { return callback.received().size() == 3; }));
  _ports->rescan();  // reports what the input thread has not yet
  int refused = 0;
  for (const QString& warning : warnings.warnings()) {
    const QRegularExpressionMatch match =
        QRegularExpression(R"(^JackMidiPorts: (\d+) malformed messages from "ctl:out" were refused$)").match(warning);
    ASSERT_TRUE(match.hasMatch()) << warning.toStdString();
    refused += match.captured(1).toInt();
  }
  EXPECT_EQ(refused, 5);
  const std::vector<ReceivedMessage> received = callback.received();
  EXPECT_EQ(received[0].bytes, (std::vector<uint8_t>{0x90, 0x3C, 0x7F}));
  EXPECT_EQ(received[1].bytes, (std::vector<uint8_t>{0xB0, 0x07, 0x40}));
  EXPECT_EQ(received[2].bytes, (std::vector<uint8_t>{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}));

  input->stop();
  _controller->playMidi({{0, soon(), {0x90, 0x3D, 0x7F}}});
  ASSERT_TRUE(TestSupport::waitFor([&] { return _controller->playedMidiEvents() == 1; }));
  EXPECT_TRUE(TestSupport::holds([&] { return callback.received().size() == 3; })) << "a stopped input delivered";
}

TEST_F(JackMidiPortsTest, TimeStampsAreTheControllersFrameTimesSoSpacingIsExact) {
  RecordingMidiCallback callback;
  std::unique_ptr<Velk::MidiInputPort> input = openControllerInput(callback);
  ASSERT_TRUE(input);
  const double rate = _controller->sampleRate();
  ASSERT_EQ(rate, 44100.0);
  // A cycle the controller misses sends its messages a cycle late: such a play is made again, but a
  // wrong spacing in cycles the server ran in full fails the test.
  for (int attempt = 1;; ++attempt) {
    const std::size_t before = callback.received().size();
    _controller->countXruns();
    const uint32_t at = soon();
    _controller->playMidi({{0, at, {0xB0, 0x10, 0x41}}, {0, at + 4410, {0xB0, 0x10, 0x3F}}});
    ASSERT_TRUE(callback.waitFor(before + 2));
    const std::vector<ReceivedMessage> received = callback.received();
    const ReceivedMessage& first = received[before];
    const ReceivedMessage& second = received[before + 1];
    const bool exact = std::fabs(second.timeStamp - first.timeStamp - 0.1) <= 1e-9 &&
                       uint32_t(std::llround(first.timeStamp * rate)) == at;
    if (exact || _controller->xruns() == 0 || attempt == 5) {
      EXPECT_NEAR(second.timeStamp - first.timeStamp, 0.1, 1e-9);
      EXPECT_EQ(uint32_t(std::llround(first.timeStamp * rate)), at) << "not the frame the controller wrote at";
      break;
    }
  }
}

TEST_F(JackMidiPortsTest, AnOpenOutputDeliversWholeMessagesWithClampedChannels) {
  std::unique_ptr<Velk::MidiOutputPort> output = openControllerOutput();
  ASSERT_TRUE(output);
  std::vector<uint8_t> sysex(300);
  sysex.front() = 0xF0;
  for (std::size_t i = 1; i + 1 < sysex.size(); ++i)
    sysex[i] = uint8_t(i % 128);
  sysex.back() = 0xF7;
  const std::vector<juce::MidiMessage> sent = {
      juce::MidiMessage(0x90, 0x24, 0x7F),
      juce::MidiMessage(sysex.data(), int(sysex.size())),
      Velk::MidiMessages::noteOn(17, 0x24, 0x7F),
      Velk::MidiMessages::noteOn(0, 0x24, 0x7F),
      Velk::MidiMessages::noteOn(1, 0x24, juce::uint8(100)),
  };
  const std::vector<JackTestClient::MidiEvent> received = deliver(*output, sent, sent.size());
  ASSERT_EQ(received.size(), sent.size());
  EXPECT_EQ(received[0].bytes, (std::vector<uint8_t>{0x90, 0x24, 0x7F}));
  EXPECT_EQ(received[1].bytes, sysex);
  EXPECT_EQ(received[2].bytes, (std::vector<uint8_t>{0x9F, 0x24, 0x7F}));
  EXPECT_EQ(received[3].bytes, (std::vector<uint8_t>{0x90, 0x24, 0x7F}));
  EXPECT_EQ(received[4].bytes, (std::vector<uint8_t>{0x90, 0x24, 0x64}));

  // Larger than a port's ring: refused at once, and the port goes on.
  const std::vector<JackTestClient::MidiEvent> after =
      deliver(*output,
              {juce::MidiMessage::createSysExMessage(std::vector<uint8_t>(70000, 1).data(), 70000),
               juce::MidiMessage(0x80, 0x24, 0x00)},
              1);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after.back().bytes, (std::vector<uint8_t>{0x80, 0x24, 0x00}));
}

TEST_F(JackMidiPortsTest, ThreeSendingThreadsEachKeepTheirOrder) {
  std::unique_ptr<Velk::MidiOutputPort> output = openControllerOutput();
  ASSERT_TRUE(output);
  constexpr int kThreads = 3;
  constexpr int kMessages = 1000;
  // A cycle the machine loses takes that cycle's messages with it: then only the order of those
  // that arrived is judged, and without a lost cycle every message must arrive.
  _controller->countXruns();
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t)
    senders.emplace_back([&output, t] {
      for (int n = 0; n < kMessages; ++n)
        output->sendMessageNow(juce::MidiMessage(0xB0 + t, n / 128, n % 128));
    });
  for (std::thread& sender : senders)
    sender.join();
  const bool whole = _controller->waitForMidi(kThreads * kMessages);
  if (!whole)
    ASSERT_GT(_controller->xruns(), 0) << "messages were lost in cycles the server ran in full";
  std::vector<int> last(kThreads, -1);
  for (const JackTestClient::MidiEvent& event : _controller->receivedMidi()) {
    ASSERT_EQ(event.bytes.size(), 3u);
    const int t = event.bytes[0] - 0xB0;
    ASSERT_TRUE(t >= 0 && t < kThreads) << int(event.bytes[0]);
    const int n = event.bytes[1] * 128 + event.bytes[2];
    if (whole)
      ASSERT_EQ(n, last[std::size_t(t)] + 1) << "thread " << t << " out of order";
    else
      ASSERT_GT(n, last[std::size_t(t)]) << "thread " << t << " out of order";
    last[std::size_t(t)] = n;
  }
  if (whole)
    EXPECT_EQ(last, std::vector<int>(kThreads, kMessages - 1));
}

TEST_F(JackMidiPortsTest, AFullRingDropsMessagesAndWarnsLaterOffTheSendingPath) {
  std::unique_ptr<Velk::MidiOutputPort> output = openControllerOutput();
  ASSERT_TRUE(output);
  WarningCapture warnings;
  // Every message waits one period in the ring, so a burst larger than the ring overflows it: a few
  // short messages, then long ones, which fill it however slow sending is. (Few messages per cycle:
  // a sanitized peer must still read them all within the cycle.)
  constexpr int kMessages = 100;
  for (int n = 0; n < kMessages; ++n)
    output->sendMessageNow(juce::MidiMessage(0xB0, n / 128, n % 128));
  std::vector<uint8_t> sysex(2000, 0x11);
  constexpr int kSysex = 40;
  for (int n = 0; n < kSysex; ++n)
    output->sendMessageNow(juce::MidiMessage::createSysExMessage(sysex.data(), int(sysex.size())));
  EXPECT_TRUE(warnings.warnings().isEmpty()) << "the sending path warned";
  ASSERT_TRUE(_server->waitForCycles(50));
  _ports->rescan();
  ASSERT_EQ(warnings.warnings().size(), 1) << warnings.warnings().join("\n").toStdString();
  const QRegularExpressionMatch match =
      QRegularExpression(R"(^JackMidiPorts: (\d+) messages to "ctl:in" were dropped: the port's ring was full$)")
          .match(warnings.warnings()[0]);
  ASSERT_TRUE(match.hasMatch()) << warnings.warnings()[0].toStdString();
  const int dropped = match.captured(1).toInt();
  EXPECT_GT(dropped, 0);

  // What was not dropped arrives whole and in order, even where one cycle's buffer could not take
  // it all.
  const std::vector<JackTestClient::MidiEvent> received = _controller->receivedMidi();
  EXPECT_LE(int(received.size()), kMessages + kSysex - dropped);
  int last = -1;
  for (const JackTestClient::MidiEvent& event : received) {
    if (event.bytes.size() == sysex.size() + 2) {
      EXPECT_EQ(std::vector<uint8_t>(event.bytes.begin() + 1, event.bytes.end() - 1), sysex);
      last = kMessages;
      continue;
    }
    ASSERT_EQ(event.bytes.size(), 3u);
    const int n = event.bytes[1] * 128 + event.bytes[2];
    ASSERT_GT(n, last);
    last = n;
  }
  _ports->rescan();
  EXPECT_EQ(warnings.warnings().size(), 1) << "a drop was reported twice";
}

TEST_F(JackMidiPortsTest, AServerThatGoesAwayLeavesDeadPortsAndANewOneIsFoundAgain) {
  RecordingMidiCallback callback;
  std::unique_ptr<Velk::MidiInputPort> input = openControllerInput(callback);
  std::unique_ptr<Velk::MidiOutputPort> output = openControllerOutput();
  ASSERT_TRUE(input && output);
  _controller.reset();
  _server.reset();

  output->sendMessageNow(juce::MidiMessage(0x90, 0x24, 0x7F));
  ASSERT_TRUE(TestSupport::waitFor([&] {
    _ports->rescan();
    return _ports->inputNames().isEmpty() && _ports->outputNames().isEmpty();
  })) << "a rescan still lists the ports of a server that has gone";
  output->sendMessageNow(juce::MidiMessage(0x90, 0x24, 0x7F));
  input->stop();
  input->start();

  _server = std::make_unique<JackServer>(0, 0, kPeriod);
  _controller = std::make_unique<JackTestClient>("ctl", 0, 0, 0.0, kControllerPorts);
  ASSERT_TRUE(_controller->valid());
  _ports->rescan();
  RecordingMidiCallback newCallback;
  std::unique_ptr<Velk::MidiInputPort> newInput = openControllerInput(newCallback);
  ASSERT_TRUE(newInput) << "the new server's controller was not found";
  _controller->playMidi({{0, soon(), {0x90, 0x3C, 0x7F}}});
  ASSERT_TRUE(newCallback.waitFor(1));
  EXPECT_EQ(newCallback.received()[0].bytes, (std::vector<uint8_t>{0x90, 0x3C, 0x7F}));
  input.reset();
  output.reset();
  EXPECT_TRUE(callback.received().empty());
}

/// Counts what the process callback does, cycle by cycle, on the process thread.
class CountingProbe : public Velk::JackMidiClient::ProcessProbe {
public:
  CountingProbe() { Velk::JackMidiClient::setProcessProbe(this); }
  ~CountingProbe() { Velk::JackMidiClient::setProcessProbe(nullptr); }

  void cycleBegins() override { _scope.emplace(total); }
  void cycleEnds(bool wokeInputThread) override {
    _scope.reset();
    if (wokeInputThread)
      wakes.fetch_add(1, std::memory_order_relaxed);
    cycles.fetch_add(1, std::memory_order_release);
  }

  Velk::ThreadActivity::Total total;
  std::atomic<long> cycles{0};  // written by the process thread, read by the test
  std::atomic<long> wakes{0};   // the same

private:
  std::optional<Velk::ThreadActivity::Scope> _scope;  // the process thread's own
};

// The server runs the client's process callback, waking its thread every cycle, only while a port
// is open: with none (a host without MIDI devices) the client lists the ports and rests, and it
// rests again once the last port closes. An input and an output opened on a resting client work.
TEST_F(JackMidiPortsTest, TheClientRunsCyclesOnlyWhileAPortIsOpen) {
  CountingProbe probe;
  ASSERT_TRUE(_server->waitForCycles(50));
  EXPECT_EQ(probe.cycles.load(), 0) << "cycles ran with no port open";
  EXPECT_TRUE(_ports->inputNames().contains("ctl:out"));

  RecordingMidiCallback callback;
  std::unique_ptr<Velk::MidiInputPort> input = openControllerInput(callback);
  std::unique_ptr<Velk::MidiOutputPort> output = openControllerOutput();
  ASSERT_TRUE(input && output);
  _controller->playMidi({{0, soon(), {0x90, 0x3C, 0x7F}}});
  ASSERT_TRUE(callback.waitFor(1));
  EXPECT_EQ(deliver(*output, {juce::MidiMessage(0x80, 0x3C, 0x00)}, 1).size(), 1u);
  EXPECT_GT(probe.cycles.load(), 0);

  input.reset();
  const long withOutput = probe.cycles.load();
  ASSERT_TRUE(_server->waitForCycles(20));
  EXPECT_GT(probe.cycles.load(), withOutput) << "an output is still open";
  output.reset();
  const long closed = probe.cycles.load();
  ASSERT_TRUE(_server->waitForCycles(50));
  EXPECT_EQ(probe.cycles.load(), closed) << "cycles ran after the last port closed";
}

class JackMidiRealTimeTest : public JackMidiPortsTest {
protected:
  // Short periods, so that 10,000 cycles pass in seconds.
  JackMidiRealTimeTest() : JackMidiPortsTest(64) {}
};

TEST_F(JackMidiRealTimeTest, TheProcessCallbackNeitherAllocatesNorLocksNorWaits) {
  if (!Velk::ThreadActivity::isAvailable())
    GTEST_SKIP() << "sanitizer build: thread activity is not counted";
  RecordingMidiCallback callback;
  std::unique_ptr<Velk::MidiInputPort> input = openControllerInput(callback);
  std::unique_ptr<Velk::MidiOutputPort> output = openControllerOutput();
  ASSERT_TRUE(input && output);

  CountingProbe probe;
  // Quiet cycles wake nobody.
  ASSERT_TRUE(TestSupport::waitFor([&] { return probe.cycles.load() >= 200; }));
  EXPECT_EQ(probe.wakes.load(), 0);

  // Traffic both ways: the controller plays an event every third cycle, Velk sends as fast as the
  // ring takes it, for 10,000 cycles.
  constexpr long kCycles = 10000;
  std::vector<JackTestClient::MidiEvent> events;
  const uint32_t start = soon();
  for (long i = 0; i < kCycles / 3; ++i)
    events.push_back({0, start + uint32_t(i * 3 * 64 + 5), {0xB0, 0x01, uint8_t(i % 128)}});
  _controller->playMidi(events);
  const long counted = probe.cycles.load();
  std::atomic<bool> sending{true};
  std::thread sender([&] {
    for (int n = 0; sending.load(); ++n) {
      output->sendMessageNow(juce::MidiMessage(0x90, n % 128, 0x40));
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  const bool ran = TestSupport::waitFor([&] { return probe.cycles.load() >= counted + kCycles; }, 120000);
  sending.store(false);
  sender.join();
  ASSERT_TRUE(ran) << "the server ran " << probe.cycles.load() - counted << " cycles";
  EXPECT_TRUE(probe.total.counts().isZero()) << probe.total.counts();
  EXPECT_GT(callback.received().size(), 1000u);
  EXPECT_GT(_controller->receivedMidi().size(), 1000u);
  // One post at most per cycle, and only in a cycle in which a message came in.
  EXPECT_GT(probe.wakes.load(), 0);
  EXPECT_LE(probe.wakes.load(), long(_controller->playedMidiEvents()));
}

}  // namespace
