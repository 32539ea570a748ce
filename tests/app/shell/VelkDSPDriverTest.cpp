// The engine host's driver: the routing of device channels to the engine's buses, the 25-argument
// drive call (with a stand-in engine library), blocks larger than announced, loading the library
// and the ordered shut-down on the idle tick.

#include <QSignalSpy>
#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "ShellTestSupport.h"
#include "app/shell/VelkAudioDeviceManager.h"
#include "app/shell/VelkDSPDriver.h"
#include "platform/rewire/ReWire.h"
#include "stubengine/StubEngine.h"

namespace {

using ShellTest::ModalBoxCloser;

// ---- Routing values to channels ------------------------------------------------------------------

struct RoutingCase {
  const char* what;
  // Zero routes nothing. A positive value n is the pair of channels n-1 and n, so 3 gives indexes
  // 2 and 3. A negative value is one channel, delivered on the left only: -3 gives index 2 and no
  // right channel.
  int32_t routing;
  int channels;      // the device's channel count
  int missing;       // a channel without a buffer, or -1
  int expectedLeft;  // channel index, or -1 for none
  int expectedRight;
};

TEST(ResolveChannels, RoutingValuesSelectDeviceChannels) {
  // Each side is checked on its own. Value 3 on a 3-channel device keeps left index 2 and loses
  // only right index 3. The two extreme values test the arithmetic: INT_MIN cannot be negated
  // within an int, so the index must be worked out without doing that.
  const RoutingCase cases[] = {
      {"nothing routed", 0, 2, -1, -1, -1},
      {"first pair", 1, 2, -1, 0, 1},
      {"second pair", 3, 4, -1, 2, 3},
      {"pair past a 2-channel device", 3, 2, -1, -1, -1},
      {"pair whose right is past a 3-channel device", 3, 3, -1, 2, -1},
      {"mono channel 2", -3, 4, -1, 2, -1},
      {"mono channel past the device", -5, 4, -1, -1, -1},
      {"left without a buffer", 1, 2, 0, -1, -1},
      {"right without a buffer", 1, 2, 1, 0, -1},
      {"no channels at all", 1, 0, -1, -1, -1},
      {"largest value", INT_MAX, 4, -1, -1, -1},
      {"smallest value", INT_MIN, 4, -1, -1, -1},
  };
  // All 8 channels have storage, whatever count the row announces. A lookup past the announced
  // count then yields a real but unexpected pointer and fails the comparison, instead of reading
  // beyond the array.
  float storage[8][4] = {};
  for (const RoutingCase& c : cases) {
    float* channels[8];
    for (int channel = 0; channel < 8; ++channel)
      channels[channel] = channel == c.missing ? nullptr : storage[channel];
    // Both results start as a non-null dummy that is never dereferenced. A nullptr afterwards
    // proves that the function wrote it, and did not just leave the argument alone.
    float* left = reinterpret_cast<float*>(1);
    float* right = reinterpret_cast<float*>(1);
    VelkDSPDriver::resolveChannels(c.routing, channels, c.channels, left, right);
    EXPECT_EQ(left, c.expectedLeft < 0 ? nullptr : storage[c.expectedLeft]) << c.what;
    EXPECT_EQ(right, c.expectedRight < 0 ? nullptr : storage[c.expectedRight]) << c.what;
  }
}

// ---- The driver with the stand-in engine ---------------------------------------------------------

StubEngineState* stubState(const char* path) {
  void* library = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (!library)
    return nullptr;
  auto state = reinterpret_cast<StubEngineStateProc>(dlsym(library, "stubEngineState"));
  // Gives back only the reference taken by the dlopen above. The state lives inside the library,
  // so the returned pointer is good only as long as somebody else, here the driver, keeps the
  // library loaded.
  dlclose(library);
  return state ? state() : nullptr;
}

// Sets the counters to zero and the answers to their defaults, including a device that agrees to
// close. The recorded drive calls are left as they are, so a test may read only as many entries as
// driveCalls counts.
void reset(StubEngineState& state) {
  for (std::atomic<int>* count : {&state.opens, &state.closes, &state.closeChecks, &state.launches, &state.panelQuits,
                                  &state.idles, &state.audioInfos, &state.managerCalls, &state.driveCalls})
    count->store(0);
  state.closeAnswer = true;
  state.panelLaunched = false;
  state.lastRate = 0;
  state.lastBlock = 0;
  state.openInfo = RWOpenInfo{};
  state.manager = nullptr;
  state.fill = 0.0f;
}

/// A device's channel buffers, each with a guard zone after its frames.
struct Channels {
  static constexpr int kGuard = 64;
  // Differs from every value the tests put into a buffer (0, 0.25, 0.5, 0.75 and 1), so a write
  // into the guard zone cannot go unnoticed.
  static constexpr float kGuardValue = -7.0f;

