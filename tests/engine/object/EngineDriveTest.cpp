// The engine object's audio drive, built into the test (the test's thread plays both the engine
// thread and the audio thread): the steps of one block in standalone mode, the length of a block in
// engine time, silence while there is no audio device, and the ReWire door's mapping of a mixer's
// channels, transport, tempo and events.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "EngineTestHarness.h"
#include "HostBlock.h"
#include "engine/core/VelkTimer.h"
#include "fakes/FakeAudioDeviceManager.h"

namespace EngineTest {
namespace EngineDriveTestLocal {

constexpr int kFrames = 512;

// The engine time the timer hands its receivers at each tick.
class TimeProbe : public VelkTimer::TimeReceiver {
public:
  void updateTime(double time, double, VelkTimer*) override { lastTime = time; }
  double lastTime = -1.0;
};

TEST(EngineDrive, BlockLengthFollowsTheHostsSampleRate) {
  struct Case {
    const char* name;
    int openRate;
    int laterRate;  // 0: no later audio info
    double seconds;
  };
  const Case cases[] = {
      {"opened at 44100", 44100, 0, 512.0 / 44100},
      {"opened at 48000", 48000, 0, 512.0 / 48000},
      {"44100, then 48000", 44100, 48000, 512.0 / 48000},
      {"a rate of 0 is refused", 48000, -1, 512.0 / 48000},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    FakeAudioDeviceManager manager;
    HarnessOptions options;
    options.sampleRate = test.openRate;
    options.hostManager = &manager;
    EngineHarness harness(options);
    harness.startUp();
    if (test.laterRate > 0)
      harness.engine->setAudioInfo(RWAudioInfo{12, test.laterRate, 1024});
    else if (test.laterRate < 0)
      harness.engine->setAudioInfo(RWAudioInfo{12, 0, 1024});
    TimeProbe probe;
    harness.engine->timer()->addTimeReceiver(&probe);
    harness.ticks(1);
    const double before = probe.lastTime;
    HostBlock block;
    block.drive(*harness.engine);
    harness.ticks(1);
    EXPECT_DOUBLE_EQ(probe.lastTime - before, test.seconds);
    // The sequencer measures the block the same way.
    const std::vector<std::string> steps = harness.components->log.starting("sequencer.processBlock");
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_NE(steps[0].find("seconds=" + RecordingEngine::number(test.seconds)), std::string::npos) << steps[0];
    harness.engine->timer()->removeTimeReceiver(&probe);
  }
}

TEST(EngineDrive, StandaloneBlockRunsSequencerDeviceAndTimerInOrder) {
  FakeAudioDeviceManager manager;
  HarnessOptions options;
  options.hostManager = &manager;
  EngineHarness harness(options);
  harness.startUp();
  harness.components->log.clear();

  RWEvent events[3] = {};
  auto midi = [](uint16_t channel, uint16_t status, uint16_t data1, uint16_t data2) {
    RWMidiEvent event{};
    event.type = kRWEventMidi;
    event.channel = channel;
    event.status = status;
    event.data1 = data1;
    event.data2 = data2;
    RWEvent record;
    std::memcpy(&record, &event, sizeof record);
    return record;
  };
  events[0] = midi(3, 0x90, 0x3c, 0x7f);
  events[1].type = kRWEventTempo;  // not MIDI: not handed on
  events[2] = midi(0, 0xb0, 7, 64);
  HostBlock block;
  block.value2 = 882.0;
  block.drive(*harness.engine, /*playing=*/true, false, events, 3);

  const std::vector<std::string> expected = {
      "sequencer.advanceFreeRunning",
      "device.getTempoAndBeat tempo=128 phase=0.25",
      "device.onHostTempoChanged",
      "sequencer.setTempo 126",
      "cdh.handleReWireMidiEvent 93 3c 7f",
      "cdh.handleReWireMidiEvent b0 07 40",
      "device.process frames=512 tempo=128 phase=0.25",
      "sequencer.processBlock deck=-1 tempo=128 phase=0.25 seconds=" + RecordingEngine::number(512.0 / 44100) +
          " nextBpm=-1 ms=20 scratching=0",
  };
  EXPECT_EQ(harness.components->log.lines(), expected);
  EXPECT_TRUE(block.outputsHold(0.5f)) << "the device wrote every output";
  EXPECT_DOUBLE_EQ(block.tempo, 128.0);

  // Stopped: the phase passed on is -1. The tempo is the last one and the host does not play: no
  // tempo change this time.
  harness.components->log.clear();
  HostBlock stopped;
  stopped.drive(*harness.engine, false, /*stopped=*/true);
  EXPECT_EQ(harness.components->log.countStarting("device.getTempoAndBeat tempo=128 phase=-1"), 1);
  EXPECT_EQ(harness.components->log.count("device.onHostTempoChanged"), 0);
}

// The Device reports the frames to the master's next beat; the sequencer takes milliseconds, and
// "no next beat" (-1) has to arrive as -1, not as a tiny negative time.
TEST(EngineDrive, FramesToTheNextBeatReachTheSequencerInMilliseconds) {
  FakeAudioDeviceManager manager;
  HarnessOptions options;
  options.hostManager = &manager;
  EngineHarness harness(options);
  harness.startUp();
  const struct {
    double frames;
    const char* ms;
  } cases[] = {{22050.0, "ms=500 "}, {0.0, "ms=0 "}, {-1.0, "ms=-1 "}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.frames);
    harness.components->log.clear();
    HostBlock block;
    block.value2 = test.frames;
    block.drive(*harness.engine);
    const std::vector<std::string> steps = harness.components->log.starting("sequencer.processBlock");
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_NE(steps[0].find(test.ms), std::string::npos) << steps[0];
  }
}

TEST(EngineDrive, WithoutAnAudioDeviceEveryBlockIsSilentAndEngineTimeRuns) {
  EngineHarness harness;
  harness.components->makeDevice = false;
  HostBlock early;
  early.drive(*harness.engine);
  EXPECT_TRUE(early.outputsHold(7.0f)) << "before the start-up the host's buffers stay as given";

  harness.startUp();
  TimeProbe probe;
  harness.engine->timer()->addTimeReceiver(&probe);
  harness.ticks(1);
  const double before = probe.lastTime;
  constexpr int kBlocks = 3;
  for (int i = 0; i < kBlocks; ++i) {
    HostBlock block;
    block.fillWithGarbage();
    block.drive(*harness.engine);
    EXPECT_TRUE(block.outputsHold(0.0f)) << "block " << i << ": every output sample is silence";
  }
  harness.ticks(1);
  EXPECT_DOUBLE_EQ(probe.lastTime - before, kBlocks * kFrames / 44100.0) << "each block counts in engine time";
  harness.engine->timer()->removeTimeReceiver(&probe);
}

TEST(EngineDrive, WhileQuittingTheHostsBuffersAreLeftAlone) {
  EngineHarness harness;
  harness.startUp();
  harness.setOn("/Engine/Quit", true);
  ASSERT_TRUE(harness.engine->isQuitting());
  harness.components->log.clear();
  HostBlock block;
  block.drive(*harness.engine);
  EXPECT_TRUE(block.outputsHold(7.0f));
  EXPECT_EQ(harness.components->log.count("device.process"), 0);
}

// ---- the ReWire door ------------------------------------------------------------------------------------

// A mixer's drive records with buffers for channels 0 to 11, all requested.
struct MixerBlock {
  MixerBlock() : input(std::make_unique<RWDriveInput>()), output(std::make_unique<RWDriveOutput>()) {
    *input = RWDriveInput{};
    *output = RWDriveOutput{};
    input->structSize = sizeof(RWDriveInput);
    output->structSize = sizeof(RWDriveOutput);
    output->events = events;
    output->maxEventCount = 4;
    input->framesToRender = kFrames;
    input->transportMode = kRWTransportPlaying;
    for (int channel = 0; channel < 12; ++channel) {
      buffers[channel].assign(kFrames, 7.0f);
      input->channelBuffers[channel] = buffers[channel].data();
      input->requestedChannels[0] |= 1u << channel;
    }
  }
  float first(int channel) const { return buffers[channel][0]; }

