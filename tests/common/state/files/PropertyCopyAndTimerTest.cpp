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
  EXPECT_EQ(observer.events, std::vector<std::string>({"translator /Engine/Deck2/Deck/Speed",
                                                       "state /Engine/Deck2/Deck/Speed"}));
  EXPECT_EQ(pipe.frames.size(), 1);  // sent to the peer
  const int32_t changed = 99;
  source->patchState(0, &changed, sizeof changed);  // in place: the copy must not share the bytes
  EXPECT_EQ(source->state().read<int32_t>(0), 99);
  EXPECT_EQ(target->state().read<int32_t>(0), 120);
  target->removeObserver(&observer);
}

TEST(PrecisionTimer, ReadingsFollowTheWallClock) {
  PrecisionTimer timer;
  EXPECT_TRUE(timer.hasPerformanceCounter());
  const auto wallStart = std::chrono::steady_clock::now();
  const double start = timer.elapsedSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const double end = timer.elapsedSeconds();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  EXPECT_GE(end - start, 0.2);
  EXPECT_NEAR(end - start, wall, 0.005);
}

}  // namespace
