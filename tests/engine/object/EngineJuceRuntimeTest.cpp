// The engine's JUCE message manager, built into the test with the engine object (the test's thread
// plays the engine thread): made by the start-up on the engine thread, run by the engine's ticks,
// deleted with the engine object, again and again in one process; and one the process had before is
// left to whoever made it. JUCE's log lines reach the engine's message handler.
#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <QDeadlineTimer>
#include <atomic>
#include <thread>

#include "EngineTestHarness.h"
#include "engine/object/EngineJuceRuntime.h"
#include "fakes/WarningCapture.h"

namespace EngineTest {
namespace {

/// Posts a callback to the process's message manager from another thread, as JUCE's own threads do.
void postFromAnotherThread(std::atomic<bool>& ran) {
  std::thread poster([&] { juce::MessageManager::callAsync([&] { ran = true; }); });
  poster.join();
}

TEST(EngineJuceRuntime, TheStartUpMakesAMessageManagerThatTheTicksRunAndTheEngineDeletes) {
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    auto harness = std::make_unique<EngineHarness>();
    EXPECT_EQ(juce::MessageManager::getInstanceWithoutCreating(), nullptr) << "not before the start-up";
    harness->startUp();
    juce::MessageManager* manager = juce::MessageManager::getInstanceWithoutCreating();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->isThisTheMessageThread()) << "the engine thread is its message thread";

    std::atomic<bool> ran{false};
    postFromAnotherThread(ran);
    EXPECT_FALSE(ran) << "only a tick runs it";
    harness->ticks(1);
    EXPECT_TRUE(ran);

    // A JUCE timer: its thread posts the callback, which a later tick runs.
    std::atomic<bool> fired{false};
    juce::Timer::callAfterDelay(1, [&] { fired = true; });
    const QDeadlineTimer deadline(10000);
    while (!fired && !deadline.hasExpired()) {
      harness->ticks(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(fired);

    // What is still queued when the engine goes is dropped with the manager.
    std::atomic<bool> late{false};
    postFromAnotherThread(late);
    harness.reset();
    EXPECT_EQ(juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    EXPECT_FALSE(late);
  }
}

TEST(EngineJuceRuntime, AMessageManagerTheProcessHadBeforeIsLeftToItsOwner) {
  juce::MessageManager* own = juce::MessageManager::getInstance();
  {
    EngineHarness harness;
    harness.startUp();
    EXPECT_EQ(juce::MessageManager::getInstanceWithoutCreating(), own);
    std::atomic<bool> ran{false};
    postFromAnotherThread(ran);
    harness.ticks(3);
    EXPECT_FALSE(ran) << "the engine runs only a message manager of its own";
  }
  EXPECT_EQ(juce::MessageManager::getInstanceWithoutCreating(), own);
  juce::DeletedAtShutdown::deleteAll();
  juce::MessageManager::deleteInstance();
}

TEST(EngineJuceRuntime, JucesLogLinesBecomeEngineMessagesWhileItLives) {
  WarningCapture capture;
  {
    EngineJuceRuntime runtime;
    juce::Logger::writeToLog("Aborting recording");
  }
  juce::Logger::writeToLog("after the runtime");
  EXPECT_EQ(capture.debugLines(), QStringList{"Aborting recording"});
  EXPECT_EQ(juce::Logger::getCurrentLogger(), nullptr);
}

}  // namespace
}  // namespace EngineTest