  // The outer vector gets its final size first and the pointers are taken after each buffer is
  // filled. Resizing a buffer later would leave its pointer dangling, and a copy of this object
  // would still point into the original's buffers.
  Channels(int count, int frames, float value) : frames(frames), buffers(count) {
    for (std::vector<float>& buffer : buffers) {
      buffer.assign(frames + kGuard, kGuardValue);
      std::fill(buffer.begin(), buffer.begin() + frames, value);
      pointers.push_back(buffer.data());
    }
  }
  float* operator[](int channel) { return pointers[channel]; }
  float* const* data() { return pointers.data(); }
  const float* const* input() { return pointers.data(); }
  int count() const { return static_cast<int>(pointers.size()); }
  // Looks only at the 64 samples behind the announced frames, which is where a block driven with
  // too many frames would land.
  bool guardsIntact() const {
    for (const std::vector<float>& buffer : buffers)
      for (int frame = frames; frame < frames + kGuard; ++frame)
        if (buffer[frame] != kGuardValue)
          return false;
    return true;
  }
  // Exact comparison is fine here, since the values used are all exactly representable as floats.
  // The guard zone is left out.
  bool all(int channel, float value) const {
    return std::all_of(buffers[channel].begin(), buffers[channel].begin() + frames,
                       [value](float sample) { return sample == value; });
  }

  int frames;
  std::vector<std::vector<float>> buffers;
  std::vector<float*> pointers;
};

class DriverTest : public ShellTest::ShellEnvironment {
protected:
  void SetUp() override {
    // The private folders must be in place before the driver is built, because its constructor
    // already opens the mixer.
    ShellEnvironment::SetUp();
    // The library can still be loaded from an earlier test in the same process, and its counters
    // with it. If it is not loaded there is nothing to reset.
    if (StubEngineState* existing = stubState(VELK_STUB_ENGINE))
      reset(*existing);
    driver = std::make_unique<VelkDSPDriver>();
    ASSERT_TRUE(driver->isMixerOpen());
  }
  void TearDown() override {
    // The driver goes first, so that it shuts down while the environment it was opened in still
    // exists.
    driver.reset();
    ShellEnvironment::TearDown();
  }

  /// Loads the stand-in engine; its state from then on.
  StubEngineState& load(bool noPanel = true) {
    // EXPECT is used because googletest's ASSERT macros return without a value and so do not
    // compile in a function that returns a reference.
    EXPECT_TRUE(driver->loadEngine(VELK_STUB_ENGINE, noPanel));
    // Can only be asked after loadEngine, since stubState finds the library only once it is
    // loaded.
    StubEngineState* state = stubState(VELK_STUB_ENGINE);
    EXPECT_NE(state, nullptr);
    return *state;
  }

