// The pipes of one port, with the device and the panel end in this process: exact capacities,
// whole ordered messages, independent pipes, and input the calls must refuse.

#include "ReWireTestSupport.h"
#include "support/PipeEcho.h"

#include "platform/ipc/FileLock.h"
#include "platform/rewire/PortLayout.h"
#include "platform/rewire/ReWirePaths.h"
#include "platform/rewire/SharedMappingGuard.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ReWireTest {
namespace {

// One direction of one pipe: who sends, who reads.
struct Direction {
  const char* name;
  int32_t (*fits)(int32_t, uint16_t, int32_t);
  int32_t (*send)(int32_t, uint16_t, int32_t, const void*);
  int32_t (*read)(int32_t, uint16_t, uint16_t*, void*);
  bool toPanel;
};

const Direction kToPanel{"to panel", RWDComDoesMessageFitImp, RWDComSendImp, RWPComReadImp, true};
const Direction kFromPanel{"from panel", RWPComDoesMessageFitImp, RWPComSendImp, RWDComReadImp, false};

class PipeTest : public OpenReWire {
protected:
  void SetUp() override {
    OpenReWire::SetUp();
    ASSERT_EQ(RWDComCreateImp("PipeTest", 4, kEnginePipes, &_device), kRWOK);
    ASSERT_EQ(RWPComConnect("PipeTest", &_panel), kRWOK);
  }

  int32_t sender(const Direction& direction) const { return direction.toPanel ? _device : _panel; }
  int32_t reader(const Direction& direction) const { return direction.toPanel ? _panel : _device; }

