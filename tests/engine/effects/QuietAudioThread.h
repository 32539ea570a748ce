#pragma once
// The check of the audio thread's rule with real racks: their blocks run on an audio thread of
// their own while the test's thread plays the engine thread, making its changes spread over the
// counted blocks and running the racks' idle after each; the counted blocks must take no lock,
// allocate nothing and never wait. The sanitizer builds run the same traffic for their own checks.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "support/ThreadActivity.h"
#include "support/WaitUntil.h"
#include "tests/engine/effects/EffectRender.h"

/// renders: one per rack, with idleAfterBlock off. change(n) makes the engine thread's n-th change.
inline void expectQuietAudioThread(const std::vector<std::unique_ptr<DeckEffectsRack>>& racks,
                                   const std::vector<std::unique_ptr<RackRender>>& renders, int countedBlocks,
                                   int changes, const std::function<void(int)>& change) {
  constexpr int kWarmBlocks = 200;
  Velk::ThreadActivity::Total total;
  std::atomic<int> counted{0};
  std::atomic<bool> engineDone{false};
  std::thread audio([&] {
    std::vector<double> left(RackRender::kBlock), right(RackRender::kBlock);
    auto block = [&](int n) {
      for (int i = 0; i < RackRender::kBlock; ++i)
        left[i] = right[i] = ((n + i) % 97) / 97.0 - 0.5;
      for (const auto& render : renders)
        render->runBlock(left.data(), right.data(), RackRender::kBlock);
    };
    for (int n = 0; n < kWarmBlocks; ++n)
      block(n);
    Velk::ThreadActivity::Scope counting(total);
    for (int n = 0; n < countedBlocks || !engineDone.load(); ++n) {
      block(n);
      counted.fetch_add(1, std::memory_order_relaxed);
    }
  });

  for (int n = 0; n < changes; ++n) {
    change(n);
    for (const auto& rack : racks)
      rack->idle();
    // Spread the changes over the counted blocks; a loaded machine only slows both sides.
    const int due = n * countedBlocks / changes;
    if (!TestSupport::waitFor([&] { return counted.load(std::memory_order_relaxed) >= due; }, 120000))
      break;  // the audio thread stalled: reported below
  }
  engineDone.store(true);
  audio.join();
  ASSERT_GE(counted.load(), countedBlocks);
  for (const auto& rack : racks)
    rack->idle();
  if (!Velk::ThreadActivity::isAvailable())
    GTEST_SKIP() << "sanitizer build: the traffic ran, thread activity is not counted";
  const Velk::ThreadActivity::Counts counts = total.counts();
  EXPECT_EQ(counts.allocations(), 0) << counts;
  EXPECT_EQ(counts.releases(), 0) << counts;
  EXPECT_EQ(counts.mutexLocks, 0) << counts;
  EXPECT_EQ(counts.blockingCalls(), 0) << counts;
}
