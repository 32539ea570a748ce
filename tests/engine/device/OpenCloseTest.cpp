// Opening and closing the device: the open count, the engine thread's start (a request right
// after the open is served by the first tick) and its end at the last close, and opens that fail
// and leave nothing behind.

#include <sys/stat.h>

#include "DeviceTestSupport.h"

namespace DeviceTest {
namespace {

using OpenCloseTest = DeviceTest;

TEST_F(OpenCloseTest, RequestRightAfterTheOpenIsServedByTheFirstTick) {
  ASSERT_EQ(open(), kRWOK);
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_FALSE(library().isPanelAppLaunched());
  const auto waited = std::chrono::steady_clock::now() - asked;
  // One tick is 30 ms; a slow machine gets plenty more, a missing tick would wait for ever.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 1000);
  EXPECT_TRUE(library().isCloseOK()) << "no panel, no engine object: the device may close";
}

TEST_F(OpenCloseTest, SecondOpenIsCountedAndTheLastCloseEndsTheDevice) {
  ASSERT_EQ(open(), kRWOK);
  RWOpenInfo ignored = standardOpenInfo();
  ignored.audioInfo.sampleRate = 96000;
  ASSERT_EQ(open(&ignored), kRWOK);

  auto panel = connectPanel();
  ASSERT_TRUE(waitForEngine());
  EXPECT_EQ(probe().lastOpenInfo().audioInfo.sampleRate, 44100) << "the second open's info is not used";
  const pid_t engineThread = probe().engineThread;
  ASSERT_NE(engineThread, 0);

  close();
  // Still open: the thread ticks, the engine object lives, the panel stays connected.
  const int idles = probe().idles;
  EXPECT_TRUE(waitFor([&] { return probe().idles.load() > idles + 2; }));
  EXPECT_TRUE(threadExists(engineThread));
  EXPECT_EQ(probe().destroyed.load(), 0);
  panel->writeLine("check");
  EXPECT_EQ(panel->readLine(), "check 111");

  close();
  // Gone: the engine object was destroyed (on its thread, which has ended its run), the port
  // destroyed. The system thread itself leaves a moment after its run has returned.
  EXPECT_EQ(probe().destroyed.load(), 1);
  EXPECT_TRUE(waitFor([&] { return !threadExists(engineThread); }, 1000));
  struct stat info;
  EXPECT_NE(stat(portFile("Velk").c_str(), &info), 0);
  panel->writeLine("check");
  EXPECT_EQ(panel->readLine(), "check 112");
}

TEST_F(OpenCloseTest, FailedOpensLeaveNoDeviceAndTheNextOpenStartsAfresh) {
  struct FailureCase {
    const char* name;
    std::function<std::function<void()>()> arrange;  // makes the open fail; returns the repair
    bool standardInfo;
    int32_t expected;
    QtMsgType logType;
    const char* logText;
  };
  const FailureCase cases[] = {
      {"another live device holds the port",
       [] {
         auto holder = std::make_shared<ReWireTest::PeerProcess>(std::vector<std::string>{"holder"});
         EXPECT_EQ(holder->readLine(), "created 1");
         return [holder] { holder->finish(); };
       },
       true, 3, QtWarningMsg, "Couldn't create communication ports, error: 3"},
      {"the runtime folder is not private",
       [this] {
         const std::string folder = runtimeFolder();
         mkdir(folder.c_str(), 0700);
         chmod(folder.c_str(), 0777);
         return [folder] { chmod(folder.c_str(), 0700); };
       },
       true, kRWNotPrivate, QtWarningMsg, "Couldn't open ReWire, error: 11"},
      {"the open info is too small", [] { return std::function<void()>([] {}); }, false, kRWInvalidArgument,
       QtWarningMsg, "ReWire Device: open info of 8 bytes refused"},
  };
  for (const FailureCase& test : cases) {
    SCOPED_TRACE(test.name);
    const std::function<void()> repair = test.arrange();
    RWOpenInfo info = standardOpenInfo();
    if (!test.standardInfo)
      info.structSize = 8;
    EXPECT_EQ(open(&info), test.expected);
    EXPECT_EQ(log.count(test.logType, test.logText), 1);
    // No device: its entry points answer as closed ones do.
    RWEventInfo events{};
    events.structSize = sizeof events;
    library().getEventInfo(&events);
    EXPECT_EQ(events.busSet[0], 0u);

    repair();
    ASSERT_EQ(open(), kRWOK);
    library().getEventInfo(&events);
    EXPECT_EQ(events.busSet[0], 1u);
    close();
  }
  EXPECT_EQ(log.count(QtDebugMsg, "There was an error creating pipe (error code: 115)"), 1);
}

TEST_F(OpenCloseTest, PortIsCreatedWithTheEnginePipes) {
  ASSERT_EQ(open(), kRWOK);
  EXPECT_EQ(log.count(QtDebugMsg, "CReWireEngine::prepareComPort()"), 1);
  EXPECT_EQ(log.count(QtDebugMsg, "Creating 4 pipes"), 1);
  EXPECT_EQ(log.count(QtDebugMsg, "Creating pipe 0 with buffersize: 65535"), 1);
  EXPECT_EQ(log.count(QtDebugMsg, "Creating pipe 1 with buffersize: 32768"), 1);
  EXPECT_EQ(log.count(QtDebugMsg, "Creating pipe 2 with buffersize: 32768"), 1);
  EXPECT_EQ(log.count(QtDebugMsg, "Creating pipe 3 with buffersize: 65535"), 1);
  struct stat info;
  ASSERT_EQ(stat(portFile("Velk").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace DeviceTest
