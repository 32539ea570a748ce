// The test JACK client on a real dummy server: one client plays into another's inputs in place of
// the sound card's capture ports, the other records it sample for sample; xruns are counted from
// the moment the test asks.

#include <jack/jack.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/JackServer.h"
#include "support/JackTestClient.h"
#include "support/WaitUntil.h"

namespace TestSupport {
namespace {

// Distinct, exactly representable samples: JACK hands a lone connection's floats on unchanged.
std::vector<float> pattern(long length, float sign) {
  std::vector<float> x(static_cast<std::size_t>(length));
  for (long i = 0; i < length; ++i)
    x[std::size_t(i)] = sign * float(i + 1) / 65536.0f;
  return x;
}

// The first frame at which the channel is not silent, or -1.
long firstSound(const std::vector<float>& x) {
  const auto found = std::find_if(x.begin(), x.end(), [](float s) { return s != 0.0f; });
  return found == x.end() ? -1 : long(found - x.begin());
}

// Tries of a check that a cycle the machine loses on its own would spoil.
constexpr int kAttempts = 5;

bool connected(jack_client_t* client, const std::string& from, const std::string& to) {
  jack_port_t* port = jack_port_by_name(client, from.c_str());
  return port && jack_port_connected_to(port, to.c_str());
}

class JackTestClientTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(_query) << "no query client"; }
  void TearDown() override {
    if (_query)
      jack_client_close(_query);
  }

  SharedJackServer _server;
  jack_client_t* _query = jack_client_open("velk-test-query", JackNoStartServer, nullptr);
};

TEST_F(JackTestClientTest, TheServersLogTellsTheCyclesItStartedLateFromTheCyclesAClientOverran) {
  EXPECT_NE(_server.serverLog().find("JACK server starting"), std::string::npos) << _server.serverLog();
  struct Case {
    const char* name;
    std::string log;
    int lateStarts, velkOverruns;
  };
  const std::string lateStart = "JackTimedDriver::Process XRun = 60 usec\n";
  const auto unfinished = [](const std::string& client, const char* state = "Running") {
    return "JackEngine::XRun: client = " + client + " was not finished, state = " + state + "\n";
  };
  const std::string failed = "JackAudioDriver::ProcessGraphAsyncMaster: Process error\n";
  const std::vector<Case> cases{
      {"nothing", "", 0, 0},
      {"Velk late on its own, its recorder behind it", unfinished("JUCEJack") + unfinished("recorder") + failed, 0, 1},
      {"a late start leaving Velk unfinished", lateStart + unfinished("JUCEJack") + failed, 1, 0},
      {"the test's probe late, Velk in time", unfinished("velk-test-probe") + failed, 0, 0},
      {"Velk triggered but not yet woken", unfinished("JUCEJack", "Triggered") + failed, 0, 0},
      {"a late start, then Velk late in the next cycle",
       lateStart + unfinished("JUCEJack") + failed + unfinished("JUCEJack") + failed, 1, 1},
      {"two late starts without a failed cycle", lateStart + lateStart, 2, 0},
      {"a client whose name starts with Velk's", unfinished("JUCEJack2") + failed, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JackServer::lateCycleStarts(c.log), c.lateStarts) << c.name;
    EXPECT_EQ(JackServer::overrunCycles(c.log, "JUCEJack"), c.velkOverruns) << c.name;
  }
}

