// The engine host's block path as a sound card's callback runs it: the driver, with the real
// engine library loaded and its device open, drives 10,000 blocks from a thread of its own with
// buses routed to the card's channels. Once warm, that thread takes no heap memory, locks no
// mutex, and neither sleeps nor waits.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "ShellTestSupport.h"
#include "app/shell/VelkDSPDriver.h"
#include "support/ThreadActivity.h"

namespace {

namespace Activity = Velk::ThreadActivity;

constexpr int kFrames = 256;
constexpr int kWarmUpBlocks = 100;
constexpr int kBlocks = 10000;

using HostDriverRealTime = ShellTest::ShellEnvironment;

TEST_F(HostDriverRealTime, WarmBlockPathNeitherAllocatesNorLocksNorSleeps) {
  if (!Activity::isAvailable())
    GTEST_SKIP() << "sanitizer build: thread activity is not counted";
  auto driver = std::make_unique<VelkDSPDriver>();
  ASSERT_TRUE(driver->isMixerOpen());
  ASSERT_TRUE(driver->loadEngine(VELK_ENGINE_LIBRARY, true));
  driver->setAudioFormat(44100.0, kFrames);
  VelkDSPRouting& routing = driver->routing();
  routing.masterOutput = 1;
  routing.cueOutput = 3;
  routing.deckOutputs[0] = 5;
  routing.lineInputs[0] = 1;
  routing.furtherInput = 3;

  std::vector<std::vector<float>> outputBuffers(6, std::vector<float>(kFrames, 0.25f));
  std::vector<std::vector<float>> inputBuffers(4, std::vector<float>(kFrames, 0.5f));
  std::vector<float*> outputs;
  std::vector<const float*> inputs;
  for (auto& buffer : outputBuffers)
    outputs.push_back(buffer.data());
  for (auto& buffer : inputBuffers)
    inputs.push_back(buffer.data());

  Activity::Total counted;
  std::thread callback([&] {
    std::optional<Activity::Scope> scope;
    for (int block = 0; block < kBlocks; ++block) {
      if (block == kWarmUpBlocks)
        scope.emplace(counted);
      driver->process(inputs.data(), static_cast<int>(inputs.size()), outputs.data(), static_cast<int>(outputs.size()),
                      kFrames);
    }
  });
  callback.join();

  const Activity::Counts counts = counted.counts();
  EXPECT_EQ(counts.allocations(), 0) << counts;
  EXPECT_EQ(counts.releases(), 0) << counts;
  EXPECT_EQ(counts.mutexLocks, 0) << counts;
  EXPECT_EQ(counts.blockingCalls(), 0) << counts;
  EXPECT_EQ(driver->drivenBlocks(), static_cast<quint64>(kBlocks));
  driver.reset();
}

}  // namespace