  std::unique_ptr<VelkDSPDriver> driver;
};

TEST_F(DriverTest, NothingRoutedClearsOutputsAndStillDrivesOncePerBlock) {
  StubEngineState& stub = load();
  // The outputs start at 0.25 so that zeros afterwards can only come from process. A buffer that
  // started at zero would pass without being cleared.
  Channels outputs(4, 256, 0.25f);
  Channels inputs(2, 256, 0.5f);
  driver->process(inputs.input(), inputs.count(), outputs.data(), outputs.count(), 256);

  for (int channel = 0; channel < outputs.count(); ++channel)
    EXPECT_TRUE(outputs.all(channel, 0.0f)) << "output " << channel << " is cleared";
  // Stops the test here if no call was recorded, because the lines below read the first record.
  ASSERT_EQ(stub.driveCalls.load(), 1);
  const StubDriveCall& call = stub.calls[0];
  for (float* buffer : {call.masterLeft, call.masterRight, call.cueLeft, call.cueRight, call.samplerLeft,
                        call.samplerRight, call.extraLeft, call.extraRight})
    EXPECT_EQ(buffer, nullptr);
  for (int member = 0; member < 4; ++member)
    for (float* buffer : {call.deckLeft[member], call.deckRight[member], call.lineLeft[member], call.lineRight[member],
                          call.controlLeft[member], call.controlRight[member]})
      EXPECT_EQ(buffer, nullptr);
  // The host's values of arguments 15 to 25.
  EXPECT_EQ(call.frames, 256);
  EXPECT_EQ(call.sequencerState, -1);
  EXPECT_EQ(call.tempo, 0.0);
  EXPECT_EQ(call.barPhase, 0.0);
  EXPECT_EQ(call.nextBeat1, -1.0);
  EXPECT_EQ(call.nextBeat2, -1.0);
  EXPECT_EQ(call.sequencerFlag, 0);
  EXPECT_FALSE(call.hostPlaying);
  EXPECT_EQ(call.events, nullptr);
  EXPECT_EQ(call.eventCount, 0);
  EXPECT_FALSE(call.hostStopped);
  EXPECT_EQ(driver->drivenBlocks(), 1u);
}

TEST_F(DriverTest, RoutingRecordSelectsTheBuffersOfEachBus) {
  StubEngineState& stub = load();
  // This is a reference to the driver's own record, so the assignments take effect without a
  // further call and process uses them for the next block.
  VelkDSPRouting& routing = driver->routing();
  routing.masterOutput = 1;       // outputs 0, 1
  routing.cueOutput = 3;          // outputs 2, 3
  routing.samplerOutput = -6;     // output 5 alone
  routing.deckOutputs[0] = 5;     // outputs 4, 5
  routing.deckOutputs[1] = 7;     // past the 6 outputs
  routing.lineInputs[2] = 1;      // inputs 0, 1
  routing.controlInputs[3] = -4;  // input 3 alone
  routing.furtherInput = 3;       // inputs 2, 3
  Channels outputs(6, 64, 1.0f);
  Channels inputs(4, 64, 1.0f);
  driver->process(inputs.input(), inputs.count(), outputs.data(), outputs.count(), 64);

  ASSERT_EQ(stub.driveCalls.load(), 1);
  const StubDriveCall& call = stub.calls[0];
  // The pointers themselves are compared: the engine works directly in the device's buffers, not
  // in copies. Input and output buses count separately, so value 1 means outputs 0 and 1 for the
  // master but inputs 0 and 1 for a line.
  EXPECT_EQ(call.masterLeft, outputs[0]);
  EXPECT_EQ(call.masterRight, outputs[1]);
  EXPECT_EQ(call.cueLeft, outputs[2]);
  EXPECT_EQ(call.cueRight, outputs[3]);
  EXPECT_EQ(call.samplerLeft, outputs[5]);
  EXPECT_EQ(call.samplerRight, nullptr);
  EXPECT_EQ(call.deckLeft[0], outputs[4]);
  EXPECT_EQ(call.deckRight[0], outputs[5]);
  EXPECT_EQ(call.deckLeft[1], nullptr);
  EXPECT_EQ(call.deckRight[1], nullptr);
  EXPECT_EQ(call.lineLeft[2], inputs[0]);
  EXPECT_EQ(call.lineRight[2], inputs[1]);
  EXPECT_EQ(call.controlLeft[3], inputs[3]);
  EXPECT_EQ(call.controlRight[3], nullptr);
  EXPECT_EQ(call.extraLeft, inputs[2]);
  EXPECT_EQ(call.extraRight, inputs[3]);
}

TEST_F(DriverTest, EngineOutputReachesOnlyTheRoutedChannels) {
  StubEngineState& stub = load();
  stub.fill = 0.5f;
  driver->routing().masterOutput = 3;
  Channels outputs(4, 128, 0.25f);
  // A device without inputs is passed as a null array with count 0, which process must accept.
  driver->process(nullptr, 0, outputs.data(), outputs.count(), 128);

  EXPECT_TRUE(outputs.all(0, 0.0f));
  EXPECT_TRUE(outputs.all(1, 0.0f));
  EXPECT_TRUE(outputs.all(2, 0.5f));
  EXPECT_TRUE(outputs.all(3, 0.5f));
  EXPECT_TRUE(outputs.guardsIntact());
}

TEST_F(DriverTest, BlocksLargerThanAnnouncedAreDrivenInPiecesWithinTheBuffers) {
  struct Case {
    const char* what;
    int announced;  // 0: never announced
    int delivered;
    std::vector<int> pieces;
  };
  // A piece is at most the smaller of the announced block and the open maximum of 8192. So 1000
  // frames at 256 give three full pieces and 232 left over, and 10000 frames give 8192 and 1808,
  // even when 16384 was announced.
  const Case cases[] = {
      {"as announced", 512, 512, {512}},
      {"smaller than announced", 512, 100, {100}},
      {"four times the announced block, and a rest", 256, 1000, {256, 256, 256, 232}},
      {"never announced: the open maximum", 0, 10000, {8192, 1808}},
      {"announced beyond the open maximum", 16384, 10000, {8192, 1808}},
  };
  for (const Case& c : cases) {
    // Assigning straight away would build the new driver while the old one still held the mixer,
    // and the new one would be refused.
    driver.reset();  // its mixer first
    driver = std::make_unique<VelkDSPDriver>();
    ASSERT_TRUE(driver->isMixerOpen());
    StubEngineState& stub = load();
    // The reset comes after loading, so that nothing from the previous row or from loading itself
    // is counted below.
    reset(stub);
    stub.fill = 0.75f;
    if (c.announced > 0)
      driver->setAudioFormat(44100.0, c.announced);
    // Master and deck 4 share outputs 0 and 1, so the loop below can see that the pointers of
    // different buses move forward together.
    driver->routing().masterOutput = 1;
    driver->routing().deckOutputs[3] = 1;
    Channels outputs(2, c.delivered, 0.0f);
    driver->process(nullptr, 0, outputs.data(), outputs.count(), c.delivered);

    ASSERT_EQ(stub.driveCalls.load(), static_cast<int>(c.pieces.size())) << c.what;
    int done = 0;
    for (std::size_t piece = 0; piece < c.pieces.size(); ++piece) {
      const StubDriveCall& call = stub.calls[piece];
      EXPECT_EQ(call.frames, c.pieces[piece]) << c.what;
      // Each piece starts where the previous one ended: at 256 frames per piece, the fourth call
      // gets the buffer start plus 768.
      EXPECT_EQ(call.masterLeft, outputs[0] + done) << c.what;
      EXPECT_EQ(call.deckRight[3], outputs[1] + done) << c.what;
      // Every piece gets fresh host values; the engine's writes into the previous ones are not seen.
      EXPECT_EQ(call.sequencerState, -1) << c.what;
      EXPECT_EQ(call.tempo, 0.0) << c.what;
      done += c.pieces[piece];
    }
    EXPECT_TRUE(outputs.all(0, 0.75f) && outputs.all(1, 0.75f)) << c.what << ": every frame written once";
    EXPECT_TRUE(outputs.guardsIntact()) << c.what << ": nothing written past the buffers";
    // One device block counts once here, however many drive calls it was cut into.
    EXPECT_EQ(driver->drivenBlocks(), 1u) << c.what;
  }
}

TEST_F(DriverTest, FormatReachesTheEngineWithTheRateTruncated) {
  StubEngineState& stub = load();
  // Rounding would give 48001; the engine must see 48000, the rate with its fraction cut off.
  driver->setAudioFormat(48000.7, 256);
  EXPECT_EQ(stub.audioInfos.load(), 1);
  EXPECT_EQ(stub.lastRate.load(), 48000);
  EXPECT_EQ(stub.lastBlock.load(), 256);
}

TEST_F(DriverTest, LoadEngineOpensTheDeviceAtTheHostFormatAndLaunchesThePanelUnlessAskedNot) {
  for (bool noPanel : {true, false}) {
    driver.reset();
    driver = std::make_unique<VelkDSPDriver>();
    // Here the reset has to come before loading, the other way round than for the pieces, because
    // the opens and launches made by loadEngine are what is counted.
    if (StubEngineState* existing = stubState(VELK_STUB_ENGINE))
      reset(*existing);
    StubEngineState& stub = load(noPanel);
    EXPECT_EQ(stub.opens.load(), 1);
    EXPECT_EQ(stub.openInfo.structSize, 16);
    EXPECT_EQ(stub.openInfo.audioInfo.structSize, 12);
    // No format was announced in this test, so 44100 and 8192 are the values the host opens with
    // on its own.
    EXPECT_EQ(stub.openInfo.audioInfo.sampleRate, 44100);
    EXPECT_EQ(stub.openInfo.audioInfo.maxBlockFrames, 8192);
    EXPECT_EQ(stub.launches.load(), noPanel ? 0 : 1) << "noPanel " << noPanel;
    EXPECT_EQ(driver->channelCount(), 6);
    EXPECT_TRUE(driver->isDeviceOpen());
    EXPECT_NE(driver->setAudioDeviceManagerEntry(), nullptr);
  }
}

TEST_F(DriverTest, LoadEngineFailsForAMissingLibraryOrAMissingEntryPoint) {
  {
    ShellTest::MessageCapture messages;
    EXPECT_FALSE(driver->loadEngine(QString::fromStdString(scratchFolder()) + "/libNothing.so", true));
    const QStringList texts = messages.texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& text) {
      return text.contains("Loading library failed. Error:");
    })) << texts.join("\n").toStdString();
  }
  // The same driver is used again after the failed load, so a failure must leave it able to try
  // another library. Here the library itself loads and only the required entry point is absent.
  EXPECT_FALSE(driver->loadEngine(VELK_STUB_ENGINE_NO_DRIVE, true)) << "VelkDriveAudio is required";
  EXPECT_EQ(driver->setAudioDeviceManagerEntry() != nullptr, true) << "the optional entry points were still found";
}