TEST_F(JackTestClientTest, PlaysOnceInPlaceOfTheCaptureAndIsRecordedSampleForSample) {
  JackTestClient program("velk-test-program", 2, 0, 20.0);
  JackTestClient player("velk-test-player", 0, 2, 0.0);
  ASSERT_TRUE(program.valid() && player.valid());
  // The program listens to the sound card, as Velk's inputs do once it opened the device.
  ASSERT_TRUE(program.connectInputs({"system:capture_1", "system:capture_2"}));
  ASSERT_TRUE(connected(_query, "system:capture_1", program.inputName(0)));

  ASSERT_TRUE(player.connectOutputs({program.inputName(0), program.inputName(1)}));
  EXPECT_FALSE(connected(_query, "system:capture_1", program.inputName(0)));
  EXPECT_FALSE(connected(_query, "system:capture_2", program.inputName(1)));
  EXPECT_TRUE(connected(_query, player.outputName(1), program.inputName(1)));

  const long length = 3 * 44100 + 123;  // not a whole number of periods
  const std::vector<float> left = pattern(length, 1.0f), right = pattern(length, -1.0f);
  // A cycle the machine loses drops a period of the play: only a play without one is compared, so
  // a busy machine gets a few tries.
  for (int attempt = 1;; ++attempt) {
    ASSERT_TRUE(program.clearRecording());
    program.countXruns();
    player.play({left, right}, false);
    EXPECT_TRUE(waitFor([&] { return !player.playing(); }, 60000));
    EXPECT_EQ(player.playedFrames(), length);
    ASSERT_TRUE(program.waitForFrames(4096));
    if (program.xruns() == 0)
      break;
    if (attempt == kAttempts)
      GTEST_SKIP() << "the machine lost a cycle in each of " << kAttempts << " plays";
  }

  const long end = program.recordedFrames();
  const std::vector<float> heardLeft = program.recorded(0, 0, end), heardRight = program.recorded(1, 0, end);
  const long start = firstSound(heardLeft);
  ASSERT_GE(start, 0) << "nothing was heard";
  ASSERT_GE(end, start + length + 512);
  EXPECT_EQ(std::vector<float>(heardLeft.begin() + start, heardLeft.begin() + start + length), left);
  EXPECT_EQ(std::vector<float>(heardRight.begin() + start, heardRight.begin() + start + length), right);
  // Silence before and after: the once-played buffer does not come back.
  EXPECT_EQ(firstSound(std::vector<float>(heardLeft.begin() + start + length, heardLeft.end())), -1);
  EXPECT_EQ(firstSound(std::vector<float>(heardRight.begin(), heardRight.begin() + start)), -1);
}

TEST_F(JackTestClientTest, LoopsUntilStoppedThenPlaysSilence) {
  JackTestClient program("velk-test-program", 1, 0, 20.0);
  JackTestClient player("velk-test-player", 0, 1, 0.0);
  ASSERT_TRUE(program.valid() && player.valid());
  ASSERT_TRUE(player.connectOutputs({program.inputName(0)}));

  const long length = 1000;  // shorter than a period: every cycle wraps
  const std::vector<float> loop = pattern(length, 1.0f);
  player.play({loop}, true);
  ASSERT_TRUE(waitFor([&] { return player.playedFrames() > 8 * length; }, 60000));
  EXPECT_TRUE(player.playing());
  // A cycle the machine loses drops a period of the loop from the recording: only a listen without
  // one is compared, so a busy machine gets a few tries.
  for (int attempt = 1;; ++attempt) {
    ASSERT_TRUE(program.clearRecording());
    program.countXruns();
    ASSERT_TRUE(program.waitForFrames(8 * length + 2048));
    if (program.xruns() == 0)
      break;
    if (attempt == kAttempts)
      GTEST_SKIP() << "the machine lost a cycle in each of " << kAttempts << " listens to the loop";
  }
  const std::vector<float> heard = program.recorded(0, 0, program.recordedFrames());
  const long start = firstSound(heard);
  ASSERT_GE(start, 0);
  ASSERT_GT(long(heard.size()), start + 8 * length);
  // The recording starts anywhere in the loop: find where the first sound stands in it.
  long phase = 0;
  while (phase < length && loop[std::size_t(phase)] != heard[std::size_t(start)])
    ++phase;
  ASSERT_LT(phase, length) << "the first sound heard is not a sample of the loop";
  for (long i = 0; i < 8 * length; ++i)
    ASSERT_EQ(heard[std::size_t(start + i)], loop[std::size_t((phase + i) % length)]) << "frame " << i;

  player.stop();
  EXPECT_FALSE(player.playing());
  EXPECT_EQ(player.playedFrames(), 0);
  // A cycle may have been past its read of the buffer when stop() came: skip the first period. A
  // cycle the machine loses can hand the recorder a stale buffer: such a listen is made again.
  for (int attempt = 1;; ++attempt) {
    ASSERT_TRUE(program.clearRecording());
    program.countXruns();
    ASSERT_TRUE(program.waitForFrames(2048));
    if (program.xruns() == 0)
      break;
    if (attempt == kAttempts)
      GTEST_SKIP() << "the machine lost a cycle in each of " << kAttempts << " listens";
  }
  const std::vector<float> after = program.recorded(0, 512, program.recordedFrames());
  EXPECT_EQ(firstSound(after), -1);
}