  int32_t _device = 0;
  int32_t _panel = 0;
  std::vector<uint8_t> _buffer = std::vector<uint8_t>(kRWMaxMessageSize);
};

TEST_F(PipeTest, EachPipeHoldsExactlyItsCapacityInBothDirections) {
  const uint32_t capacities[4] = {65535, 32768, 32768, 65535};
  for (uint16_t pipe = 0; pipe < 4; ++pipe) {
    for (const Direction* direction : {&kToPanel, &kFromPanel}) {
      SCOPED_TRACE(std::string("pipe ") + std::to_string(pipe) + " " + direction->name);
      const int32_t capacity = int32_t(capacities[pipe]);
      const int32_t from = sender(*direction);
      // Never fits, so never "full": a waiting sender would wait for ever.
      EXPECT_EQ(direction->fits(from, pipe, capacity - 1), kRWMessageTooLarge);
      EXPECT_EQ(direction->send(from, pipe, capacity - 1, _buffer.data()), kRWMessageTooLarge);
      EXPECT_EQ(direction->fits(from, pipe, capacity - 2), kRWOK);

      // Fill with 1000-byte messages (1002 bytes of ring each) until the pipe says full.
      const std::vector<uint8_t> block = patternMessage(pipe, 1000);
      int32_t sent = 0;
      while (direction->send(from, pipe, 1000, block.data()) == kRWOK)
        ++sent;
      EXPECT_EQ(sent, capacity / 1002);
      const int32_t free = capacity - sent * 1002;
      EXPECT_EQ(direction->fits(from, pipe, free - 1), kRWPipeFull);
      ASSERT_EQ(direction->fits(from, pipe, free - 2), kRWOK);
      ASSERT_EQ(direction->send(from, pipe, free - 2, block.data()), kRWOK);
      EXPECT_EQ(direction->fits(from, pipe, 0), kRWPipeFull);

      uint16_t size = 0;
      for (int32_t i = 0; i < sent; ++i) {
        ASSERT_EQ(direction->read(reader(*direction), pipe, &size, _buffer.data()), kRWOK);
        ASSERT_EQ(size, 1000);
        ASSERT_TRUE(isPatternMessage(_buffer.data(), size, pipe));
      }
      ASSERT_EQ(direction->read(reader(*direction), pipe, &size, _buffer.data()), kRWOK);
      EXPECT_EQ(size, free - 2);
      EXPECT_EQ(direction->read(reader(*direction), pipe, &size, _buffer.data()), kRWNoMoreMessages);
      EXPECT_EQ(direction->fits(from, pipe, capacity - 2), kRWOK);
    }
  }
}

TEST_F(PipeTest, MessagesArriveWholeAndInOrderAcrossTheRingEnd) {
  // Pipe 1 is the audio thread's pipe; 3000 messages of up to 5000 bytes wrap it many times.
  for (const Direction* direction : {&kToPanel, &kFromPanel}) {
    SCOPED_TRACE(direction->name);
    std::deque<uint32_t> inFlight;
    uint32_t next = 0;
    uint32_t received = 0;
    while (received < 3000) {
      const std::vector<uint8_t> message = patternMessage(next, variedSize(next, 5000));
      if (next < 3000 && direction->send(sender(*direction), 1, int32_t(message.size()), message.data()) == kRWOK) {
        inFlight.push_back(next++);
        if (next % 3 != 0)
          continue;  // let the ring fill up now and then
      }
      uint16_t size = 0;
      ASSERT_EQ(direction->read(reader(*direction), 1, &size, _buffer.data()), kRWOK);
      ASSERT_FALSE(inFlight.empty());
      const uint32_t sequence = inFlight.front();
      inFlight.pop_front();
      ASSERT_EQ(size, variedSize(sequence, 5000)) << "message " << sequence;
      ASSERT_TRUE(isPatternMessage(_buffer.data(), size, sequence)) << "message " << sequence;
      ++received;
    }
    uint16_t size = 0;
    EXPECT_EQ(direction->read(reader(*direction), 1, &size, _buffer.data()), kRWNoMoreMessages);
  }
}

TEST_F(PipeTest, PipesAndDirectionsDoNotMix) {
  ASSERT_EQ(RWDComSendImp(_device, 0, 1, "a"), kRWOK);
  ASSERT_EQ(RWPComSendImp(_panel, 0, 1, "b"), kRWOK);
  ASSERT_EQ(RWDComSendImp(_device, 2, 1, "c"), kRWOK);

  uint16_t size = 0;
  for (uint16_t pipe : {1, 3}) {
    EXPECT_EQ(RWPComReadImp(_panel, pipe, &size, _buffer.data()), kRWNoMoreMessages);
    EXPECT_EQ(RWDComReadImp(_device, pipe, &size, _buffer.data()), kRWNoMoreMessages);
  }
  ASSERT_EQ(RWPComReadImp(_panel, 0, &size, _buffer.data()), kRWOK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(_buffer.data()), size), "a");
  ASSERT_EQ(RWDComReadImp(_device, 0, &size, _buffer.data()), kRWOK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(_buffer.data()), size), "b");
  EXPECT_EQ(RWDComReadImp(_device, 2, &size, _buffer.data()), kRWNoMoreMessages);
  ASSERT_EQ(RWPComReadImp(_panel, 2, &size, _buffer.data()), kRWOK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(_buffer.data()), size), "c");
}

TEST_F(PipeTest, ANewPanelStartsWithNothingFromBeforeItConnected) {
  ASSERT_EQ(RWPComDisconnect(_panel), kRWOK);
  ASSERT_EQ(RWDComSendImp(_device, 0, 3, "old"), kRWOK);
  ASSERT_EQ(RWPComConnect("PipeTest", &_panel), kRWOK);
  ASSERT_EQ(RWDComSendImp(_device, 0, 3, "new"), kRWOK);
  uint16_t size = 0;
  ASSERT_EQ(RWPComReadImp(_panel, 0, &size, _buffer.data()), kRWOK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(_buffer.data()), size), "new");
  EXPECT_EQ(RWPComReadImp(_panel, 0, &size, _buffer.data()), kRWNoMoreMessages);
}

