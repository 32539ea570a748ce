// The ReWire host's MIDI events on their way to the devices: the ring's overflow, and what start,
// stop and a change of the open devices promise about the calls that follow. (What each event
// becomes, and for which devices, is the handler's ReWire device test.)

#include "engine/controllers/ReWireMidiFeed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/WaitUntil.h"

namespace {

using Bytes = std::vector<uint8_t>;

/// A device input that records what reaches it, in one log shared by several of them; it can hold
/// the drain inside a call until the test lets it go.
struct Reached {
  std::string device;
  Bytes bytes;
  std::string source;
};

class SharedLog {
public:
  void add(Reached reached) {
    std::unique_lock<std::mutex> guard(_lock);
    _entries.push_back(std::move(reached));
    _changed.notify_all();
    _changed.wait(guard, [this] { return !_holding; });
  }
  /// The entries from index first on.
  std::vector<Reached> entries(size_t first = 0) const {
    std::lock_guard<std::mutex> guard(_lock);
    return std::vector<Reached>(_entries.begin() + std::ptrdiff_t(std::min(first, _entries.size())), _entries.end());
  }
  size_t size() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _entries.size();
  }
  void hold(bool holding) {
    std::lock_guard<std::mutex> guard(_lock);
    _holding = holding;
    _changed.notify_all();
  }

private:
  mutable std::mutex _lock;
  std::condition_variable _changed;
  std::vector<Reached> _entries;
  bool _holding = false;
};

class RecordingInput : public Velk::MidiInputCallback {
public:
  RecordingInput(std::string name, SharedLog& log) : _name(std::move(name)), _log(log) {}
  void handleIncomingMidiMessage(Velk::MidiInputPort& source, const juce::MidiMessage& message) override {
    _log.add({_name, Bytes(message.getRawData(), message.getRawData() + message.getRawDataSize()),
              source.name().toStdString()});
  }

private:
  const std::string _name;
  SharedLog& _log;
};

struct FeedFixture : ::testing::Test {
  void SetUp() override {
    feed.setDevice(&rewire);
    feed.setOpenDevices({&first, &second});
    feed.start();
  }
  bool push(Bytes event) { return feed.push(event.data()); }

  SharedLog log;
  RecordingInput rewire{"rewire", log};
  RecordingInput first{"first", log};
  RecordingInput second{"second", log};
  ReWireMidiFeed feed;
};

}  // namespace

TEST_F(FeedFixture, AFullRingDropsAndCountsTheEventsItCannotTakeAndKeepsTheOthersInOrder) {
  log.hold(true);
  ASSERT_TRUE(push({0x90, 0x00, 0x01}));
  // The drain holds the first event in its delivery: the ring has all its room.
  ASSERT_TRUE(TestSupport::waitFor([&] { return log.size() == 1; }));
  int accepted = 0;
  for (int i = 0; i < int(ReWireMidiFeed::kCapacity) + 10; ++i)
    accepted += push({0x90, uint8_t(i % 128), uint8_t(i / 128 + 1)});
  EXPECT_EQ(accepted, int(ReWireMidiFeed::kCapacity));
  EXPECT_EQ(feed.droppedEvents(), 10);
  log.hold(false);
  ASSERT_TRUE(TestSupport::waitFor([&] { return log.size() == ReWireMidiFeed::kCapacity + 1; }));
  const std::vector<Reached> entries = log.entries();
  for (int i = 0; i < accepted; ++i)
    ASSERT_EQ(entries[size_t(i) + 1].bytes, (Bytes{0x90, uint8_t(i % 128), uint8_t(i / 128 + 1)})) << i;
}

TEST_F(FeedFixture, StopHandsOverWhatWaitsAndThenNoDeviceIsCalled) {
  log.hold(true);
  ASSERT_TRUE(push({0xB0, 0x01, 0x01}));
  ASSERT_TRUE(TestSupport::waitFor([&] { return log.size() == 1; }));
  for (int i = 0; i < 100; ++i)
    ASSERT_TRUE(push({0x90, uint8_t(i), 0x01}));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    log.hold(false);
  });
  feed.stop();
  release.join();
  EXPECT_FALSE(feed.isRunning());
  EXPECT_EQ(log.size(), 103u) << "the controller message's three calls and the hundred notes";
  EXPECT_FALSE(push({0x90, 0x01, 0x01})) << "stopped";
  EXPECT_EQ(feed.droppedEvents(), 0) << "a stopped feed is no full ring";

  // Started again, it delivers only what came after the start.
  feed.start();
  ASSERT_TRUE(push({0x90, 0x02, 0x02}));
  ASSERT_TRUE(TestSupport::waitFor([&] { return log.size() == 104u; }));
  EXPECT_EQ(log.entries().back().bytes, (Bytes{0x90, 0x02, 0x02}));
}

TEST_F(FeedFixture, ADeviceLeftOutOfTheOpenDevicesIsNeverCalledAgain) {
  // A stream of controller messages while the open devices change under it.
  std::atomic<bool> stop{false};
  std::thread host([&] {
    for (uint8_t value = 0; !stop.load(); value = uint8_t((value + 1) % 128)) {
      const unsigned char event[3] = {0xB0, 0x07, value};
      feed.push(event);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  for (int round = 0; round < 200; ++round) {
    feed.setOpenDevices({&first});
    const size_t mark = log.size();
    ASSERT_TRUE(TestSupport::waitFor([&] { return log.size() > mark + 4; }));
    feed.setOpenDevices({&second});
    const size_t after = log.size();
    ASSERT_TRUE(TestSupport::waitFor([&] { return log.size() > after + 4; }));
    for (const Reached& entry : log.entries(after))
      ASSERT_NE(entry.device, "first") << "round " << round;
  }
  stop.store(true);
  host.join();
}
