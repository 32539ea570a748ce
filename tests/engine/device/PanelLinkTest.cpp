// The link between the device and a real panel process (the fake panel): the engine object's
// creation when the panel connects, the pipes in both directions with hang detection, frames that
// no pipe can carry, a panel that dies (stale port), also while a send waits for room, and the
// requests that depend on the engine object (close check, panel quit) and the entry points
// forwarded to it.

#include <algorithm>
#include <cstring>
#include <sstream>

#include <QRegularExpression>

#include "DeviceTestSupport.h"
#include "tests/fakes/FramePattern.h"

namespace DeviceTest {
namespace {

using PanelLinkTest = DeviceTest;

// The frames that the ticks reported dropped, in all.
int droppedReported(const LogCapture& log) {
  int dropped = 0;
  const QRegularExpression report("^ReWire Device: dropped (\\d+) frame\\(s\\) that no pipe can carry$");
  for (const QString& line : log.all()) {
    const QRegularExpressionMatch match = report.match(line);
    if (match.hasMatch())
      dropped += match.captured(1).toInt();
  }
  return dropped;
}

// Sends count frames of size bytes on the pipe: ordered from the engine thread, or from a thread of
// its own, which the caller joins.
std::thread startSending(bool engineThread, int pipe, int count, int size) {
  if (engineThread) {
    probe().orderSend({pipe, count, size});
    return std::thread();
  }
  return std::thread([pipe, count, size] {
    const QByteArray frame = framePattern(0, size);
    for (int i = 0; i < count; ++i) {
      probe().device.load()->sendPipeData(pipe, frame.constData(), frame.size());
      ++probe().framesSent;
    }
  });
}

// The fake panel's message counts per pipe.
std::vector<long> panelCounts(ReWireTest::PeerProcess& panel) {
  panel.writeLine("count");
  std::istringstream words(panel.readLine());
  std::string verb;
  words >> verb;
  std::vector<long> counts(5, -1);
  for (long& count : counts)
    words >> count;
  return counts;
}

TEST_F(PanelLinkTest, EngineObjectIsCreatedOnTheTickAfterThePanelConnects) {
  ASSERT_EQ(open(), kRWOK);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(probe().created.load(), 0) << "no panel, no engine object";

  auto panel = connectPanel();
  ASSERT_TRUE(waitForEngine());
  EXPECT_EQ(probe().opens.load(), 1);
  const RWOpenInfo info = probe().lastOpenInfo();
  EXPECT_EQ(info.structSize, 16);
  EXPECT_EQ(info.audioInfo.structSize, 12);
  EXPECT_EQ(info.audioInfo.sampleRate, 44100);
  EXPECT_EQ(info.audioInfo.maxBlockFrames, 8192);

  // Ticks go on; the connection is reported exactly once.
  const int later = probe().idles;
  ASSERT_TRUE(waitFor([&] { return probe().idles.load() > later + 5; }));
  EXPECT_EQ(probe().created.load(), 1);
  EXPECT_EQ(probe().panelConnected.load(), 1);
  EXPECT_TRUE(library().isPanelAppLaunched());
}

TEST_F(PanelLinkTest, AudioInfoReachesTheEngineObjectBeforeAndAfterItExists) {
  ASSERT_EQ(open(), kRWOK);
  const RWAudioInfo before{12, 48000, 512};
  library().setAudioInfo(&before);
  const RWAudioInfo broken{4, 1, 1};
  library().setAudioInfo(&broken);
  library().setAudioInfo(nullptr);
  auto panel = connectPanel();
  ASSERT_TRUE(waitForEngine());
  EXPECT_EQ(probe().lastOpenInfo().audioInfo.sampleRate, 48000);
  EXPECT_EQ(probe().lastOpenInfo().audioInfo.maxBlockFrames, 512);

  const RWAudioInfo after{12, 96000, 1024};
  library().setAudioInfo(&after);
  const std::vector<RWAudioInfo> forwarded = probe().audioInfos();
  ASSERT_EQ(forwarded.size(), 1u);
  EXPECT_EQ(forwarded[0].sampleRate, 96000);
  EXPECT_EQ(forwarded[0].maxBlockFrames, 1024);
  EXPECT_EQ(log.count(QtWarningMsg, "ReWire Device: audio info of 4 bytes refused"), 1);
}

TEST_F(PanelLinkTest, FramesFromThePanelReachProcessDataOfTheirPipe) {
  ASSERT_EQ(open(), kRWOK);
  auto panel = connectPanel();
  ASSERT_TRUE(waitForEngine());
  struct PipeCase {
    int pipe;
    int count;
    int size;
  };
  // Pipe 0's messages larger than one tick reads, a frame as large as pipe 1 carries, empty frames.
  const PipeCase cases[] = {{0, 25, 100}, {1, 1, 32762}, {2, 3, 20}, {3, 4, 0}, {0, 2, 60000}};
  for (const PipeCase& test : cases) {
    SCOPED_TRACE("pipe " + std::to_string(test.pipe) + ", " + std::to_string(test.size) + " bytes");
    const int before = probe().messages(test.pipe).size();
    panel->writeLine("send " + std::to_string(test.pipe) + " " + std::to_string(test.count) + " " +
                     std::to_string(test.size));
    EXPECT_EQ(panel->readLine(), "sent " + std::to_string(test.count));
    ASSERT_TRUE(waitFor([&] { return probe().messages(test.pipe).size() >= before + test.count; }));
    const QList<QByteArray> messages = probe().messages(test.pipe);
    ASSERT_EQ(messages.size(), before + test.count);
    for (int sequence = 0; sequence < test.count; ++sequence)
      EXPECT_EQ(messages[before + sequence], framePattern(sequence, test.size)) << "frame " << sequence;
  }
}

TEST_F(PanelLinkTest, PanelThatStopsReadingIsReportedHungOnceAndFreeOnce) {
  struct SenderCase {
    const char* name;
    int pipe;
    bool engineThread;  // else a thread of its own, as the audio thread sends
  };
  const SenderCase cases[] = {{"engine thread on pipe 0", 0, true}, {"another thread on pipe 1", 1, false}};
  for (const SenderCase& test : cases) {
    SCOPED_TRACE(test.name);
    probe().reset();
    probe().hangTimeoutMs = 200;
    ASSERT_EQ(open(), kRWOK);
    auto panel = connectPanel();
    ASSERT_TRUE(waitForEngine());

    // Forty 4000-byte frames: far more than either pipe holds while nobody reads.
    constexpr int kFrames = 40;
    constexpr int kSize = 4000;
    std::thread sender = startSending(test.engineThread, test.pipe, kFrames, kSize);
    ASSERT_TRUE(waitFor([] { return probe().hangStarted.load() == 1; }));
    EXPECT_EQ(probe().hangThread.load(), probe().engineThread.load()) << "hang reports arrive on the engine thread";
    // Still hung a while later: reported once, not once per poll.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(probe().hangStarted.load(), 1);
    EXPECT_EQ(probe().hangEnded.load(), 0);
    EXPECT_LT(probe().framesSent.load(), kFrames);
    EXPECT_GT(probe().collectAll.load(), 0) << "a waiting sender keeps reading";

    panel->writeLine("read on");
    EXPECT_EQ(panel->readLine(), "read on");
    ASSERT_TRUE(waitFor([&] { return probe().framesSent.load() == kFrames && probe().hangEnded.load() == 1; }));
    if (sender.joinable())
      sender.join();
    ASSERT_TRUE(waitFor([&] { return panelCounts(*panel)[std::size_t(test.pipe)] == kFrames; }));
    EXPECT_EQ(probe().hangStarted.load(), 1);
    EXPECT_EQ(probe().hangEnded.load(), 1);
    close();
  }
}

TEST_F(PanelLinkTest, PanelThatLeavesWhileASendWaitsEndsTheWaitAndTheClose) {
  struct SenderCase {
    const char* name;
    int pipe;
    bool engineThread;  // the engine's start-up sends there, so its tick cannot run meanwhile
  };
  const SenderCase cases[] = {{"engine thread on pipe 0", 0, true}, {"another thread on pipe 1", 1, false}};
  for (const SenderCase& test : cases) {
    SCOPED_TRACE(test.name);
    probe().reset();  // a hang time-out far beyond every wait of this test
    ASSERT_EQ(open(), kRWOK);
    auto panel = connectPanel();
    ASSERT_TRUE(waitForEngine());
    const int stalesBefore = log.count(QtWarningMsg, "ReWire Device: kReWireError_PortStale");
    const int portsBefore = log.count(QtDebugMsg, "CReWireEngine::prepareComPort()");

    // The panel reads nothing, so the sender soon waits for room.
    constexpr int kFrames = 40;
    constexpr int kSize = 4000;
    std::thread sender = startSending(test.engineThread, test.pipe, kFrames, kSize);
    ASSERT_TRUE(waitFor([] { return probe().collectAll.load() > 0; })) << "the sender waits";
    EXPECT_LT(probe().framesSent.load(), kFrames);

    panel->kill();
    // The wait ends, and the frames after it are dropped at once, as sends to a gone panel are.
    ASSERT_TRUE(waitFor([] { return probe().framesSent.load() == kFrames; }));
    if (sender.joinable())
      sender.join();
    EXPECT_EQ(probe().hangStarted.load(), 0);
    // The stale report still reaches the tick, which rebuilds the port once.
    ASSERT_TRUE(waitFor([&] {
      return log.count(QtWarningMsg, "ReWire Device: kReWireError_PortStale") == stalesBefore + 1 &&
             log.count(QtDebugMsg, "CReWireEngine::prepareComPort()") == portsBefore + 1;
    }));
    EXPECT_FALSE(library().isPanelAppLaunched());
    close();
  }
}

TEST_F(PanelLinkTest, FrameThatNoPipeCanCarryIsDroppedAtOnce) {
  ASSERT_EQ(open(), kRWOK);
  auto panel = connectPanel();
  ASSERT_TRUE(waitForEngine());
  CReWireEngine* device = probe().device;
  struct FrameCase {
    int pipe;
    int size;
    bool delivered;
  };
  // A message takes its size and a 2-byte length in the ring: the largest that fits is 2 less.
  const FrameCase cases[] = {{1, 32767, false}, {1, 32766, true}, {0, 65534, false}, {0, 65533, true},
                             {3, 70000, false}, {3, 0, true},     {2, 32766, true},  {2, -5, false},
                             {4, 10, false},    {-1, 10, false}};
  int expected[4] = {};
  for (const FrameCase& test : cases) {
    SCOPED_TRACE("pipe " + std::to_string(test.pipe) + ", " + std::to_string(test.size) + " bytes");
    // Nobody reads, so a frame that could wait would wait here for ever.
    const QByteArray frame = framePattern(1, std::max(test.size, 0));
    const auto started = std::chrono::steady_clock::now();
    device->sendPipeData(test.pipe, frame.constData(), test.size);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count(),
              100);
    if (test.delivered)
      ++expected[test.pipe];
  }
  const int dropped =
      int(std::count_if(std::begin(cases), std::end(cases), [](const FrameCase& c) { return !c.delivered; }));
  // The tick reports them (perhaps over two ticks), as the sending thread may be the audio thread.
  EXPECT_TRUE(waitFor([&] { return droppedReported(log) == dropped; }));