TEST_F(PipeTest, BytesAvailableCountsWaitingMessagesWithTheirLengths) {
  uint32_t bytes = 99;
  ASSERT_EQ(RWDComBytesAvailableImp(_device, 2, &bytes), kRWOK);
  EXPECT_EQ(bytes, 0u);
  ASSERT_EQ(RWPComSendImp(_panel, 2, 20, _buffer.data()), kRWOK);
  ASSERT_EQ(RWPComSendImp(_panel, 2, 0, nullptr), kRWOK);
  ASSERT_EQ(RWDComBytesAvailableImp(_device, 2, &bytes), kRWOK);
  EXPECT_EQ(bytes, 24u);
  uint16_t size = 0;
  ASSERT_EQ(RWDComReadImp(_device, 2, &size, _buffer.data()), kRWOK);
  ASSERT_EQ(RWDComBytesAvailableImp(_device, 2, &bytes), kRWOK);
  EXPECT_EQ(bytes, 2u);
}

TEST_F(PipeTest, LargestMessageCrossesARingLargeEnough) {
  const RWPipeInfo wide{int32_t(sizeof(RWPipeInfo)), 70000, 70000};
  int32_t device = 0;
  int32_t panel = 0;
  ASSERT_EQ(RWDComCreateImp("Wide", 1, &wide, &device), kRWOK);
  ASSERT_EQ(RWPComConnect("Wide", &panel), kRWOK);
  const std::vector<uint8_t> largest = patternMessage(5, kRWMaxMessageSize);
  EXPECT_EQ(RWDComDoesMessageFitImp(device, 0, kRWMaxMessageSize + 1), kRWMessageTooLarge);
  ASSERT_EQ(RWDComSendImp(device, 0, kRWMaxMessageSize, largest.data()), kRWOK);
  uint16_t size = 0;
  ASSERT_EQ(RWPComReadImp(panel, 0, &size, _buffer.data()), kRWOK);
  EXPECT_EQ(size, kRWMaxMessageSize);
  EXPECT_TRUE(isPatternMessage(_buffer.data(), size, 5));
}

