// What the exchange cycle does on its thread once warm, counted: with automation, tracking,
// learning, keys and parameter changes going on, it allocates nothing and takes no lock and makes
// no blocking call but the ring locks and the wait for the engine's wake-up.

#include "VstHostTestSupport.h"

#include "support/ThreadActivity.h"

#include <gtest/gtest.h>

#include <optional>

using Velk::ThreadActivity::Counts;
using Velk::VstExchange::HostSlot;
using VstHostTest::InProcessHost;

TEST(VstExchangeActivity, TenThousandWarmBlocksAllocateNothingAndLockOnlyTheRings) {
  if (!Velk::ThreadActivity::isAvailable())
    GTEST_SKIP() << "sanitizer build: thread activity is not counted";
  InProcessHost host("gain", "automateevery=3", false);
  ASSERT_TRUE(host.ok());
  FakeVstEngine& engine = host.engine();
  Velk::Plugin& plugin = host.plugin();
  engine.setPump([&] { plugin.exchange(); });
  ASSERT_TRUE(engine.handshake());
  engine.setPump(nullptr);
  engine.control([](HostSlot& slot) {
    slot.tracked[0] = 3;
    slot.tracked[1] = 0;
    slot.trackedSetCounter = 1;
  });

  float in[512] = {};
  int learnRequests = 0;
  int changes = 0;
  auto runBlocks = [&](int blocks, Velk::ThreadActivity::Scope* counting) {
    for (int block = 0; block < blocks; ++block) {
      {
        std::optional<Velk::ThreadActivity::Pause> engineSide;
        if (counting)
          engineSide.emplace();
        // The engine's and the main thread's share of the work, not counted.
        if (block % 100 == 0) {
          engine.control([&](HostSlot& slot) {
            slot.learnMode = Velk::VstExchange::kLearnKnob;
            slot.learnRequestCounter = ++learnRequests;
          });
        }
        if (block % 50 == 25) {
          engine.control([&](HostSlot& slot) {
            slot.changeCounter = ++changes;
            slot.knobs[0] = {5, 0.25 + 0.001 * (block % 100)};
          });
        }
        if (block % 10 == 0)
          plugin.queueKey(block % 20 == 0, 65, 38, 0, false);
        const auto slot = engine.pluginSlot();
        engine.control([&](HostSlot& host) { host.keyAck = slot->keyCounter; });
        plugin.runBookkeeping();
        ASSERT_TRUE(engine.sendBlock(in, in, 512, 44100.0));
      }
      plugin.exchange();
      {
        std::optional<Velk::ThreadActivity::Pause> engineSide;
        if (counting)
          engineSide.emplace();
        ASSERT_TRUE(engine.receiveBlock(nullptr, nullptr, 512));
      }
    }
  };
  runBlocks(200, nullptr);  // warm

  const int before = engine.pluginSlot()->trackedUpdateCounter;
  const int keysBefore = engine.pluginSlot()->keyCounter;
  constexpr int kBlocks = 10000;
  Counts counts;
  {
    Velk::ThreadActivity::Scope counting;
    runBlocks(kBlocks, &counting);
    counts = counting.counts();
  }
  const auto slot = engine.pluginSlot();
  // The work really happened.
  EXPECT_GE(slot->trackedUpdateCounter - before, kBlocks);
  EXPECT_EQ(slot->learnAck, learnRequests);
  EXPECT_EQ(slot->learnedIndex, 3);
  EXPECT_EQ(slot->changeAck, changes);
  EXPECT_EQ(slot->keyCounter - keysBefore, kBlocks / 10);

  EXPECT_EQ(counts.allocations(), 0) << counts;
  EXPECT_EQ(counts.releases(), 0) << counts;
  EXPECT_EQ(counts.sleeps, 0) << counts;
  EXPECT_EQ(counts.futexCalls, 0) << counts;
  // Per block: the plug-in slot taken and published, the host slot pinned; one wait for the wake-up.
  EXPECT_EQ(counts.mutexLocks, 3 * kBlocks) << counts;
  EXPECT_EQ(counts.waits, kBlocks) << counts;
}
