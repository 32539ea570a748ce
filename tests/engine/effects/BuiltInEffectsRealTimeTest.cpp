// The rule of the audio thread with the first set of built-in effects: while the engine thread
// moves their knobs and buttons, flips the triplet mode and the master settings, switches them off
// and on (which rebuilds their units) and changes their send modes, the blocks of four racks take
// no lock, allocate nothing and never wait.
#include <gtest/gtest.h>

#include "tests/engine/effects/OneEffectRack.h"
#include "tests/engine/effects/QuietAudioThread.h"

namespace BuiltInEffectsRealTimeTestLocal {

constexpr int kRacks = 4;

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
  // About one change of knob, button and triplet mode per block.
  expectQuietAudioThread(racks, renders, 8000, 4000, [&](int change) {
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
  });
}

}  // namespace BuiltInEffectsRealTimeTestLocal