TEST_F(PipeTest, BadCallsAreRefusedAndChangeNothing) {
  uint16_t size = 0;
  const char* data = "x";
  struct Case {
    const char* what;
    int32_t result;
  };
  const Case cases[] = {
      {"no handle", RWDComSendImp(0, 0, 1, data)},
      {"made-up handle", RWPComSendImp(12345, 0, 1, data)},
      {"negative handle", RWDComReadImp(-7, 0, &size, _buffer.data())},
      {"device handle on the panel side", RWPComSendImp(_device, 0, 1, data)},
      {"panel handle on the device side", RWDComReadImp(_panel, 0, &size, _buffer.data())},
      {"pipe past the last", RWDComSendImp(_device, 4, 1, data)},
      {"pipe past the last (fit)", RWPComDoesMessageFitImp(_panel, 4, 1)},
      {"negative size", RWDComDoesMessageFitImp(_device, 0, -1)},
      {"negative size (send)", RWPComSendImp(_panel, 0, -5, data)},
      {"no data", RWDComSendImp(_device, 0, 3, nullptr)},
      {"no size out", RWPComReadImp(_panel, 0, nullptr, _buffer.data())},
      {"no buffer", RWDComReadImp(_device, 0, &size, nullptr)},
      {"no bytes out", RWDComBytesAvailableImp(_device, 0, nullptr)},
      {"check without handle", RWDComCheckConnectionImp(0)},
      {"destroy a panel handle", RWDComDestroyImp(_panel)},
      {"disconnect a device handle", RWPComDisconnect(_device)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.result, kRWInvalidArgument) << c.what;
  EXPECT_EQ(RWPComReadImp(_panel, 0, &size, _buffer.data()), kRWNoMoreMessages);
  EXPECT_EQ(RWDComReadImp(_device, 0, &size, _buffer.data()), kRWNoMoreMessages);
  EXPECT_EQ(RWDComCheckConnectionImp(_device), kRWConnected);

  // A handle stays dead after its port went, even when the slot is used again.
  ASSERT_EQ(RWPComDisconnect(_panel), kRWOK);
  EXPECT_EQ(RWPComSendImp(_panel, 0, 1, data), kRWInvalidArgument);
  int32_t again = 0;
  ASSERT_EQ(RWPComConnect("PipeTest", &again), kRWOK);
  EXPECT_NE(again, _panel);
  EXPECT_EQ(RWPComSendImp(_panel, 0, 1, data), kRWInvalidArgument);
  EXPECT_EQ(RWPComSendImp(again, 0, 1, data), kRWOK);
}

TEST_F(PipeTest, PortCreationRefusesBadDescriptions) {
  RWPipeInfo pipes[kRWMaxPipes + 1];
  for (RWPipeInfo& pipe : pipes)
    pipe = RWPipeInfo{int32_t(sizeof(RWPipeInfo)), 1024, 1024};
  RWPipeInfo wrongRecord = pipes[0];
  wrongRecord.structSize = 8;
  RWPipeInfo emptyRing = pipes[0];
  emptyRing.sizeFromPanel = 0;
  RWPipeInfo hugeRing = pipes[0];
  hugeRing.sizeToPanel = kRWMaxRingSize + 1;
  const std::string tooLong(kRWNameSize, 'n');
  struct Case {
    const char* what;
    const char* name;
    uint16_t pipeCount;
    const RWPipeInfo* pipes;
  };
  const Case cases[] = {
      {"no name", nullptr, 1, pipes},
      {"empty name", "", 1, pipes},
      {"name too long", tooLong.c_str(), 1, pipes},
      {"control character in name", "Vel\nk", 1, pipes},
      {"no pipes", "Bad", 0, pipes},
      {"too many pipes", "Bad", kRWMaxPipes + 1, pipes},
      {"no descriptors", "Bad", 1, nullptr},
      {"wrong record size", "Bad", 1, &wrongRecord},
      {"empty ring", "Bad", 1, &emptyRing},
      {"ring too large", "Bad", 1, &hugeRing},
  };
  for (const Case& c : cases) {
    int32_t handle = -1;
    EXPECT_EQ(RWDComCreateImp(c.name, c.pipeCount, c.pipes, &handle), kRWInvalidArgument) << c.what;
    EXPECT_EQ(handle, -1) << c.what;
  }
  EXPECT_EQ(RWDComCreateImp("Bad", 1, pipes, nullptr), kRWInvalidArgument);
  // The same name again, while its device lives: refused, and the first port keeps working.
  int32_t second = 0;
  EXPECT_EQ(RWDComCreateImp("PipeTest", 4, kEnginePipes, &second), kRWPortInUse);
  EXPECT_EQ(RWDComCheckConnectionImp(_device), kRWConnected);
}

// A peer process can write anything into the shared memory; here the test plays that peer.
class CorruptPeerTest : public PipeTest {
protected:
  void SetUp() override {
    PipeTest::SetUp();
    _map();
  }
  void TearDown() override {
    _unmap();
    PipeTest::TearDown();
  }
  // Ends both ends of the spoilt port and makes and joins a new one, as the device does with a
  // stale port.
  void reopen() {
    _unmap();
    RWPComDisconnect(_panel);
    ASSERT_EQ(RWDComDestroyImp(_device), kRWOK);
    ASSERT_EQ(RWDComCreateImp("PipeTest", 4, kEnginePipes, &_device), kRWOK);
    ASSERT_EQ(RWPComConnect("PipeTest", &_panel), kRWOK);
    _map();
  }
  Velk::PortHeader& header() const { return *static_cast<Velk::PortHeader*>(_base); }
  Velk::RingControl& ring(uint16_t pipe, uint32_t direction) const {
    return header().rings[pipe * Velk::kRingsPerPipe + direction];
  }
  uint8_t* ringBytes(uint16_t pipe, uint32_t direction) const {
    return static_cast<uint8_t*>(_base) + header().placements[pipe * Velk::kRingsPerPipe + direction].offset;
  }

  void* _base = nullptr;
  std::size_t _size = 0;
  int _fd = -1;

private:
  void _map() {
    _fd = shm_open(Velk::portObjectName("PipeTest").c_str(), O_RDWR, 0);
    ASSERT_GE(_fd, 0);
    struct stat info;
    ASSERT_EQ(fstat(_fd, &info), 0);
    _size = std::size_t(info.st_size);
    _base = mmap(nullptr, _size, PROT_READ | PROT_WRITE, MAP_SHARED, _fd, 0);
    ASSERT_NE(_base, MAP_FAILED);
  }
  void _unmap() {
    munmap(_base, _size);
    close(_fd);
  }
};

TEST_F(CorruptPeerTest, CountersThatClaimTooMuchAreReportedNotFollowed) {
  // The panel's side of pipe 0 claims more bytes than the ring holds.
  Velk::RingControl& fromPanel = ring(0, Velk::kFromPanel);
  fromPanel.head.store(fromPanel.tail.load() + 65535 + 100);
  uint16_t size = 0;
  EXPECT_EQ(RWDComReadImp(_device, 0, &size, _buffer.data()), kRWPortCorrupt);
  uint32_t bytes = 0;
  EXPECT_EQ(RWDComBytesAvailableImp(_device, 0, &bytes), kRWPortCorrupt);
  // The reader's counter of pipe 0 towards the panel, moved back by more than the ring holds.
  // The device looks at it again once its last look shows no room; from then on it refuses.
  Velk::RingControl& toPanel = ring(0, Velk::kToPanel);
  toPanel.tail.store(toPanel.head.load() - 70000);
  int32_t result = kRWOK;
  for (int sends = 0; sends < 1000 && result == kRWOK; ++sends)
    result = RWDComSendImp(_device, 0, 100, _buffer.data());
  EXPECT_EQ(result, kRWPortCorrupt);
  EXPECT_EQ(RWDComDoesMessageFitImp(_device, 0, 10), kRWPortCorrupt);
  // Other pipes are unharmed.
  EXPECT_EQ(RWDComSendImp(_device, 1, 1, "x"), kRWOK);
  EXPECT_EQ(RWPComReadImp(_panel, 1, &size, _buffer.data()), kRWOK);
}

TEST_F(CorruptPeerTest, LengthLongerThanWhatWasWrittenIsReportedNotRead) {
  Velk::RingControl& fromPanel = ring(2, Velk::kFromPanel);
  const uint64_t tail = fromPanel.tail.load();
  uint8_t* bytes = ringBytes(2, Velk::kFromPanel);
  const uint32_t at = uint32_t(tail % 32768);
  bytes[at] = 0xFF;
  bytes[(at + 1) % 32768] = 0xFF;   // 65535 bytes claimed
  fromPanel.head.store(tail + 10);  // 10 written
  uint16_t size = 0;
  EXPECT_EQ(RWDComReadImp(_device, 2, &size, _buffer.data()), kRWPortCorrupt);
}

TEST_F(CorruptPeerTest, APortWithABrokenHeaderIsNotConnected) {
  header().placements[3].offset = uint32_t(_size - 10);  // a ring reaching past the object
  int32_t handle = 0;
  ASSERT_EQ(RWPComDisconnect(_panel), kRWOK);
  EXPECT_EQ(RWPComConnect("PipeTest", &handle), kRWPortCorrupt);
  header().placements[3].offset = Velk::kPortHeaderSize;
  header().layoutVersion = 99;
  EXPECT_EQ(RWPComConnect("PipeTest", &handle), kRWPortCorrupt);
}

// How long a session call may take when a peer holds the session lock: its one-second wait, with
// room for a loaded machine. Calls that need not wait return at once.
constexpr auto kSessionCallBound = std::chrono::seconds(5);

// Runs a session call; its result, and a test failure when it took longer than kSessionCallBound.
template <typename Call>
int32_t bounded(const char* what, Call call) {
  const auto started = std::chrono::steady_clock::now();
  const int32_t result = call();
  EXPECT_LT(std::chrono::steady_clock::now() - started, kSessionCallBound) << what;
  return result;
}

// A peer that holds the session lock for ever (here the test, through its own open description of
// the object, which the kernel treats as another holder) would hang every check. Each end waits for
// the lock only briefly and then reports the port stale, as for a peer that died; later calls do
// not wait again, and the device then makes a new port.
TEST_F(CorruptPeerTest, ASessionLockAPeerHoldsForEverMakesThePortStaleForBothEnds) {
  Velk::FileLock peerHold(_fd);
  ASSERT_TRUE(peerHold.lockFor(std::chrono::seconds(1)));
  EXPECT_EQ(bounded("device check", [&] { return RWDComCheckConnectionImp(_device); }), kRWPortStale);
  EXPECT_EQ(bounded("panel check", [&] { return RWPComCheckConnection(_panel); }), kRWPortStale);
  EXPECT_EQ(RWPComCheckConnection(_panel), kRWNotConnected) << "reported once";
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(RWDComCheckConnectionImp(_device), kRWPortStale);
  EXPECT_EQ(RWPComDisconnect(_panel), kRWOK);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500)) << "no second wait";
  // A device starting beside the held port waits as briefly and takes the name over.
  int32_t second = 0;
  EXPECT_EQ(bounded("create beside it", [&] { return RWDComCreateImp("PipeTest", 4, kEnginePipes, &second); }), kRWOK);
  EXPECT_EQ(RWDComDestroyImp(second), kRWOK);
  peerHold.unlock();
  reopen();
  EXPECT_EQ(RWDComCheckConnectionImp(_device), kRWConnected);
}

