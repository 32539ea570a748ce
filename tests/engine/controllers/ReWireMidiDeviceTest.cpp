// The "Rewire MIDI" device of the handler: the host's events as the messages that reach it and the
// open devices, its assignment file, the host's real-time thread, and the device's life while that
// thread sends.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "AssignmentFileTestSupport.h"
#include "MIDIDeviceTestSupport.h"
#include "common/state/realtime/RealTimeTestSupport.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "support/ThreadActivity.h"
#include "support/WaitUntil.h"

using namespace AssignmentFiles;

namespace {

namespace Activity = Velk::ThreadActivity;

/// A "MultiButton" input on CC 7, channel 16, driving target.
QByteArray multiButtonInput(const char* target) {
  return QByteArray(" <VelkMIDIInputAssignment DestinationPath=\"") + target +
         "\" ControllerType=\"MultiButton\" SoftTakeOver=\"Off\" InputType=\"ControlChange\" InputChannel=\"16\" "
         "InputIndex1=\"7\"/>\n";
}

/// The handler after an analysis of two controllers (input and output each, paired by name).
struct ReWireTree : FileTree {
  ReWireTree() {
    for (const char* name : {"Left Unit", "Right Unit"})
      fakePorts->addDevicePort(name, true, true);
    handler->analyzeMidiDevices(false);
  }
  void switchOn(const char* name) { setOn(deviceSwitch(name), true); }
  MIDIDevice* openDevice(const char* name) { return handler->openDevice(handler->inputDisplayNames().indexOf(name)); }
  /// Records the channel messages that reach device from now on, on this thread, in one log of all
  /// devices: their queued hand-overs to this thread keep the order the drain delivered them in.
  void record(MIDIDevice* device) {
    device->setLearnStep([this, name = device->name().toStdString()](const juce::MidiMessage& message) {
      reached.emplace_back(name, bytesOf(message));
      return true;
    });
  }
  void send(const Bytes& event) { handler->handleReWireMidiEvent(event.data()); }

  std::vector<std::pair<std::string, Bytes>> reached;
};

}  // namespace

TEST(ReWireMidiDevice, EachHostEventReachesTheDevicesItConcernsInOrder) {
  ReWireTree tree;
  // Opened in the other order than their inputs: the controller message follows the opening.
  tree.switchOn("Right Unit");
  tree.switchOn("Left Unit");
  tree.handler->createReWireMidiDevice();
  MIDIDevice* rewire = tree.handler->rewireMidiDevice();
  ASSERT_TRUE(rewire);
  EXPECT_EQ(rewire->name(), "Rewire MIDI");
  for (MIDIDevice* device : {rewire, tree.openDevice("Right Unit"), tree.openDevice("Left Unit")})
    tree.record(device);

  using Devices = std::vector<std::string>;
  const Devices all{"Rewire MIDI", "Right Unit", "Left Unit"};
  const Devices rewireOnly{"Rewire MIDI"};
  const struct Case {
    const char* what;
    Bytes event;
    Bytes message;  // what reaches the devices, empty for nothing
    Devices devices;
  } cases[] = {
      {"CC 7 = 100 on channel 16", {0xBF, 0x07, 0x64}, {0xBF, 0x07, 0x64}, all},
      {"note-off on channel 3, as a note-on with velocity 0", {0x92, 0x3C, 0x00}, {0x92, 0x3C, 0x00}, rewireOnly},
      {"a note-on keeps its velocity", {0x90, 0x3C, 0x64}, {0x90, 0x3C, 0x64}, rewireOnly},
      {"a note-off's own velocity is dropped", {0x85, 0x3C, 0x40}, {0x95, 0x3C, 0x00}, rewireOnly},
      {"pitch wheel 8192 on channel 1", {0xE0, 0x00, 0x40}, {0xE0, 0x00, 0x40}, rewireOnly},
      {"data bytes keep seven bits", {0xB0, 0x87, 0xFF}, {0xB0, 0x07, 0x7F}, all},
      {"program change", {0xC0, 0x05, 0x00}, {}, {}},
      {"aftertouch", {0xA0, 0x3C, 0x10}, {}, {}},
      {"clock", {0xF8, 0x00, 0x00}, {}, {}},
  };
  const Bytes marker{0xB5, 0x01, 0x01};  // reaches every device: the event before it was handled
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tree.reached.clear();
    tree.send(c.event);
    tree.send(marker);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tree.reached.size() >= c.devices.size() + 3; }));
    ASSERT_EQ(tree.reached.size(), c.devices.size() + 3);
    for (size_t i = 0; i < c.devices.size(); ++i) {
      EXPECT_EQ(tree.reached[i].first, c.devices[i]);
      EXPECT_EQ(tree.reached[i].second, c.message);
    }
  }
}

