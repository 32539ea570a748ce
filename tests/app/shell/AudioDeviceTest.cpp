// The audio callback: forwarding blocks to the current DSP, silence without one, the format rules
// of about-to-start and attaching, attaching while blocks are running, and the blocks whose own
// work outlasted their period.

#include <sched.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/AudioDevice.h"
#include "support/StallWitness.h"
#include "support/ThreadCpuTime.h"

namespace {

/// A DSP that records what the callback tells it.
class RecordingDSP : public iDSP {
public:
  void setAudioFormat(double sampleRate, int blockSize) override { formats.push_back({sampleRate, blockSize}); }
  void audioStopped() override { ++stops; }
  bool requestClose() override { return true; }
  void process(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
               int numFrames) override {
    lastInputs = inputs;
    lastNumInputs = numInputs;
    lastOutputs = outputs;
    lastNumOutputs = numOutputs;
    lastFrames = numFrames;
    if (blockFor.count() > 0) {
      inside = true;
      std::this_thread::sleep_for(blockFor);
      finished = true;
    }
    if (workFor.count() > 0) {
      const auto until = TestSupport::threadCpuTime() + workFor;
      while (TestSupport::threadCpuTime() < until) {
      }
    }
    if (moveTo >= 0) {
      cpu_set_t only;
      CPU_ZERO(&only);
      CPU_SET(moveTo, &only);
      sched_setaffinity(0, sizeof only, &only);
    }
    ++blocks;
  }

