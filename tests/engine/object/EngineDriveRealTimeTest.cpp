// The engine's audio drive as a real audio thread runs it: a thread of its own drives 10,000 blocks
// while the test's thread plays the engine thread and ticks beside it. Each block the audio device
// sets properties of every controller-facing kind from the audio thread and the engine thread hands
// over received changes of real-time properties. Once warm, the audio thread must not take heap
// memory, lock a mutex, sleep or wait.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "EngineTestHarness.h"
#include "HostBlock.h"
#include "common/state/translators/IntegerTranslator.h"
#include "common/state/translators/MeterTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "support/ThreadActivity.h"

namespace EngineTest {
namespace EngineDriveRealTimeTestLocal {

namespace Activity = Velk::ThreadActivity;

constexpr int kFrames = 256;
constexpr int kWarmUpBlocks = 200;
constexpr int kBlocks = 10000;
// Blocks per engine tick: a real host's blocks come in time, about four of these per 30 ms tick.
constexpr int kBlocksPerTick = 4;

TEST(EngineDriveRealTime, WarmAudioThreadNeitherAllocatesNorLocksNorSleeps) {
  if (!Activity::isAvailable())
    GTEST_SKIP() << "sanitizer build: thread activity is not counted";
  EngineHarness harness;
  harness.startUp();
  ASSERT_TRUE(harness.engine->isInitialised());
  StateMap* map = harness.map();

  // What a deck publishes from the audio thread, made on the engine thread first.
  Property* level = map->createProperty("/Engine/Deck1/Test/Level", MeterTranslator::createInitialState(), true);
  Property* fader =
      map->createProperty("/Engine/Deck1/Test/Fader",
                          NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0.0f, 1.0f, 0.01f, "%.2f"), true);
  Property* position =
      map->createProperty("/Engine/Deck1/Test/Position", IntegerTranslator::createInitialState(0), true);
  Property* playing = map->createProperty("/Engine/Deck1/Test/Playing",
                                          TwoStateTranslator::createInitialState(false, false, "Off", "On"), true);
  // What the panel changes and the audio thread applies.
  Property* pitch = map->createProperty("/Engine/Deck1/Test/Pitch", IntegerTranslator::createInitialState(0), true);
  harness.engine->realTimeStateMap()->addRealTimeProperty(pitch);
  ilx::RefPtr<MeterTranslator> meter = level->translatorAs<MeterTranslator>();
  ilx::RefPtr<NormalizedFloatTranslator> slider = fader->translatorAs<NormalizedFloatTranslator>();
  ilx::RefPtr<IntegerTranslator> counter = position->translatorAs<IntegerTranslator>();
  ilx::RefPtr<TwoStateTranslator> button = playing->translatorAs<TwoStateTranslator>();
  ASSERT_TRUE(meter && slider && counter && button);

  std::atomic<int> blocksDone{0};
  harness.components->recordBlocks = false;
  harness.components->onBlock = [&](int) {
    const int block = blocksDone.load(std::memory_order_relaxed);
    meter->setValue(static_cast<float>(block % 100) / 100.0f, 0, 0);
    slider->setValue(static_cast<float>(block % 50) / 50.0f, 0, 0);
    counter->setValue(block);
    button->setState(block % 2 == 0);
  };

  Activity::Total counted;
  HostBlock host(kFrames);
  std::atomic<int> ticksDone{0};
  std::atomic<bool> audioDone{false};
  std::thread audio([&] {
    std::optional<Activity::Scope> scope;
    for (int block = 0; block < kBlocks; ++block) {
      if (block == kWarmUpBlocks)
        scope.emplace(counted);
      host.drive(*harness.engine);
      blocksDone.store(block + 1, std::memory_order_release);
      // Keeps in step with the engine thread as a sound card's clock would; the wait is the
      // pacing's, not the engine's, so it is not counted.
      Activity::Pause pacing;
      while (ticksDone.load(std::memory_order_acquire) < (block + 1) / kBlocksPerTick)
        std::this_thread::yield();
    }
    scope.reset();
    audioDone.store(true, std::memory_order_release);
  });
  // The engine thread: ticks, the panel's changes of the real-time property, the frames sent.
  int received = 0;
  while (!audioDone.load(std::memory_order_acquire)) {
    if (blocksDone.load(std::memory_order_acquire) / kBlocksPerTick > ticksDone.load(std::memory_order_relaxed)) {
      map->receiveState(pitch->path().c_str(), IntegerTranslator::createInitialState(++received));
      harness.ticks(1);
      for (int pipe = 0; pipe < 4; ++pipe)
        harness.device->takeFrames(pipe);
      ticksDone.fetch_add(1, std::memory_order_release);
    }
    std::this_thread::yield();
  }
  audio.join();
  harness.components->onBlock = nullptr;
  harness.ticks(1);

  const Activity::Counts counts = counted.counts();
  EXPECT_EQ(counts.allocations(), 0) << counts;
  EXPECT_EQ(counts.releases(), 0) << counts;
  EXPECT_EQ(counts.mutexLocks, 0) << counts;
  EXPECT_EQ(counts.blockingCalls(), 0) << counts;
  EXPECT_EQ(harness.engine->realTimeStateMap()->droppedRealTimeSends(), 0);
  // The blocks did their work: the last values the audio thread set, and the panel's last change
  // applied on the audio thread, are the properties' states.
  EXPECT_EQ(counter->value(), kBlocks - 1);
  EXPECT_EQ(button->state(), (kBlocks - 1) % 2 == 0);
  // The panel's last change may arrive after the last block; every earlier one was applied.
  const int applied = pitch->translatorAs<IntegerTranslator>()->value();
  EXPECT_GE(applied, received - 1);
  EXPECT_LE(applied, received);
  EXPECT_EQ(harness.engine->realTimeStateMap()->refusedRealTimeLookups(), 0);
}

}  // namespace EngineDriveRealTimeTestLocal
}  // namespace EngineTest
