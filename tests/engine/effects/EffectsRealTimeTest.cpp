// The rule of the audio thread, with real racks: while the engine thread swaps effects, switches
// them, changes send modes and the rack mode and moves knobs, mixes and taps, the blocks of four racks
// on an audio thread of their own take no lock, allocate nothing and never wait. The sanitizer builds
// run the same traffic for their own checks.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/ThreadActivity.h"
#include "support/WaitUntil.h"
#include "tests/engine/effects/EffectRender.h"

namespace {

constexpr int kRacks = 4;
constexpr int kWarmBlocks = 200;
constexpr int kCountedBlocks = 10000;
constexpr int kEngineChanges = 1000;

TEST(EffectsRealTime, AudioThreadNeitherLocksNorAllocatesWhileTheEngineThreadChangesEverything) {
  EffectRig rig;
  std::vector<std::unique_ptr<DeckEffectsRack>> racks;
  std::vector<std::unique_ptr<RackRender>> renders;
  for (int deck = 0; deck < kRacks; ++deck) {
    racks.push_back(std::make_unique<DeckEffectsRack>(deck, rig.listener.get(), linearEffects({{1, {0.5, 0.0}}})));
    renders.push_back(std::make_unique<RackRender>(*racks.back(), 120.0 + deck));
    renders.back()->idleAfterBlock = false;
    DeckEffectsRack& rack = *racks.back();
    const char* names[] = {"Delay", "Delay", "Reverb"};
    for (int place = 0; place < 3; ++place) {
      rack.setEffect(place, names[place]);
      rack.setEffectMix(place, 0.5);
      rack.setEffectKnob(place, 0, 0.5);
      rack.setEffectEnabled(place, true);
    }
    rack.setEffectTap(0, 375.0);
  }

  Velk::ThreadActivity::Total total;
  std::atomic<int> counted{0};
  std::atomic<bool> engineDone{false};
  std::thread audio([&] {
    std::vector<double> left(RackRender::kBlock), right(RackRender::kBlock);
    auto block = [&](int n) {
      for (int i = 0; i < RackRender::kBlock; ++i)
        left[i] = right[i] = ((n + i) % 97) / 97.0 - 0.5;
      for (auto& render : renders)
        render->runBlock(left.data(), right.data(), RackRender::kBlock);
    };
    for (int n = 0; n < kWarmBlocks; ++n)
      block(n);
    Velk::ThreadActivity::Scope counting(total);
    for (int n = 0; n < kCountedBlocks || !engineDone.load(); ++n) {
      block(n);
      counted.fetch_add(1, std::memory_order_relaxed);
    }
  });

  // The engine thread's traffic, spread over the counted blocks.
  const char* choices[] = {"Delay", "Reverb", " ", "Delay"};
  for (int change = 0; change < kEngineChanges; ++change) {
    DeckEffectsRack& rack = *racks[change % kRacks];
    const int place = change % 3;
    switch (change % 8) {
      case 0:
        rack.setEffect(place, choices[(change / 8) % 4]);
        rack.setEffectMix(place, 0.7);
        rack.setEffectEnabled(place, true);
        break;
      case 1:
        rack.setEffectEnabled(place, (change / 8) % 2 == 0);
        break;
      case 2:
        rack.setEffectSendMode(place, (change / 8) % 2 == 0);
        break;
      case 3:
        rack.setEffectKnob(place, 0, (change % 100) / 100.0);
        break;
      case 4:
        rack.setEffectMix(place, (change % 10) / 10.0);
        break;
      case 5:
        rack.setEffectTap(place, 100.0 + change % 400);
        break;
      case 6:
        rack.setEffectRackDefaultMode((change / 8) % 2 == 0);
        break;
      case 7:
        rack.setBypassed((change / 8) % 3 == 0);
        rack.setTripletMode((change / 8) % 2);
        break;
    }
    for (auto& each : racks)
      each->idle();
    // Spread the changes over the counted blocks; a loaded machine only slows both sides.
    const int due = change * kCountedBlocks / kEngineChanges;
    const bool kept = TestSupport::waitFor([&] { return counted.load(std::memory_order_relaxed) >= due; }, 120000);
    if (!kept)
      break;  // the audio thread stalled: reported below
  }
  engineDone.store(true);
  audio.join();
  ASSERT_GE(counted.load(), kCountedBlocks);
  for (auto& rack : racks)
    rack->idle();
  if (!Velk::ThreadActivity::isAvailable())
    GTEST_SKIP() << "sanitizer build: the traffic ran, thread activity is not counted";
  const Velk::ThreadActivity::Counts counts = total.counts();
  EXPECT_EQ(counts.allocations(), 0) << counts;
  EXPECT_EQ(counts.releases(), 0) << counts;
  EXPECT_EQ(counts.mutexLocks, 0) << counts;
  EXPECT_EQ(counts.blockingCalls(), 0) << counts;
}

}  // namespace