TEST_F(DriverTest, CloseRequestShutsEverythingDownInOrderOnTheNextTick) {
  StubEngineState& stub = load(false);
  ASSERT_TRUE(stub.panelLaunched.load());
  // The request only takes the manager entry away; device and mixer are closed later from the idle
  // tick. That is why the event loop must run before the rest can be checked.
  EXPECT_TRUE(driver->requestClose());
  EXPECT_EQ(driver->setAudioDeviceManagerEntry(), nullptr) << "cleared at once, for the host's last call";

  EXPECT_TRUE(ShellTest::runApplicationUntilQuit(2000)) << "the idle tick ends the event loop";
  EXPECT_GE(stub.closeChecks.load(), 1);
  EXPECT_EQ(stub.panelQuits.load(), 1);
  EXPECT_EQ(stub.closes.load(), 1);
  EXPECT_FALSE(driver->isDeviceOpen());
  EXPECT_FALSE(driver->isMixerOpen());
  // The mixer is free for the next host.
  EXPECT_EQ(RWM2Open(44100, 8192), kRWOK);
  EXPECT_EQ(RWM2Close(), kRWOK);
}

TEST_F(DriverTest, RefusedCloseIsRetriedEveryTickUntilTheDeviceAgrees) {
  StubEngineState& stub = load();
  stub.closeAnswer = false;
  driver->requestClose();
  // waitUntil runs Qt events, so the idle ticks happen inside it. Three checks show that a refusal
  // leaves the request standing and is asked about again on later ticks.
  ShellTest::waitUntil([&] { return stub.closeChecks.load() >= 3; }, 2000);
  EXPECT_GE(stub.closeChecks.load(), 3);
  EXPECT_EQ(stub.closes.load(), 0);
  EXPECT_TRUE(driver->isDeviceOpen());

  // No second requestClose is needed: the standing request goes through on a tick after the device
  // changes its answer.
  stub.closeAnswer = true;
  EXPECT_TRUE(ShellTest::runApplicationUntilQuit(2000));
  EXPECT_EQ(stub.closes.load(), 1);
  EXPECT_FALSE(driver->isMixerOpen());
}

