// The mixer side: one mixer per user, the device listing, devices opened in the mixer's process,
// and a panel asking a mixer in another process to load a device.

#include "ReWireTestSupport.h"

#include "platform/rewire/LoadRequests.h"
#include "support/ThreadCpuTime.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include <dlfcn.h>
#include <time.h>

namespace ReWireTest {
namespace {

class MixerTest : public OpenReWire {
protected:
  void TearDown() override {
    RWM2Close();
    OpenReWire::TearDown();
  }

  static int32_t mixerRunning() {
    int32_t running = -1;
    EXPECT_EQ(RWIsReWireMixerAppRunning(&running), kRWOK);
    return running;
  }

  // A hook of the test device library that the mixer loaded into this process.
  template <typename Hook>
  static Hook testDeviceHook(const char* name) {
    void* library = dlopen(VELK_TEST_DEVICE, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(library, nullptr) << "the test device is not loaded";
    if (library == nullptr)
      return nullptr;
    auto hook = reinterpret_cast<Hook>(dlsym(library, name));
    dlclose(library);
    return hook;
  }
};

TEST_F(MixerTest, OneMixerRunsPerUser) {
  EXPECT_EQ(mixerRunning(), 0);
  {
    PeerProcess other({"mixer"});
    ASSERT_EQ(other.readLine(), "open 1");
    EXPECT_EQ(mixerRunning(), 1);
    EXPECT_EQ(RWM2Open(44100, 8192), kRWMixerRunning);
    ASSERT_EQ(other.finish(), 0);
  }
  EXPECT_EQ(mixerRunning(), 0);

  ASSERT_EQ(RWM2Open(44100, 8192), kRWOK);
  EXPECT_EQ(mixerRunning(), 1);
  EXPECT_EQ(RWM2Open(44100, 8192), kRWMixerRunning);
  {
    PeerProcess other({"mixer"});
    EXPECT_EQ(other.readLine(), "open 7");
  }
  ASSERT_EQ(RWM2Close(), kRWOK);
  EXPECT_EQ(mixerRunning(), 0);

  // A mixer that crashed does not keep the next one out.
  PeerProcess crashing({"mixer"});
  ASSERT_EQ(crashing.readLine(), "open 1");
  crashing.kill();
  EXPECT_EQ(mixerRunning(), 0);
  EXPECT_EQ(RWM2Open(44100, 8192), kRWOK);
}

TEST_F(MixerTest, MixerCallsNeedAnOpenMixer) {
  int32_t count = 0;
  RWMixerDeviceInfo info{};
  info.structSize = sizeof info;
  EXPECT_EQ(RWM2Idle(), kRWNotOpen);
  EXPECT_EQ(RWM2IsCloseOK(), kRWNotOpen);
  EXPECT_EQ(RWM2Close(), kRWNotOpen);
  EXPECT_EQ(RWM2GetDeviceCount(&count), kRWNotOpen);
  EXPECT_EQ(RWM2GetDeviceInfo(0, &info), kRWNotOpen);
  EXPECT_EQ(RWM2OpenDevice(0), kRWNotOpen);
  EXPECT_EQ(RWM2LaunchPanelApp(0), kRWNotOpen);
  EXPECT_EQ(RWM2SetAudioInfo(48000, 512), kRWNotOpen);
  EXPECT_EQ(RWM2Open(0, 8192), kRWInvalidArgument);
  EXPECT_EQ(RWM2Open(44100, -1), kRWInvalidArgument);
  EXPECT_EQ(mixerRunning(), 0);
}

TEST_F(MixerTest, ListsTheRegisteredDevices) {
  ASSERT_EQ(RWPRegisterDevice(VELK_TEST_DEVICE), kRWOK);
  ASSERT_EQ(RWM2Open(44100, 8192), kRWOK);
  int32_t count = 0;
  ASSERT_EQ(RWM2GetDeviceCount(&count), kRWOK);
  EXPECT_EQ(count, 1);

  // Registered while the mixer runs: the next listing has it.
  setenv("VELK_TEST_DEVICE_NAME", "Later", 1);
  const std::string copy = scratchFolder() + "/later.so";
  {
    std::ifstream source(VELK_TEST_DEVICE, std::ios::binary);
    std::ofstream(copy, std::ios::binary) << source.rdbuf();
  }
  ASSERT_EQ(RWPRegisterDevice(copy.c_str()), kRWOK);
  unsetenv("VELK_TEST_DEVICE_NAME");
  ASSERT_EQ(RWM2GetDeviceCount(&count), kRWOK);
  ASSERT_EQ(count, 2);

  RWMixerDeviceInfo info{};
  info.structSize = sizeof info;
  ASSERT_EQ(RWM2GetDeviceInfo(0, &info), kRWOK);
  EXPECT_STREQ(info.name, "VelkTest");
  EXPECT_EQ(info.version, 7);
  EXPECT_STREQ(info.libraryPath, VELK_TEST_DEVICE);
  ASSERT_EQ(RWM2GetDeviceInfo(1, &info), kRWOK);
  EXPECT_STREQ(info.name, "Later");
  EXPECT_EQ(info.libraryPath, copy);

  EXPECT_EQ(RWM2GetDeviceInfo(2, &info), kRWInvalidArgument);
  EXPECT_EQ(RWM2GetDeviceInfo(-1, &info), kRWInvalidArgument);
  EXPECT_EQ(RWM2OpenDevice(2), kRWInvalidArgument);
  info.structSize = 16;
  EXPECT_EQ(RWM2GetDeviceInfo(0, &info), kRWInvalidArgument);
  EXPECT_EQ(RWM2GetDeviceCount(nullptr), kRWInvalidArgument);
}

TEST_F(MixerTest, OpensADeviceInItsOwnProcessDrivesItsCallsAndClosesIt) {
  ASSERT_EQ(RWPRegisterDevice(VELK_TEST_DEVICE), kRWOK);
  ASSERT_EQ(RWM2Open(44100, 8192), kRWOK);
  int32_t count = 0;
  ASSERT_EQ(RWM2GetDeviceCount(&count), kRWOK);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(RWM2LaunchPanelApp(0), kRWNotOpen);
  ASSERT_EQ(RWM2OpenDevice(0), kRWOK);

  using StateHook = void (*)(RWAudioInfo*, int32_t*, int32_t*);
  using CloseHook = void (*)(bool);
  const auto state = testDeviceHook<StateHook>("velkTestDeviceState");
  const auto setCloseOK = testDeviceHook<CloseHook>("velkTestDeviceSetCloseOK");
  ASSERT_TRUE(state != nullptr && setCloseOK != nullptr);
  // The library may stay in memory between tests, so its counters are compared, not read.
  RWAudioInfo audio{};
  int32_t opens = 0;
  int32_t launchesBefore = 0;
  state(&audio, &opens, &launchesBefore);
  EXPECT_EQ(audio.sampleRate, 44100);
  EXPECT_EQ(audio.maxBlockFrames, 8192);
  int32_t opensAfter = 0;
  ASSERT_EQ(RWM2OpenDevice(0), kRWOK);  // open already: not a second time
  ASSERT_EQ(RWM2SetAudioInfo(48000, 256), kRWOK);
  EXPECT_EQ(RWM2LaunchPanelApp(0), kRWOK);
  int32_t launches = 0;
  state(&audio, &opensAfter, &launches);
  EXPECT_EQ(opensAfter, opens);
  EXPECT_EQ(audio.structSize, int32_t(sizeof(RWAudioInfo)));
  EXPECT_EQ(audio.sampleRate, 48000);
  EXPECT_EQ(audio.maxBlockFrames, 256);
  EXPECT_EQ(launches, launchesBefore + 1);

  // The device made its port; a panel talks to it while the mixer idles.
  int32_t panel = 0;
  ASSERT_EQ(RWPComConnect("VelkTest", &panel), kRWOK);
  ASSERT_EQ(RWPComSendImp(panel, 3, 5, "hello"), kRWOK);
  ASSERT_EQ(RWM2Idle(), kRWOK);
  char reply[kRWMaxMessageSize];
  uint16_t size = 0;
  ASSERT_EQ(RWPComReadImp(panel, 3, &size, reply), kRWOK);
  EXPECT_EQ(std::string(reply, size), "hello");

  setCloseOK(false);
  EXPECT_EQ(RWM2IsCloseOK(), kRWDeviceRefused);
  setCloseOK(true);
  EXPECT_EQ(RWM2IsCloseOK(), kRWOK);
  ASSERT_EQ(RWM2Close(), kRWOK);
  EXPECT_EQ(RWPComCheckConnection(panel), kRWPortStale);
  EXPECT_EQ(mixerRunning(), 0);
}

// The mixer looks for load requests at every idle call (every engine tick) but reads the runtime
// folder only when a name came into it since its last look: with many other names in the folder, a
// thousand idle calls cost this thread less time than a hundred reads of the folder. A request that
// comes is still answered at the next call.
TEST_F(MixerTest, AnIdleMixerReadsTheFolderOnlyWhenANameCame) {
  const auto threadSeconds = &TestSupport::threadCpuSeconds;
  ASSERT_EQ(RWM2Open(44100, 8192), kRWOK);
  for (int i = 0; i < 2000; ++i)
    ASSERT_TRUE(std::ofstream(runtimeFolder() + "/other-" + std::to_string(i)).good());
  ASSERT_EQ(RWM2Idle(), kRWOK);  // the first look reads the folder
  constexpr int kReads = 10;
  double start = threadSeconds();
  for (int i = 0; i < kReads; ++i)
    ASSERT_TRUE(Velk::LoadRequests::takePending().empty());
  const double oneRead = (threadSeconds() - start) / kReads;

  start = threadSeconds();
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(RWM2Idle(), kRWOK);
  EXPECT_LT(threadSeconds() - start, 100 * oneRead);

  ASSERT_EQ(Velk::LoadRequests::post("Unknown"), kRWOK);
  ASSERT_EQ(RWM2Idle(), kRWOK);
  int32_t result = kRWOK;
  EXPECT_TRUE(Velk::LoadRequests::takeAnswer("Unknown", result));
  EXPECT_NE(result, kRWOK);
}

TEST_F(MixerTest, PanelHasTheRunningMixerLoadTheDevice) {
  ASSERT_EQ(RWPRegisterDevice(VELK_TEST_DEVICE), kRWOK);
  EXPECT_EQ(RWPLoadDevice("Unknown"), kRWNotRegistered);
  EXPECT_EQ(RWPLoadDevice("VelkTest"), kRWNoMixer);
  EXPECT_EQ(RWPLoadDevice(nullptr), kRWInvalidArgument);

  PeerProcess mixer({"mixer"});
  ASSERT_EQ(mixer.readLine(), "open 1");
  int32_t panel = 0;
  // What the panel does: connect, and when that fails, load and connect again.
  EXPECT_EQ(RWPComConnect("VelkTest", &panel), kRWNoSuchPort);
  ASSERT_EQ(RWPLoadDevice("VelkTest"), kRWOK);
  ASSERT_EQ(RWPComConnect("VelkTest", &panel), kRWOK);
  EXPECT_EQ(RWPLoadDevice("VelkTest"), kRWOK);  // served already

  // The device runs in the mixer's process and echoes from the mixer's idle calls.
  const std::vector<uint8_t> message = patternMessage(3, 4000);
  ASSERT_EQ(RWPComSendImp(panel, 0, int32_t(message.size()), message.data()), kRWOK);
  std::vector<uint8_t> reply(kRWMaxMessageSize);
  uint16_t size = 0;
  int32_t read = kRWNoMoreMessages;
  for (int i = 0; i < 1000 && read == kRWNoMoreMessages; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    read = RWPComReadImp(panel, 0, &size, reply.data());
  }
  ASSERT_EQ(read, kRWOK);
  EXPECT_EQ(size, message.size());
  EXPECT_TRUE(isPatternMessage(reply.data(), size, 3));

  // The mixer closes its devices when it ends; the panel learns its device is gone.
  ASSERT_EQ(mixer.finish(), 0);
  EXPECT_EQ(RWPComCheckConnection(panel), kRWPortStale);
}

TEST_F(MixerTest, LoadRequestForALibraryThatWentAwayIsAnsweredWithTheFailure) {
  const std::string copy = scratchFolder() + "/gone.so";
  {
    std::ifstream source(VELK_TEST_DEVICE, std::ios::binary);
    std::ofstream(copy, std::ios::binary) << source.rdbuf();
  }
  ASSERT_EQ(RWPRegisterDevice(copy.c_str()), kRWOK);
  ASSERT_EQ(std::remove(copy.c_str()), 0);
  PeerProcess mixer({"mixer"});
  ASSERT_EQ(mixer.readLine(), "open 1");
  EXPECT_EQ(RWPLoadDevice("VelkTest"), kRWLibraryError);
}

}  // namespace
}  // namespace ReWireTest