  panel->writeLine("read on");
  EXPECT_EQ(panel->readLine(), "read on");
  ASSERT_TRUE(waitFor([&] {
    const std::vector<long> counts = panelCounts(*panel);
    return counts[0] == expected[0] && counts[1] == expected[1] && counts[2] == expected[2] && counts[3] == expected[3];
  }));
  EXPECT_EQ(probe().hangStarted.load(), 0);
}

TEST_F(PanelLinkTest, DeadPanelMakesThePortStaleAndTheDeviceRebuildsIt) {
  ASSERT_EQ(open(), kRWOK);
  auto panel = connectPanel();
  ASSERT_TRUE(waitForEngine());
  ASSERT_TRUE(library().isPanelAppLaunched());

  panel->kill();
  ASSERT_TRUE(waitFor([&] { return log.count(QtWarningMsg, "ReWire Device: kReWireError_PortStale") == 1; }));
  EXPECT_FALSE(library().isPanelAppLaunched());
  EXPECT_EQ(log.count(QtDebugMsg, "CReWireEngine::prepareComPort()"), 2) << "the port was made again";
  EXPECT_EQ(log.count(QtWarningMsg, "ReWire Device: kReWireError_PortStale"), 1);

  // The link is down: the mixer's next block carries one request event, later blocks none.
  RWEvent events[4] = {};
  RWDriveInput input{};
  input.structSize = sizeof input;
  RWDriveOutput output{};
  output.structSize = sizeof output;
  output.events = events;
  output.maxEventCount = 4;
  library().driveAudio(&input, &output);
  ASSERT_EQ(output.eventCount, 1);
  EXPECT_EQ(events[0].type, kRWEventRequest);
  library().driveAudio(&input, &output);
  library().driveAudio(&input, &output);
  EXPECT_EQ(output.eventCount, 1);
  EXPECT_EQ(probe().driveAudio.load(), 0) << "no audio to the engine object while the link is down";

  // A new panel finds the rebuilt port, and its frames reach the same engine object.
  auto second = connectPanel();
  ASSERT_TRUE(waitFor([&] { return library().isPanelAppLaunched(); }));
  second->writeLine("send 0 2 8");
  EXPECT_EQ(second->readLine(), "sent 2");
  ASSERT_TRUE(waitFor([] { return probe().messages(0).size() == 2; }));
  EXPECT_EQ(probe().created.load(), 1);
  EXPECT_EQ(probe().panelConnected.load(), 1) << "under a foreign mixer the connection is reported once";
  library().driveAudio(&input, &output);
  EXPECT_EQ(probe().driveAudio.load(), 1);
}

TEST_F(PanelLinkTest, PanelReconnectingInStandaloneModeIsReportedAgain) {
  ASSERT_EQ(open(), kRWOK);
  auto panel = connectPanel();
  ASSERT_TRUE(waitForEngine());
  library().setAudioDeviceManager(&hostManager);
  panel->kill();
  ASSERT_TRUE(waitFor([&] { return log.count(QtWarningMsg, "ReWire Device: kReWireError_PortStale") == 1; }));
  EXPECT_EQ(library().quitPanelApp(), kRWOK);  // closes the device for events

  auto second = connectPanel();
  ASSERT_TRUE(waitFor([] { return probe().panelConnected.load() == 2; }));
  EXPECT_EQ(log.count(QtWarningMsg, "ReWire Device: Panel got reconnected"), 1);
  RWEventInfo events{};
  events.structSize = sizeof events;
  library().getEventInfo(&events);
  EXPECT_EQ(events.busSet[0], 1u) << "a reconnection opens the event buses again";
  EXPECT_EQ(hostManager.log.count("manager.stopAndCloseDevice"), 0);
}

TEST_F(PanelLinkTest, CloseCheckAsksTheEngineObjectAndReleasesTheHostManager) {
  ASSERT_EQ(open(), kRWOK);
  library().setAudioDeviceManager(&hostManager);
  auto panel = connectPanel();
  ASSERT_TRUE(waitForEngine());

  probe().closeAnswer = false;
  EXPECT_FALSE(library().isCloseOK());
  EXPECT_EQ(probe().destroyed.load(), 0);
  EXPECT_EQ(hostManager.log.count("manager.stopAndCloseDevice"), 0);

  probe().closeAnswer = true;
  // The engine object agrees and goes; the panel is still connected, so the port goes first.
  EXPECT_FALSE(library().isCloseOK());
  EXPECT_EQ(probe().destroyed.load(), 1);
  EXPECT_EQ(hostManager.log.count("manager.stopAndCloseDevice"), 1);
  panel->writeLine("check");
  EXPECT_EQ(panel->readLine(), "check 112");
  EXPECT_TRUE(library().isCloseOK());
  EXPECT_EQ(hostManager.log.count("manager.stopAndCloseDevice"), 1) << "released once";
}

TEST_F(PanelLinkTest, QuitRequestIsDecidedByTheEngineObject) {
  ASSERT_EQ(open(), kRWOK);
  auto panel = connectPanel();
  ASSERT_TRUE(waitForEngine());
  RWEventInfo events{};
  events.structSize = sizeof events;

  probe().quitAnswer = false;
  EXPECT_EQ(library().quitPanelApp(), kRWPanelQuitRefused);
  library().getEventInfo(&events);
  EXPECT_EQ(events.busSet[0], 1u);
  EXPECT_TRUE(library().isPanelAppLaunched());

  probe().quitAnswer = true;
  EXPECT_EQ(library().quitPanelApp(), kRWOK);
  library().getEventInfo(&events);
  EXPECT_EQ(events.busSet[0], 0u);
}

TEST_F(PanelLinkTest, EntryPointsForwardToTheEngineObjectOnceItExists) {
  ASSERT_EQ(open(), kRWOK);
  float buffer[256] = {};
  double tempo = 128.0;
  const auto drive = [&] {
    library().driveAudioDirect(buffer, buffer, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, 256, nullptr, &tempo, nullptr, nullptr, nullptr,
                               nullptr, false, nullptr, 0, false);
  };
  const QtMessageHandler handler = [](QtMsgType, const QMessageLogContext&, const QString&) {};
  drive();
  library().setDebugOutput(handler);
  EXPECT_EQ(probe().driveAudioDirect.load(), 0);

  auto panel = connectPanel();
  ASSERT_TRUE(waitForEngine());
  drive();
  EXPECT_EQ(probe().driveAudioDirect.load(), 1);
  EXPECT_EQ(probe().lastFrames(), 256);
  EXPECT_EQ(probe().lastTempo(), 128.0);
  library().setDebugOutput(handler);
  EXPECT_EQ(probe().debugOutput(), handler);
}

TEST_F(PanelLinkTest, WithoutATestFactoryTheDeviceCreatesTheEngineObject) {
  library().setEngineFactory(nullptr);
  ASSERT_EQ(open(), kRWOK);
  auto panel = connectPanel();
  panel->writeLine("read on");
  EXPECT_EQ(panel->readLine(), "read on");
  // The engine object's start-up sends its state to the panel.
  ASSERT_TRUE(waitFor([&] { return panelCounts(*panel)[0] > 0; }));
  EXPECT_EQ(probe().created.load(), 0);
  // A foreign mixer may not close the device before the engine's own quit.
  EXPECT_FALSE(library().isCloseOK());
}

}  // namespace
}  // namespace DeviceTest