TEST_F(DriverTest, ASecondMixerIsRefusedWithAMessageAndReportsNoMixer) {
  // Must be alive before the second driver is built, because the refusal appears as a modal box
  // from inside the constructor.
  ModalBoxCloser boxes;
  VelkDSPDriver second;
  EXPECT_FALSE(second.isMixerOpen());
  EXPECT_EQ(boxes.texts, QStringList{"RewireTest|Another ReWire Mixer application is already running.\n"});
  EXPECT_TRUE(driver->isMixerOpen()) << "the first keeps its mixer";
}

TEST_F(DriverTest, TheProgramsManagerHandsTheEngineTheDriversRoutingRecord) {
  VelkAudioDeviceManager manager;
  QSignalSpy attached(&manager, &AudioDeviceManager::dspSet);
  EXPECT_EQ(manager.dsp(), nullptr);
  manager.setDSP(driver.get());
  EXPECT_EQ(attached.count(), 1);
  EXPECT_EQ(manager.velkDSP(), driver.get());
  ASSERT_NE(manager.dsp(), nullptr);
  // Compares addresses, not contents: the engine and the driver must share one record, or routing
  // changes made through the manager would not reach process.
  EXPECT_EQ(&manager.dsp()->routing(), &driver->routing());
  EXPECT_EQ(manager.currentDSP(), static_cast<iDSP*>(driver.get()));
  // Passing null only detaches. The driver still belongs to the fixture, which destroys it in
  // TearDown, so the manager must not delete it.
  manager.setDSP(nullptr);
  EXPECT_EQ(manager.dsp(), nullptr);
  EXPECT_EQ(manager.velkDSP(), nullptr);
}

}  // namespace
