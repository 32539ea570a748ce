#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../StateTestSupport.h"
#include "common/state/files/PrecisionTimer.h"
#include "common/state/files/PropertyCopy.h"
#include "common/state/translators/IntegerTranslator.h"
#include "fakes/LoopbackPipe.h"

namespace {

TEST(PropertyCopy, TheTargetGetsItsOwnCopy) {
  LoopbackPipe pipe;
  MapWithFactory map(&pipe);
  EXPECT_FALSE(copyPropertyState(map.map.get(), "/Engine/Deck1/Deck/Speed", "/Engine/Deck2/Deck/Speed"));
  EXPECT_TRUE(map->paths().empty());  // neither property was created
  map->getProperty("/Engine/Empty");
  EXPECT_FALSE(copyPropertyState(map.map.get(), "/Engine/Empty", "/Engine/Target"));
  EXPECT_FALSE(map->hasProperty("/Engine/Target"));

  Property* source = map->getProperty("/Engine/Deck1/Deck/Speed");
  source->setStateRaw(IntegerTranslator::createInitialState(120));
  Property* target = map->getProperty("/Engine/Deck2/Deck/Speed");
  RecordingObserver observer;
  target->addObserver(&observer);
  observer.events.clear();
  pipe.frames.clear();

  ASSERT_TRUE(copyPropertyState(map.map.get(), "/Engine/Deck1/Deck/Speed", "/Engine/Deck2/Deck/Speed"));
  EXPECT_EQ(target->state().read<int32_t>(0), 120);
  EXPECT_EQ(observer.events,
            std::vector<std::string>({"translator /Engine/Deck2/Deck/Speed", "state /Engine/Deck2/Deck/Speed"}));
  EXPECT_EQ(pipe.frames.size(), 1);  // sent to the peer
  const int32_t changed = 99;
  source->patchState(0, &changed, sizeof changed);  // in place: the copy must not share the bytes
  EXPECT_EQ(source->state().read<int32_t>(0), 99);
  EXPECT_EQ(target->state().read<int32_t>(0), 120);
  target->removeObserver(&observer);
}

// Two readings of the timer are bracketed by readings of the monotonic clock: the timer's interval
// holds the inner pair's and lies within the outer pair's, however long the machine keeps the
// test from running between them.
TEST(PrecisionTimer, ReadingsFollowTheMonotonicClock) {
  using Clock = std::chrono::steady_clock;
  auto seconds = [](Clock::duration interval) { return std::chrono::duration<double>(interval).count(); };
  constexpr double kRounding = 1e-6;  // the readings' conversion to double seconds
  PrecisionTimer timer;
  EXPECT_TRUE(timer.hasPerformanceCounter());
  const Clock::time_point outerStart = Clock::now();
  const double start = timer.elapsedSeconds();
  const Clock::time_point innerStart = Clock::now();
  while (Clock::now() - innerStart < std::chrono::milliseconds(20))
    std::this_thread::yield();
  const Clock::time_point innerEnd = Clock::now();
  const double end = timer.elapsedSeconds();
  const Clock::time_point outerEnd = Clock::now();
  EXPECT_GE(end - start, seconds(innerEnd - innerStart) - kRounding);
  EXPECT_LE(end - start, seconds(outerEnd - outerStart) + kRounding);
}

}  // namespace
