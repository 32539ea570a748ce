// The brake, repeat, reverse, beat-reverse, re-order, compressor, feedback and resonator effects
// under a minute of loud noise each, through every knob end and middle, button state and mode: the
// output stays finite and bounded. And the rule of the audio thread with them: while the engine
// thread moves their buttons, knobs, mixes and switches (captures) every block, the blocks take no
// lock, allocate nothing and make no system call.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/effects/OneEffectRack.h"
#include "tests/engine/effects/QuietAudioThread.h"

namespace BuiltInEffectsSoakTestLocal {

const char* const kEffects[] = {"Brake",    "Repeat",     "Reverse",  "Beat-Reverse",
                                "Re-Order", "Compressor", "Feedback", "Resonator"};

// Noise at -6 dBFS: the resonator's long ring at the highest note amplifies a note's own frequency
// about thirty times, so full-scale noise would ring past the bound by design.
constexpr double kLevel = 0.5;

TEST(BuiltInEffectsSoak, AMinuteOfNoiseThroughEverySettingStaysFiniteAndBounded) {
  for (const char* name : kEffects) {
    OneEffectRack effect(name);
    effect.rack.setEffectRackDefaultMode(false);
    double peak = 0.0;
    int second = 0;
    for (double knob : {0.0, 0.5, 1.0})
      for (int button : {0, 1})
        for (bool send : {false, true}) {
          effect.rack.setEffectKnob(0, 0, knob);
          effect.rack.setEffectButton(0, 0, button);
          effect.rack.setEffectSendMode(0, send);
          for (int part = 0; part < 5; ++part, ++second) {
            std::vector<double> left = noise(44100, 2 * second, kLevel), right = noise(44100, 2 * second + 1, kLevel);
            effect.render.run(left, right);
            for (size_t i = 0; i < left.size(); ++i) {
              ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << name << " " << second;
              peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
            }
          }
        }
    EXPECT_LE(peak, 4.0) << name;
  }
}

TEST(BuiltInEffectsSoak, WithoutAValidRateTheInputPassesUntilTheRateIsValid) {
  for (const char* name : kEffects) {
    OneEffectRack effect(name);
    effect.rack.setEffectKnob(0, 0, 0.7);
    effect.rack.setEffectButton(0, 0, 1);
    effect.render.runConstant(0.0, 20 * RackRender::kBlock);  // the mix reaches 1
    for (double rate : {0.0, -44100.0}) {
      effect.rack.setSampleRate(rate);
      const std::vector<double> in = noise(8 * RackRender::kBlock, 21, 0.5);
      EXPECT_EQ(effect.render.runMono(in), in) << name << " " << rate;
    }
    effect.rack.setSampleRate(RackRender::kRate);
    for (double y : effect.render.runMono(noise(44100, 22, 0.5)))
      ASSERT_TRUE(std::isfinite(y)) << name;
  }
}

TEST(BuiltInEffectsRealTime, AudioThreadNeitherLocksNorAllocatesWhileTheEngineThreadPlaysTheEffects) {
  constexpr int kRacks = 2;
  EffectRig rig;
  std::vector<std::unique_ptr<DeckEffectsRack>> racks;
  std::vector<std::unique_ptr<RackRender>> renders;
  for (int deck = 0; deck < kRacks; ++deck) {
    racks.push_back(std::make_unique<DeckEffectsRack>(deck, rig.listener.get()));
    renders.push_back(std::make_unique<RackRender>(*racks.back(), 120.0 + deck));
    renders.back()->idleAfterBlock = false;
    for (int place = 0; place < 4; ++place) {
      racks.back()->setEffect(place, kEffects[deck * 4 + place]);
      racks.back()->setEffectMix(place, 0.8);
      racks.back()->setEffectEnabled(place, true);
    }
  }
  expectQuietAudioThread(racks, renders, 4000, 2000, [&](int change) {
    DeckEffectsRack& rack = *racks[change % kRacks];
    const int place = (change / kRacks) % 4;
    switch (change % 5) {
      case 0:
        rack.setEffectButton(place, 0, (change / 5) % 2);
        break;
      case 1:
        rack.setEffectKnob(place, 0, (change % 100) / 100.0);
        break;
      case 2:
        rack.setEffectEnabled(place, (change / 5) % 3 != 0);
        break;
      case 3:
        rack.setEffectMix(place, (change % 10) / 10.0);
        break;
      case 4:
        rack.setTripletMode((change / 5) % 2);
        rack.setBypassed((change / 5) % 7 == 0);
        break;
    }
  });
}

}  // namespace BuiltInEffectsSoakTestLocal