TEST_F(JackTestClientTest, RecordingStartsAgainOnClearAndStopsWhenFull) {
  JackTestClient program("velk-test-program", 1, 0, 0.25);
  ASSERT_TRUE(program.valid());
  const long capacity = long(0.25 * program.sampleRate());
  ASSERT_TRUE(waitFor([&] { return program.recordingFull(); }, 60000));
  EXPECT_EQ(program.recordedFrames(), capacity);
  EXPECT_EQ(program.recorded(0, 0, capacity * 2).size(), std::size_t(capacity));

  ASSERT_TRUE(program.clearRecording());
  EXPECT_FALSE(program.recordingFull());
  EXPECT_LT(program.recordedFrames(), capacity);
  ASSERT_TRUE(waitFor([&] { return program.recordingFull(); }, 60000));
}

TEST_F(JackTestClientTest, CountsXrunsFromWhenAsked) {
  JackTestClient program("velk-test-program", 1, 0, 1.0);
  ASSERT_TRUE(program.valid());
  // A client that overruns the period while told to: the server reports each late cycle as an xrun.
  // (It sleeps on purpose; no real audio client may.)
  std::atomic<bool> late{false};
  jack_client_t* slow = jack_client_open("velk-test-slow", JackNoStartServer, nullptr);
  ASSERT_NE(slow, nullptr);
  jack_set_process_callback(
      slow,
      [](jack_nframes_t, void* flag) {
        if (static_cast<std::atomic<bool>*>(flag)->load())
          usleep(40000);
        return 0;
      },
      &late);
  ASSERT_EQ(jack_activate(slow), 0);

  late = true;
  ASSERT_TRUE(program.waitForFrames(4096));
  late = false;
  ASSERT_TRUE(program.waitForFrames(4096));
  EXPECT_EQ(program.xruns(), 0) << "xruns before countXruns() were counted";

  program.countXruns();
  late = true;
  EXPECT_TRUE(waitFor([&] { return program.xruns() > 0; }, 60000));
  late = false;
  jack_deactivate(slow);
  jack_client_close(slow);
}