TEST(ReWireMidiDevice, ItsFileIsReadAtCreationAndWrittenBySaveAfterWhichEventsAreDropped) {
  const struct Case {
    const char* what;
    bool user;
    bool preset;
    const char* moved;  // the target that the event moves
  } cases[] = {
      {"the user folder's file", true, false, "/Engine/Test/LevelA"},
      {"the preset folder's file when the user has none", false, true, "/Engine/Test/LevelB"},
      {"the user folder first", true, true, "/Engine/Test/LevelA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReWireTree tree;
    for (const char* path : {"/Engine/Test/LevelA", "/Engine/Test/LevelB"})
      tree.property(path)->setState(NormalizedFloatTranslator::createInitialState(0.0f, 0.5f, 0.0f, 1.0f, 0.0f, "%.2f"),
                                    true);
    if (c.user)
      writeText(tree.userFile("RewireMIDIAssignments.xml"), document(multiButtonInput("/Engine/Test/LevelA")));
    if (c.preset)
      writeText(tree.presetFile("RewireMIDIAssignments.xml"), document(multiButtonInput("/Engine/Test/LevelB")));
    tree.handler->createReWireMidiDevice();
    ASSERT_EQ(tree.handler->rewireMidiDevice()->inputAssignments().size(), 1u);

    tree.send({0xBF, 0x07, 0x64});
    Property* moved = tree.property(c.moved);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ControllerMap::valueOf(moved) > 0.0f; }));
    EXPECT_FLOAT_EQ(ControllerMap::valueOf(moved), 100.0f / 127.0f);

    tree.handler->saveAllAssignments();
    EXPECT_EQ(tree.handler->rewireMidiDevice(), nullptr);
    const QByteArray written = readText(tree.userFile("RewireMIDIAssignments.xml"));
    EXPECT_TRUE(written.contains(QByteArray("DestinationPath=\"") + c.moved)) << written.toStdString();
    EXPECT_TRUE(written.contains("ControllerType=\"MultiButton\"")) << written.toStdString();

    // Dropped: the target stays where the first event put it.
    tree.send({0xBF, 0x07, 0x10});
    EXPECT_TRUE(TestSupport::holds([&] { return ControllerMap::valueOf(moved) == 100.0f / 127.0f; }));
  }
}

TEST(ReWireMidiDeviceRealTime, TheHostsThreadOnlyQueuesAndEveryEventArrivesInOrder) {
  if (!Activity::isAvailable())
    GTEST_SKIP() << "sanitizer build: thread activity is not counted";
  ReWireTree tree;
  tree.handler->createReWireMidiDevice();
  tree.record(tree.handler->rewireMidiDevice());
  TestThread host;
  host.run([&] { tree.map->setRealTimeThread(); });

  // Notes, which the device never merges: 10,000 in bursts of 100, each burst once the last one is
  // through, so that the ring never overflows however slow the machine.
  constexpr int kEvents = 10000;
  constexpr int kBurst = 100;
  Activity::Total total;
  std::atomic<int> sent{0};
  for (int burst = 0; burst < kEvents / kBurst; ++burst) {
    host.run([&] {
      Activity::Scope counting(total);
      for (int i = 0; i < kBurst; ++i) {
        const int n = sent.load(std::memory_order_relaxed);
        const unsigned char event[3] = {0x90, uint8_t(n % 128), uint8_t(n / 128 % 127 + 1)};
        tree.handler->handleReWireMidiEvent(event);
        sent.store(n + 1, std::memory_order_relaxed);
      }
    });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return int(tree.reached.size()) == sent.load(); }, 30000))
        << tree.reached.size();
  }
  EXPECT_TRUE(total.counts().isZero()) << total.counts();
  ASSERT_EQ(tree.reached.size(), size_t(kEvents));
  for (int n = 0; n < kEvents; ++n)
    ASSERT_EQ(tree.reached[size_t(n)].second, (Bytes{0x90, uint8_t(n % 128), uint8_t(n / 128 % 127 + 1)})) << n;
}

// The device is deleted on the engine thread while the host's thread hands it events: only the
// drain touches it, and the drain has stopped before the device goes.
TEST(ReWireMidiDeviceRealTime, CreatedAndDeletedAThousandTimesWhileTheHostSends) {
  ReWireTree tree;
  tree.switchOn("Left Unit");
  TestThread host;
  host.run([&] { tree.map->setRealTimeThread(); });
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  host.start([&] {
    for (int n = 0; !stop.load(std::memory_order_relaxed); ++n) {
      const unsigned char event[3] = {uint8_t(n % 2 ? 0xB0 : 0x90), uint8_t(n % 128), 0x40};
      tree.handler->handleReWireMidiEvent(event);
      sent.fetch_add(1, std::memory_order_relaxed);
    }
  });
  for (int round = 0; round < 1000; ++round) {
    tree.handler->createReWireMidiDevice();  // replaces the last one
    if (round % 100 == 99)
      tree.handler->saveAllAssignments();  // ends it, and closes the open device
  }
  stop.store(true);
  host.wait();
  EXPECT_GT(sent.load(), 0);
  EXPECT_EQ(tree.handler->rewireMidiDevice(), nullptr);
}