  /// A processor the block moves the calling thread to at its end; -1 leaves it where it runs.
  int moveTo = -1;
  std::vector<std::pair<double, int>> formats;
  int stops = 0;
  std::atomic<int> blocks{0};
  const float* const* lastInputs = nullptr;
  int lastNumInputs = 0;
  float* const* lastOutputs = nullptr;
  int lastNumOutputs = 0;
  int lastFrames = 0;
  std::chrono::milliseconds blockFor{0};  // waits this long in a block
  std::chrono::microseconds workFor{0};   // computes this long in a block, on its own clock
  std::atomic<bool> inside{false};
  std::atomic<bool> finished{false};
};

void runBlock(AudioDevice& device, float* const* outputs, int numOutputs, int frames) {
  const juce::AudioIODeviceCallbackContext context{};
  device.audioDeviceIOCallbackWithContext(nullptr, 0, outputs, numOutputs, frames, context);
}

TEST(AudioDevice, WithoutDspEveryOutputIsSilent) {
  AudioDevice device;
  std::vector<float> left(64, 0.5f), right(64, 0.5f);
  float* outputs[] = {left.data(), right.data()};
  runBlock(device, outputs, 2, 64);
  for (float sample : left)
    EXPECT_EQ(sample, 0.0f);
  for (float sample : right)
    EXPECT_EQ(sample, 0.0f);
}

TEST(AudioDevice, BlocksGoToTheDspUnchanged) {
  AudioDevice device;
  RecordingDSP dsp;
  device.setDSP(&dsp);
  std::vector<float> in(32), out(32);
  const float* inputs[] = {in.data()};
  float* outputs[] = {out.data()};
  device.audioDeviceIOCallbackWithContext(inputs, 1, outputs, 1, 32, juce::AudioIODeviceCallbackContext{});
  EXPECT_EQ(dsp.blocks.load(), 1);
  EXPECT_EQ(dsp.lastInputs, inputs);
  EXPECT_EQ(dsp.lastNumInputs, 1);
  EXPECT_EQ(dsp.lastOutputs, outputs);
  EXPECT_EQ(dsp.lastNumOutputs, 1);
  EXPECT_EQ(dsp.lastFrames, 32);
}

TEST(AudioDevice, FormatRulesOfStartAndAttach) {
  struct Case {
    const char* what;
    bool attachFirst;
    double rate;
    int block;
    bool accepted;               // stored and started
    int formatsToldAfterAttach;  // calls of setAudioFormat in all
  };
  const Case cases[] = {
      {"attached before the start: told at the start", true, 44100.0, 512, true, 1},
      {"attached to a running device: told at once", false, 48000.0, 256, true, 1},
      {"rate 0 is accepted, but an attach does not forward it", false, 0.0, 512, true, 0},
      {"block 0 is accepted, but an attach does not forward it", false, 44100.0, 0, true, 0},
      {"negative rate changes nothing", false, -1.0, 512, false, 0},
      {"rate above 192000 changes nothing", false, 192001.0, 512, false, 0},
      {"negative block changes nothing", true, 44100.0, -1, false, 0},
  };
  for (const Case& c : cases) {
    AudioDevice device;
    RecordingDSP dsp;
    if (c.attachFirst) {
      device.setDSP(&dsp);
      EXPECT_TRUE(dsp.formats.empty()) << c.what << ": nothing before the device starts";
    }
    device.setFormat(c.rate, c.block);
    if (!c.attachFirst)
      device.setDSP(&dsp);
    EXPECT_EQ(device.isStarted(), c.accepted) << c.what;
    EXPECT_EQ(device.sampleRate(), c.accepted ? c.rate : 0.0) << c.what;
    EXPECT_EQ(device.blockSize(), c.accepted ? c.block : 0) << c.what;
    ASSERT_EQ(static_cast<int>(dsp.formats.size()), c.formatsToldAfterAttach) << c.what;
    if (c.formatsToldAfterAttach == 1) {
      EXPECT_EQ(dsp.formats[0].first, c.rate) << c.what;
      EXPECT_EQ(dsp.formats[0].second, c.block) << c.what;
    }
  }
}

TEST(AudioDevice, StoppedTellsTheDspAndClearsStarted) {
  AudioDevice device;
  RecordingDSP dsp;
  device.setFormat(44100.0, 512);
  device.setDSP(&dsp);
  device.audioDeviceStopped();
  EXPECT_EQ(dsp.stops, 1);
  EXPECT_FALSE(device.isStarted());
}

TEST(AudioDevice, DetachingWaitsForTheBlockThatStillUsesTheOldDsp) {
  AudioDevice device;
  RecordingDSP dsp;
  dsp.blockFor = std::chrono::milliseconds(100);
  device.setDSP(&dsp);
  std::vector<float> out(16);
  float* outputs[] = {out.data()};
  std::thread audio([&] { runBlock(device, outputs, 1, 16); });
  while (!dsp.inside)
    std::this_thread::yield();
  device.setDSP(nullptr);
  EXPECT_TRUE(dsp.finished) << "setDSP returned while the old DSP was still processing";
  audio.join();
  runBlock(device, outputs, 1, 16);
  EXPECT_EQ(dsp.blocks.load(), 1) << "no block reaches a detached DSP";
}

// A block overruns on Velk's account only when its own work takes longer than the block lasts; a
// block that waits as long (as it does when a busy machine runs something else meanwhile) does not.
TEST(AudioDevice, OnlyABlockWhoseOwnWorkOutlastsItsPeriodCountsAsAnOverrun) {
  struct Case {
    const char* what;
    double rate;  // of the start; 0 leaves the blocks untimed
    int workMs, waitMs;
    int overruns;
    double longestAtLeastMs;
  };
  // 64 frames at 44100 Hz last 1.45 ms.
  const Case cases[] = {
      {"5 ms of work", 44100.0, 5, 0, 1, 5.0},
      {"5 ms of waiting", 44100.0, 0, 5, 0, 0.0},
      {"no work", 44100.0, 0, 0, 0, 0.0},
      {"work before any start tells the rate", 0.0, 5, 0, 0, 0.0},
  };
  for (const Case& c : cases) {
    AudioDevice device;
    RecordingDSP dsp;
    device.setFormat(c.rate, 64);
    device.setDSP(&dsp);
    dsp.workFor = std::chrono::milliseconds(c.workMs);
    dsp.blockFor = std::chrono::milliseconds(c.waitMs);
    std::vector<float> out(64);
    float* outputs[] = {out.data()};
    const int64_t before = TestSupport::monotonicNs();
    runBlock(device, outputs, 1, 64);
    const int64_t after = TestSupport::monotonicNs();
    EXPECT_EQ(device.ownOverruns(), c.overruns) << c.what;
    EXPECT_GE(device.longestBlockMs(), c.longestAtLeastMs) << c.what;
    if (c.waitMs > 0) {
      EXPECT_LT(device.longestBlockMs(), 1.45) << c.what << ": a wait is no work";
    }
    // The overrun is kept with the span it ran in, its CPU time and its period.
    const std::vector<AudioDevice::LateBlock> late = device.lateBlocks();
    ASSERT_EQ(late.size(), static_cast<std::size_t>(c.overruns)) << c.what;
    for (const AudioDevice::LateBlock& block : late) {
      EXPECT_LE(before, block.startNs) << c.what;
      EXPECT_LE(block.startNs + block.usedNs, block.endNs) << c.what << ": its work lies inside its span";
      EXPECT_LE(block.endNs, after) << c.what;
      EXPECT_GE(block.usedNs, c.workMs * 1000000) << c.what;
      EXPECT_NEAR(block.periodNs, 1e9 * 64 / 44100.0, 1.0) << c.what;
      EXPECT_GE(block.startProcessor, 0) << c.what << ": the processors it ran on are named";
      EXPECT_GE(block.endProcessor, 0) << c.what;
    }
    // A new start counts afresh.
    device.setFormat(44100.0, 64);
    EXPECT_EQ(device.ownOverruns(), 0) << c.what;
    EXPECT_EQ(device.longestBlockMs(), 0.0) << c.what;
    EXPECT_TRUE(device.lateBlocks().empty()) << c.what;
  }
}

// A late block that moved between processors names both: the one it began on and the one it
// ended on, so that what stalled either can be set beside it.
TEST(AudioDevice, ALateBlockNamesTheProcessorsItBeganAndEndedOn) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> processors;
  for (int processor = 0; processor < CPU_SETSIZE && processors.size() < 2; ++processor)
    if (CPU_ISSET(processor, &allowed))
      processors.push_back(processor);
  if (processors.size() < 2)
    GTEST_SKIP() << "one processor: a block cannot move";
  AudioDevice device;
  RecordingDSP dsp;
  device.setFormat(44100.0, 64);
  device.setDSP(&dsp);
  dsp.workFor = std::chrono::milliseconds(3);
  dsp.moveTo = processors[1];
  std::thread audio([&] {
    cpu_set_t first;
    CPU_ZERO(&first);
    CPU_SET(processors[0], &first);
    ASSERT_EQ(sched_setaffinity(0, sizeof first, &first), 0);
    std::vector<float> out(64);
    float* outputs[] = {out.data()};
    runBlock(device, outputs, 1, 64);
  });
  audio.join();
  const std::vector<AudioDevice::LateBlock> late = device.lateBlocks();
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0].startProcessor, processors[0]);
  EXPECT_EQ(late[0].endProcessor, processors[1]);
}

// Every overrun is counted, the first ones kept with their spans: a run of late blocks costs the
// audio thread no memory of its own.
TEST(AudioDevice, TheFirstOverrunsAreKeptAndEveryOneIsCounted) {
  AudioDevice device;
  RecordingDSP dsp;
  device.setFormat(192000.0, 64);  // 64 frames last 0.33 ms
  device.setDSP(&dsp);
  dsp.workFor = std::chrono::milliseconds(1);
  std::vector<float> out(64);
  float* outputs[] = {out.data()};
  const int blocks = AudioDevice::kKeptLateBlocks + 8;
  for (int i = 0; i < blocks; ++i)
    runBlock(device, outputs, 1, 64);
  EXPECT_EQ(device.ownOverruns(), blocks);
  const std::vector<AudioDevice::LateBlock> late = device.lateBlocks();
  ASSERT_EQ(late.size(), static_cast<std::size_t>(AudioDevice::kKeptLateBlocks));
  for (std::size_t i = 1; i < late.size(); ++i)
    EXPECT_LE(late[i - 1].endNs, late[i].startNs) << "kept in the order they ran";
}

}  // namespace
