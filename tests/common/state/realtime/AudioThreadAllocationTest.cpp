// A warmed-up audio thread makes no heap allocation: blocks that apply handed-over receives and
// queue states, sets and commands, even past a full queue, while the engine thread writes them.
// Every allocation in this executable goes through the malloc below, which counts only while the
// audio thread has switched counting on. Sanitizers bring their own allocator, so there the test
// is skipped.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "RealTimeTestSupport.h"
#include "fakes/WarningCapture.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELK_COUNTS_ALLOCATIONS 0
#else
#define VELK_COUNTS_ALLOCATIONS 1
#endif

namespace {

thread_local bool tCountAllocations = false;
std::atomic<long long> gCountedAllocations{0};

/// Counts the properties' notifications without allocating.
class CountingObserver : public Property::Observer {
public:
  void stateChanged(Property*) override { ++calls; }
  int calls = 0;
};

TEST(AudioThreadAllocations, WarmedUpAudioThreadNeverAllocates) {
  if (!VELK_COUNTS_ALLOCATIONS)
    GTEST_SKIP() << "the sanitizer's allocator cannot be counted";
  constexpr int kCapacity = 64;
  constexpr int kWarmUpBlocks = 5;
  constexpr int kBlocks = 200;
  constexpr int kPaths = 8;
  constexpr int kSendsPerBlock = 3 * kPaths;  // a state, a set and a command per path

  RealTimeMap engine(kCapacity);
  Property* songPosition = engine.property("/Engine/Deck1/PlayCue/SongPosition", integer(0));
  engine->addRealTimeProperty(songPosition);
  CountingObserver observer;
  songPosition->addObserver(&observer);
  observer.calls = 0;
  std::vector<std::string> paths;
  for (int i = 0; i < kPaths; ++i)
    paths.push_back(engine.property("/Engine/Deck" + std::to_string(i) + "/Meter", slider(0))->path());
  std::vector<State> values;
  for (int i = 0; i < kBlocks; ++i)
    values.push_back(slider(i));
  const State command = intState(kSliderSet, 5);
  const std::string overflowPath = engine.property("/Engine/Overflow", slider(0))->path();

  TestThread audio;
  WarningCapture warnings;
  int receives = 0;
  for (int block = 0; block < kBlocks; ++block) {
    if (block % 3 == 0) {
      engine->receiveState(songPosition->path().c_str(), integer(block));
      ++receives;
    }
    const bool overflows = block % 10 == 9;
    audio.run([&] {
      tCountAllocations = block >= kWarmUpBlocks;
      engine->setRealTimeThread();
      engine->processPendingReceives();
      for (int i = 0; i < kSendsPerBlock; ++i) {
        const std::string& path = paths[i % kPaths];
        switch (i / kPaths % 3) {
          case 0:
            engine->sendState(path, values[block]);
            break;
          case 1:
            engine->sendSet(path, values[block]);
            break;
          default:
            engine->sendSetViaTranslator(path, command);
            break;
        }
      }
      // Every tenth block sends more than the queue holds.
      if (overflows)
        for (int i = 0; i < 2 * kCapacity; ++i)
          engine->sendState(overflowPath, values[block]);
      tCountAllocations = false;
    });
    engine->processQueues();
  }

  EXPECT_EQ(gCountedAllocations.load(), 0);
  // The blocks did what they claim: receives applied, sends written, overflows dropped.
  EXPECT_EQ(observer.calls, receives);
  // Per path and block a set (which replaced the state) and a command; one state per overflow.
  constexpr int kOverflowBlocks = kBlocks / 10;
  EXPECT_EQ(engine.pipe.frames.size(), kBlocks * kPaths * 2 + kOverflowBlocks);
  EXPECT_EQ(engine->droppedRealTimeSends(), kOverflowBlocks * (2 * kCapacity - (kCapacity - kSendsPerBlock)));
  EXPECT_FALSE(warnings.warnings().isEmpty());
}

}  // namespace

#if VELK_COUNTS_ALLOCATIONS
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* memory, size_t size);
extern "C" void* malloc(size_t size) {
  if (tCountAllocations)
    gCountedAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
  if (tCountAllocations)
    gCountedAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* memory, size_t size) {
  if (tCountAllocations)
    gCountedAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(memory, size);
}
#endif