// Whatever a peer writes over the session records (patterns that would read as a lock's kind or
// owner word, a dead owner, all ones, all zeros) or over the whole header, neither end's session
// calls wait or end the process: each end reports what the rule says for the records it finds, and
// a device starting beside the spoilt port takes the name over when its recorded device is gone.
TEST_F(CorruptPeerTest, BytesAPeerWritesOverTheSessionNeitherHangNorEndTheProcess) {
  auto fill = [](std::size_t from, std::size_t to, uint8_t byte) {
    return [=](Velk::PortHeader& h) { std::memset(reinterpret_cast<uint8_t*>(&h) + from, byte, to - from); };
  };
  const std::size_t session = offsetof(Velk::PortHeader, device);
  const std::size_t sessionEnd = offsetof(Velk::PortHeader, placements);
  const int32_t deadPid = 0x3ffffff0;  // above any pid the kernel hands out
  const struct {
    const char* label;
    std::function<void(Velk::PortHeader&)> scribble;
    int32_t device;  // the device's check
    int32_t panel;   // the panel's check
    int32_t create;  // a second device's create of the name
  } cases[] = {
      {"session bytes 0x40", fill(session, sessionEnd, 0x40), kRWPortStale, kRWPortStale, kRWOK},
      {"session bytes 0xb0", fill(session, sessionEnd, 0xb0), kRWPortStale, kRWPortStale, kRWOK},
      {"session bytes 0xff", fill(session, sessionEnd, 0xff), kRWPortStale, kRWPortStale, kRWOK},
      {"session bytes zero", fill(session, sessionEnd, 0x00), kRWPortStale, kRWPortStale, kRWOK},
      {"whole header 0x40", fill(0, Velk::kPortHeaderSize, 0x40), kRWPortStale, kRWPortStale, kRWOK},
      {"whole header 0xff", fill(0, Velk::kPortHeaderSize, 0xff), kRWPortStale, kRWPortStale, kRWOK},
      {"device record of a dead process", [&](Velk::PortHeader& h) { h.device.pid = deadPid; }, kRWPortStale,
       kRWPortStale, kRWOK},
      {"panel record of a dead process", [&](Velk::PortHeader& h) { h.panel.pid = deadPid; }, kRWPortStale,
       kRWNotConnected, kRWPortInUse},
      {"session serial moved on", [](Velk::PortHeader& h) { ++h.panelSerial; }, kRWConnected, kRWNotConnected,
       kRWPortInUse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.scribble(header());
    EXPECT_EQ(bounded("device check", [&] { return RWDComCheckConnectionImp(_device); }), c.device);
    EXPECT_EQ(bounded("panel check", [&] { return RWPComCheckConnection(_panel); }), c.panel);
    int32_t second = 0;
    EXPECT_EQ(bounded("create", [&] { return RWDComCreateImp("PipeTest", 4, kEnginePipes, &second); }), c.create);
    if (c.create == kRWOK) {
      int32_t panel = 0;
      EXPECT_EQ(RWPComConnect("PipeTest", &panel), kRWOK) << "the new port serves";
      EXPECT_EQ(RWDComCheckConnectionImp(second), kRWConnected);
      EXPECT_EQ(RWPComDisconnect(panel), kRWOK);
      EXPECT_EQ(RWDComDestroyImp(second), kRWOK);
    }
    reopen();
  }
}

// A header that no longer says what the device made is the end of the port for the device too.
TEST_F(CorruptPeerTest, AHeaderThePeerOverwroteMakesThePortStale) {
  const struct {
    const char* label;
    std::function<void(Velk::PortHeader&)> scribble;
  } cases[] = {
      {"magic", [](Velk::PortHeader& h) { h.magic.store(0); }},
      {"layout version", [](Velk::PortHeader& h) { h.layoutVersion = Velk::kPortLayoutVersion + 1; }},
      {"total size", [](Velk::PortHeader& h) { h.totalSize = 100; }},
      {"pipe count", [](Velk::PortHeader& h) { h.pipeCount = 9; }},
      {"device record", [](Velk::PortHeader& h) { h.device.pid = 1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.scribble(header());
    EXPECT_EQ(RWDComCheckConnectionImp(_device), kRWPortStale);
    reopen();
  }
}

// A peer that shrinks the object takes the pages away under both ends' mappings. The ends read
// zeros instead of dying of SIGBUS, report the port stale, and the device can make it anew.
TEST_F(CorruptPeerTest, AnObjectThePeerShrankIsStaleAndCanBeMadeAgain) {
  ASSERT_EQ(RWPComSendImp(_panel, 0, 3, "abc"), kRWOK);
  ASSERT_EQ(ftruncate(_fd, 0), 0);
  uint16_t size = 0;
  const int32_t read = RWDComReadImp(_device, 0, &size, _buffer.data());
  EXPECT_TRUE(read == kRWNoMoreMessages || read == kRWPortCorrupt) << read;
  RWDComSendImp(_device, 1, 1, "x");  // lands in the zero pages
  EXPECT_EQ(RWDComCheckConnectionImp(_device), kRWPortStale);
  EXPECT_EQ(RWPComCheckConnection(_panel), kRWPortStale);
  reopen();
  ASSERT_EQ(RWPComSendImp(_panel, 0, 3, "abc"), kRWOK);
  ASSERT_EQ(RWDComReadImp(_device, 0, &size, _buffer.data()), kRWOK);
  EXPECT_EQ(size, 3);
}

// Only the port mappings are guarded: a bus error anywhere else still ends the process.
TEST(SharedMappingGuardDeath, AFaultOutsideAWatchedMappingStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        void* watched = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        Velk::SharedMappingGuard::watch(watched, 4096);  // installs the handler
        char path[] = "/tmp/velk-sigbus-XXXXXX";
        const int fd = mkstemp(path);
        unlink(path);
        void* page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
        std::printf("%d\n", *static_cast<volatile char*>(page));
      },
      "");
}

}  // namespace
}  // namespace ReWireTest