TEST_F(JackTestClientTest, OneLateCycleCountsOnceWhereverTheServerReportsItAndIsMarkedInTheRecording) {
  JackTestClient program("velk-test-program", 1, 0, 30.0);
  JackTestClient other("velk-test-other", 1, 0, 1.0);
  ASSERT_TRUE(program.valid() && other.valid());
  struct Slow {
    std::atomic<bool> armed{false};
    std::atomic<long> lateAt{-1};
    JackTestClient* program = nullptr;
  } slowState;
  slowState.program = &program;
  jack_client_t* slow = jack_client_open("velk-test-slow", JackNoStartServer, nullptr);
  ASSERT_NE(slow, nullptr);
  jack_set_process_callback(
      slow,
      [](jack_nframes_t, void* state) {
        auto* s = static_cast<Slow*>(state);
        if (s->armed.exchange(false)) {
          s->lateAt = s->program->recordedFrames();
          usleep(16000);  // past the next cycle's start, not the one after
        }
        return 0;
      },
      &slowState);
  // Downstream of the slow client, the two recorders are unfinished in its late cycle too.
  jack_port_register(slow, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  ASSERT_EQ(jack_activate(slow), 0);
  const std::string slowOut = std::string(jack_get_client_name(slow)) + ":out";
  ASSERT_TRUE(program.connectInputs({slowOut}) && other.connectInputs({slowOut}));
  ASSERT_TRUE(program.waitForFrames(4096));

  // The machine may lose cycles of its own near the late one, which would count there too: such a
  // try is made again (the server's log tells those cycles apart as late starts).
  for (int attempt = 1;; ++attempt) {
    const std::size_t logBefore = _server.serverLog().size();
    program.countXruns();
    slowState.armed = true;
    ASSERT_TRUE(waitFor([&] { return program.xruns() > 0; }, 60000));
    ASSERT_TRUE(program.waitForFrames(16384));
    const long lateAt = slowState.lateAt;
    const std::vector<long> positions = program.xrunFrames();
    ASSERT_EQ(positions.size(), std::size_t(program.xruns()));
    if (JackServer::lateCycleStarts(_server.serverLog().substr(logBefore)) > 0) {
      if (attempt == kAttempts)
        GTEST_SKIP() << "the machine started cycles late in each of " << kAttempts << " tries";
      continue;
    }
    // Xruns elsewhere are the machine's: only those at the late cycle are looked at.
    const auto atLateCycle = std::count_if(positions.begin(), positions.end(),
                                           [&](long at) { return at >= lateAt - 1024 && at <= lateAt + 8 * 512; });
    EXPECT_EQ(atLateCycle, 1) << "late cycle at frame " << lateAt << ", xruns at "
                              << ::testing::PrintToString(positions);
    break;
  }
  jack_deactivate(slow);
  jack_client_close(slow);
}

TEST_F(JackTestClientTest, MidiEventsArriveAtTheirFramesAndScriptedSysexIsAnswered) {
  const JackTestClient::MidiPorts ports{{"in"}, {"out"}};
  JackTestClient controller("velk-test-ctl", 0, 0, 0.0, ports);
  JackTestClient host("velk-test-host", 0, 0, 0.0, ports);
  ASSERT_TRUE(controller.valid() && host.valid());
  ASSERT_EQ(controller.midiOutputName(0), "velk-test-ctl:out");
  ASSERT_EQ(jack_connect(_query, controller.midiOutputName(0).c_str(), host.midiInputName(0).c_str()), 0);
  ASSERT_EQ(jack_connect(_query, host.midiOutputName(0).c_str(), controller.midiInputName(0).c_str()), 0);
  const std::vector<uint8_t> request{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
  const std::vector<uint8_t> answer{0xF0, 0x7E, 0x00, 0x06, 0x02, 0x11, 0x22, 0xF7};
  controller.answerMidi(0, request, 0, answer);

  // Both events in the future, the second 4,410 frames after the first, on no period's border.
  const uint32_t start = controller.frameTime() + 4 * 512 + 100;
  controller.playMidi({{0, start, {0x90, 0x3C, 0x7F}}, {0, start + 4410, {0xB0, 0x07, 0x40}}});
  ASSERT_TRUE(host.waitForMidi(2));
  std::vector<JackTestClient::MidiEvent> received = host.receivedMidi();
  EXPECT_EQ(received[0].frame, start);
  EXPECT_EQ(received[0].bytes, (std::vector<uint8_t>{0x90, 0x3C, 0x7F}));
  EXPECT_EQ(received[1].frame, start + 4410);
  EXPECT_EQ(received[1].bytes, (std::vector<uint8_t>{0xB0, 0x07, 0x40}));
  EXPECT_EQ(controller.playedMidiEvents(), 2);
  ASSERT_EQ(controller.midiWriteTimes().size(), 2u);
  EXPECT_LT(controller.midiWriteTimes()[0], controller.midiWriteTimes()[1]);

  // A request that matches is answered; one that does not is only recorded.
  host.playMidi({{0, host.frameTime(), {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0xF7}}, {0, host.frameTime(), request}});
  ASSERT_TRUE(controller.waitForMidi(2));
  ASSERT_TRUE(host.waitForMidi(3));
  received = host.receivedMidi();
  EXPECT_EQ(received.back().bytes, answer);
  EXPECT_TRUE(holds([&] { return host.receivedMidi().size() == 3; })) << "answered a request that did not match";
}

}  // namespace
}  // namespace TestSupport
