// A port between two real processes: who is connected, what a peer's death or departure looks like
// from the other end, and messages crossing between the processes.

#include "ReWireTestSupport.h"
#include "support/PipeEcho.h"

#include "platform/rewire/PortLayout.h"
#include "platform/rewire/ProcessIdentity.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ReWireTest {
namespace {

using SessionTest = OpenReWire;

// The identity of a running process as the kernel reports it (pid and start time).
Velk::ProcessIdentity identityOfProcess(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The fields after the command's closing parenthesis, the state first; the start time is the 22nd
  // field of the line.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 3; i < 22 && fields >> field; ++i) {
  }
  Velk::ProcessIdentity identity;
  identity.pid = pid;
  fields >> identity.startTime;
  return identity;
}

// What a same-user peer can do to a port's bytes: name another process as its device.
bool writeDeviceRecord(const std::string& portFile, const Velk::ProcessIdentity& named) {
  const int fd = open(portFile.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0)
    return false;
  void* bytes = mmap(nullptr, Velk::kPortHeaderSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (bytes == MAP_FAILED)
    return false;
  static_cast<Velk::PortHeader*>(bytes)->device = Velk::PeerRecord{named.pid, 0, named.startTime};
  munmap(bytes, Velk::kPortHeaderSize);
  return true;
}

TEST_F(SessionTest, DeviceSeesAPanelProcessConnectAndLeave) {
  int32_t device = 0;
  ASSERT_EQ(RWDComCreateImp("Session", 4, kEnginePipes, &device), kRWOK);
  EXPECT_EQ(RWDComCheckConnectionImp(device), kRWNotConnected);

  PeerProcess panel({"panel", "Session"});
  ASSERT_EQ(panel.readLine(), "connected 1");
  EXPECT_EQ(RWDComCheckConnectionImp(device), kRWConnected);
  panel.writeLine("check");
  EXPECT_EQ(panel.readLine(), "check 111");

  ASSERT_EQ(panel.finish(), 0);
  // A panel that left properly is not a lost panel.
  EXPECT_EQ(RWDComCheckConnectionImp(device), kRWNotConnected);
}

TEST_F(SessionTest, PanelThatDiesMakesThePortStaleOnceThenFreeForTheNext) {
  int32_t device = 0;
  ASSERT_EQ(RWDComCreateImp("Session", 4, kEnginePipes, &device), kRWOK);
  {
    PeerProcess panel({"panel", "Session"});
    ASSERT_EQ(panel.readLine(), "connected 1");
    ASSERT_EQ(RWDComCheckConnectionImp(device), kRWConnected);
    panel.kill();
  }
  // The device has not looked yet: the next panel waits until it has.
  {
    PeerProcess early({"panel", "Session"});
    EXPECT_EQ(early.readLine(), "connected 115");
  }
  EXPECT_EQ(RWDComCheckConnectionImp(device), kRWPortStale);
  EXPECT_EQ(RWDComCheckConnectionImp(device), kRWNotConnected);

  PeerProcess next({"panel", "Session"});
  ASSERT_EQ(next.readLine(), "connected 1");
  EXPECT_EQ(RWDComCheckConnectionImp(device), kRWConnected);
}

TEST_F(SessionTest, PanelThatDiedCountsAsGoneBeforeItsParentReapsIt) {
  // The engine is the parent of its panel process and reaps it only when its event loop runs.
  int32_t device = 0;
  ASSERT_EQ(RWDComCreateImp("Session", 4, kEnginePipes, &device), kRWOK);
  PeerProcess panel({"panel", "Session"});
  ASSERT_EQ(panel.readLine(), "connected 1");
  ASSERT_EQ(RWDComCheckConnectionImp(device), kRWConnected);
  panel.killLeavingZombie();
  EXPECT_EQ(RWDComCheckConnectionImp(device), kRWPortStale);
}

// The device checks its panel at every engine tick: after the first look the check polls the panel
// process's descriptor, instead of opening and reading /proc each time, and still sees it die.
TEST_F(SessionTest, ADeviceChecksItsLivePanelWithoutReadingAFileEachTime) {
  // The read calls this thread made so far.
  const auto readCalls = [] {
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
      if (key == "syscr:")
        return value;
    return -1LL;
  };
  int32_t device = 0;
  ASSERT_EQ(RWDComCreateImp("Session", 4, kEnginePipes, &device), kRWOK);
  PeerProcess panel({"panel", "Session"});
  ASSERT_EQ(panel.readLine(), "connected 1");
  ASSERT_EQ(RWDComCheckConnectionImp(device), kRWConnected);
  constexpr int kChecks = 1000;
  const long long before = readCalls();
  ASSERT_GE(before, 0) << "no read count for this thread";
  for (int i = 0; i < kChecks; ++i)
    ASSERT_EQ(RWDComCheckConnectionImp(device), kRWConnected);
  EXPECT_LE(readCalls() - before, 10) << "reads per check of a live panel";
  panel.kill();
  EXPECT_EQ(RWDComCheckConnectionImp(device), kRWPortStale);
}

TEST_F(SessionTest, DeviceThatDiesMakesThePortStaleOnceForItsPanel) {
  int32_t panel = 0;
  {
    PeerProcess device({"device", "Session"});
    ASSERT_EQ(device.readLine(), "created 1");
    ASSERT_EQ(RWPComConnect("Session", &panel), kRWOK);
    EXPECT_EQ(RWPComCheckConnection(panel), kRWConnected);
    device.writeLine("check");
    EXPECT_EQ(device.readLine(), "check 111");
    device.kill();
  }
  EXPECT_EQ(RWPComCheckConnection(panel), kRWPortStale);
  EXPECT_EQ(RWPComCheckConnection(panel), kRWNotConnected);
  ASSERT_EQ(RWPComDisconnect(panel), kRWOK);

  // The dead device's object is still there: connecting says so, and a new device takes it over.
  int32_t again = 0;
  EXPECT_EQ(RWPComConnect("Session", &again), kRWPortStale);
  PeerProcess successor({"device", "Session"});
  ASSERT_EQ(successor.readLine(), "created 1");
  ASSERT_EQ(RWPComConnect("Session", &again), kRWOK);
  EXPECT_EQ(RWPComCheckConnection(again), kRWConnected);
}

// A device that died, whose record a same-user peer then pointed at a live process with its real
// start time: that process does not answer for the port, so the port is stale for a panel and free
// for a new device, as when the record names the dead one.
TEST_F(SessionTest, ADeviceRecordNamingALiveProcessThatDoesNotAnswerIsStale) {
  const struct {
    const char* who;
    Velk::ProcessIdentity identity;
  } named[] = {{"this process", Velk::ProcessIdentity::current()},
               {"this process's parent", identityOfProcess(getppid())}};
  for (const auto& process : named) {
    SCOPED_TRACE(process.who);
    ASSERT_TRUE(process.identity.isAlive());
    {
      PeerProcess device({"device", "Session"});
      ASSERT_EQ(device.readLine(), "created 1");
      device.kill();
    }
    ASSERT_TRUE(writeDeviceRecord(portFile("Session"), process.identity));
    int32_t panel = 0;
    EXPECT_EQ(RWPComConnect("Session", &panel), kRWPortStale);
    int32_t successor = 0;
    ASSERT_EQ(RWDComCreateImp("Session", 4, kEnginePipes, &successor), kRWOK);
    ASSERT_EQ(RWPComConnect("Session", &panel), kRWOK) << "the new device answers";
    EXPECT_EQ(RWPComCheckConnection(panel), kRWConnected);
    ASSERT_EQ(RWPComDisconnect(panel), kRWOK);
    ASSERT_EQ(RWDComDestroyImp(successor), kRWOK);
  }
}

TEST_F(SessionTest, PortDestroyedByItsDeviceIsStaleForItsPanel) {
  PeerProcess device({"device", "Session"});
  ASSERT_EQ(device.readLine(), "created 1");
  int32_t panel = 0;
  ASSERT_EQ(RWPComConnect("Session", &panel), kRWOK);
  ASSERT_EQ(device.finish(), 0);
  EXPECT_EQ(RWPComCheckConnection(panel), kRWPortStale);
  EXPECT_EQ(RWPComCheckConnection(panel), kRWNotConnected);
  int32_t again = 0;
  EXPECT_EQ(RWPComConnect("Session", &again), kRWNoSuchPort);
}

TEST_F(SessionTest, OnePanelAndOneDevicePerPort) {
  PeerProcess device({"device", "Session"});
  ASSERT_EQ(device.readLine(), "created 1");
  int32_t handle = 0;
  EXPECT_EQ(RWDComCreateImp("Session", 4, kEnginePipes, &handle), kRWPortInUse);

  PeerProcess panel({"panel", "Session"});
  ASSERT_EQ(panel.readLine(), "connected 1");
  EXPECT_EQ(RWPComConnect("Session", &handle), kRWPortInUse);
  EXPECT_EQ(RWPComConnect("Nobody", &handle), kRWNoSuchPort);
}

TEST_F(SessionTest, MessagesCrossToAnotherProcessAndBackWholeAndInOrder) {
  int32_t device = 0;
  ASSERT_EQ(RWDComCreateImp("Session", 4, kEnginePipes, &device), kRWOK);
  PeerProcess panel({"panel", "Session"});
  ASSERT_EQ(panel.readLine(), "connected 1");

  // 2000 messages per pipe go out interleaved over the four pipes; the panel sends each back.
  constexpr uint32_t kPerPipe = 2000;
  const std::size_t largest[4] = {20000, 9000, 9000, 20000};
  uint32_t sent[4] = {};
  uint32_t received[4] = {};
  std::vector<uint8_t> buffer(kRWMaxMessageSize);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (received[0] + received[1] + received[2] + received[3] < 4 * kPerPipe) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "echo stalled";
    bool progressed = false;
    for (uint16_t pipe = 0; pipe < 4; ++pipe) {
      if (sent[pipe] < kPerPipe) {
        const auto message = patternMessage(sent[pipe], variedSize(sent[pipe], largest[pipe]));
        if (RWDComSendImp(device, pipe, int32_t(message.size()), message.data()) == kRWOK) {
          ++sent[pipe];
          progressed = true;
        }
      }
      uint16_t size = 0;
      const int32_t read = RWDComReadImp(device, pipe, &size, buffer.data());
      if (read == kRWNoMoreMessages)
        continue;
      ASSERT_EQ(read, kRWOK);
      const uint32_t sequence = received[pipe]++;
      ASSERT_EQ(size, variedSize(sequence, largest[pipe])) << "pipe " << pipe << " message " << sequence;
      ASSERT_TRUE(isPatternMessage(buffer.data(), size, sequence)) << "pipe " << pipe << " message " << sequence;
      progressed = true;
    }
    if (!progressed)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  EXPECT_EQ(RWDComCheckConnectionImp(device), kRWConnected);
}

TEST_F(SessionTest, PortIsPrivateToItsUser) {
  int32_t device = 0;
  ASSERT_EQ(RWDComCreateImp("Session", 4, kEnginePipes, &device), kRWOK);
  struct stat info;
  ASSERT_EQ(stat(portFile("Session").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_uid, getuid());
  ASSERT_EQ(stat(runtimeFolder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A port someone opened up is not trusted.
  ASSERT_EQ(chmod(portFile("Session").c_str(), 0644), 0);
  int32_t panel = 0;
  EXPECT_EQ(RWPComConnect("Session", &panel), kRWNotPrivate);
}

}  // namespace
}  // namespace ReWireTest