  std::unique_ptr<RWDriveInput> input;
  std::unique_ptr<RWDriveOutput> output;
  RWEvent events[4] = {};
  std::vector<float> buffers[12];
};

TEST(EngineDrive, ReWireDoorMapsTheTenChannelsByMixingMode) {
  struct Case {
    const char* name;
    bool internal;
    std::array<float, 12> expected;  // first sample of channel 0 to 11 after the block
  };
  const Case cases[] = {
      // Internal mixing: master on 1 and 2, the second pair on 3 and 4; the rest silent.
      {"internal", true, {0.5f, 0.5f, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0, 7, 7}},
      // External: deck 1 to 4 on "Out 1" to "Out 4", the third pair on "Out 5".
      {"external", false, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 7, 7}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EngineHarness harness;
    harness.startUp();
    harness.setOn("/Engine/MixerMode", test.internal);
    MixerBlock block;
    block.input->channelBuffers[5] = nullptr;  // a channel without a buffer is skipped everywhere
    harness.engine->driveAudio(block.input.get(), block.output.get());
    for (int channel = 0; channel < 12; ++channel)
      if (channel != 5) {
        EXPECT_EQ(block.first(channel), test.expected[channel]) << "channel " << channel;
      }
    EXPECT_EQ(block.output->servedChannels[0], 0x3dfu) << "channels 0 to 9 with a buffer, and no others";
  }
}

TEST(EngineDrive, ReWireDoorPassesTempoAndPhaseAndReportsAChangedTempo) {
  struct Case {
    const char* name;
    int mode;
    int position;
    uint32_t tempoField;
    double deviceTempo;  // 0: the device keeps the host's
    const char* seen;    // what the device was handed
    int tempoEvent;      // -1: none
  };
  const Case cases[] = {
      {"120 bpm at half a bar", kRWTransportPlaying, 30720, 120000, 0.0, "tempo=120 phase=0.5", -1},
      {"stopped", kRWTransportStopped, 30720, 120000, 0.0, "tempo=120 phase=-1", -1},
      {"a position before the start", kRWTransportPlaying, -15360, 120000, 0.0, "tempo=120 phase=0.75", -1},
      {"the engine's master deck runs at 121.5", kRWTransportPlaying, 0, 120000, 121.5, "tempo=120 phase=0", 121500},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EngineHarness harness;
    harness.startUp();
    harness.components->deviceTempo = test.deviceTempo;
    harness.components->log.clear();
    MixerBlock block;
    block.input->transportMode = test.mode;
    block.input->playPosition = test.position;
    block.input->tempo = test.tempoField;
    harness.engine->driveAudio(block.input.get(), block.output.get());
    EXPECT_EQ(harness.components->log.countStarting(std::string("device.getTempoAndBeat ") + test.seen), 1)
        << ::testing::PrintToString(harness.components->log.lines());
    if (test.tempoEvent < 0) {
      EXPECT_EQ(block.output->eventCount, 0);
    } else {
      ASSERT_EQ(block.output->eventCount, 1);
      RWTempoEvent event;
      std::memcpy(&event, &block.events[0], sizeof event);
      EXPECT_EQ(event.type, kRWEventTempo);
      EXPECT_EQ(event.tempo, static_cast<uint32_t>(test.tempoEvent));
    }
  }
}

TEST(EngineDrive, ReWireBlockBeforeTheStartUpOnlySilencesTheRequestedChannels) {
  EngineHarness harness;
  MixerBlock block;
  block.input->requestedChannels[0] = 0x3;  // channels 0 and 1
  harness.engine->driveAudio(block.input.get(), block.output.get());
  EXPECT_EQ(block.first(0), 0.0f);
  EXPECT_EQ(block.first(1), 0.0f);
  EXPECT_EQ(block.first(2), 7.0f);
  EXPECT_EQ(block.output->servedChannels[0], 0u);
  EXPECT_EQ(block.output->eventCount, 0);
}

}  // namespace EngineDriveTestLocal
}  // namespace EngineTest
