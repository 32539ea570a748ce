// The rule of the audio thread with the first set of built-in effects: while the engine thread
// moves their knobs and buttons, flips the triplet mode and the master settings, switches them off
// and on (which rebuilds their units) and changes their send modes, the blocks of four racks on an
// audio thread of their own take no lock, allocate nothing and never wait.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/ThreadActivity.h"
#include "support/WaitUntil.h"
#include "tests/engine/effects/OneEffectRack.h"

namespace {

constexpr int kRacks = 4;
constexpr int kWarmBlocks = 200;
constexpr int kCountedBlocks = 8000;
constexpr int kEngineChanges = 4000;

TEST(BuiltInEffectsRealTime, AudioThreadNeitherLocksNorAllocatesWhileKnobsButtonsAndModesChange) {
  EffectRig rig;
  std::vector<std::unique_ptr<DeckEffectsRack>> racks;
  std::vector<std::unique_ptr<RackRender>> renders;
  const char* names[] = {"Dual-Filter", "Distortion", "Flanger", "Phaser", "Strobe"};
  for (int deck = 0; deck < kRacks; ++deck) {
    racks.push_back(std::make_unique<DeckEffectsRack>(deck, rig.listener.get()));
    renders.push_back(std::make_unique<RackRender>(*racks.back(), 120.0 + deck));
    renders.back()->idleAfterBlock = false;
    for (int place = 0; place < EffectsRack::kBuiltInPlaces; ++place) {
      racks.back()->setEffect(place, names[(deck + place) % 5]);
      racks.back()->setEffectMix(place, 0.5);
      racks.back()->setEffectEnabled(place, true);
    }
  }
  auto setMaster = [&](const char* name, float normalized) {
    rig.map->getProperty(std::string("/Engine/Master/") + name)
        ->setState(NormalizedFloatTranslator::createInitialState(normalized, normalized, 0.0f, 100.0f, 0.0f, "%.2f %%"),
                   false);
  };

  Velk::ThreadActivity::Total total;
  std::atomic<int> counted{0};
  std::atomic<bool> engineDone{false};
  std::thread audio([&] {
    std::vector<double> left(RackRender::kBlock), right(RackRender::kBlock);
    auto block = [&](int n) {
      for (int i = 0; i < RackRender::kBlock; ++i)
        left[i] = right[i] = ((n * 31 + i) % 97) / 97.0 - 0.5;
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

  for (int change = 0; change < kEngineChanges; ++change) {
    DeckEffectsRack& rack = *racks[change % kRacks];
    const int place = (change / kRacks) % EffectsRack::kBuiltInPlaces;
    rack.setEffectKnob(place, 0, (change % 101) / 100.0);
    rack.setEffectButton(place, 0, (change / 3) % 2);
    rack.setTripletMode((change / 5) % 2);
    switch (change % 16) {
      case 0:
        rack.setEffectEnabled(place, false);
        rack.setEffectEnabled(place, true);
        break;
      case 4:
        rack.setEffectSendMode(place, (change / 16) % 2 == 0);
        break;
      case 8:
        setMaster("PhaserResonance", (change % 7) / 6.0f);
        setMaster("DualFilterBandWidthRatio", (change % 5) / 4.0f);
        break;
      case 12:
        setMaster("FlangerHighFeedbackLimit", (change % 3) / 2.0f);
        rig.constant("/Constants/AdditionalGainStrobe", (change % 2) ? "0.8" : "1.2");
        break;
    }
    for (auto& each : racks)
      each->idle();
    // One change per counted block or so; a loaded machine only slows both sides.
    const int due = change * kCountedBlocks / kEngineChanges;
    if (!TestSupport::waitFor([&] { return counted.load(std::memory_order_relaxed) >= due; }, 120000))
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
