// The rule of the audio thread, with real racks: while the engine thread swaps effects, switches
// them, changes send modes and the rack mode and moves knobs, mixes and taps, the blocks of four racks
// on an audio thread of their own take no lock, allocate nothing and never wait. The sanitizer builds
// run the same traffic for their own checks.
#include <gtest/gtest.h>

#include "tests/engine/effects/QuietAudioThread.h"

namespace EffectsRealTimeTestLocal {

constexpr int kRacks = 4;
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

  // The engine thread's traffic, spread over the counted blocks.
  const char* choices[] = {"Delay", "Reverb", " ", "Delay"};
  expectQuietAudioThread(racks, renders, kCountedBlocks, kEngineChanges, [&](int change) {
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
  });
}

}  // namespace EffectsRealTimeTestLocal
