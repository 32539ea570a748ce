// The effect slot node on real racks: the program's own effects behind the slots of real signal
// paths, whose decks play a fake source's tone. A chosen "Brake" starts fully wet and its button
// brakes the deck's audio to silence; any other chosen effect is heard at once, also in place of
// another; a chosen "Repeat" starts switched off and leaves the audio be;
// a knob or mix that a controller, a pipe or a snapshot sets to what is not a finite number never
// reaches the decks' audio.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controls/ControlStates.h"
#include "engine/controls/FxControl.h"
#include "engine/controls/FxRackControl.h"
#include "engine/controls/MixerControl.h"
#include "engine/core/NumberedName.h"
#include "engine/core/VelkNode.h"
#include "engine/core/VelkTimer.h"
#include "engine/effects/DeckEffectsRack.h"
#include "engine/facade/EngineWrapper.h"
#include "engine/nodes/ControlValues.h"
#include "tests/engine/controls/DeckRackNodes.h"
#include "tests/engine/signalpath/SignalPathRig.h"

namespace FxSlotOnRealRackTestLocal {

/// The fake deck sources with the program's own effects racks.
class RealRackParts : public FakeSignalPathParts {
public:
  using FakeSignalPathParts::FakeSignalPathParts;
  std::unique_ptr<EffectsRack> createEffectsRack(int deck, EngineListener* listener, Device*,
                                                 LocationControl*) override {
    return std::make_unique<DeckEffectsRack>(deck, listener);
  }
};

/// Four decks with a mixer, a rack node and one slot each over a real Device with four real paths,
/// in 512-frame blocks; every deck's source plays a 1 kHz tone of amplitude 0.5.
struct SlotsOnRealPaths : FourPaths {
  explicit SlotsOnRealPaths(std::shared_ptr<RealRackParts> deckParts)
      : FourPaths(512, deckParts), sources(std::move(deckParts)) {
    listener->setEngineWrapper(wrapper.get());
    map->createProperty("/Engine/Locations/EffectsPath", StringTranslator::createInitialState(QByteArray()), true);
    map->createProperty("/Engine/Preferences/EffectsMode",
                        TwoStateTranslator::createInitialState(false, false, "Default", "Chain"), true);
    for (int deck = 0; deck < 4; ++deck) {
      const ilx::RefPtr<FxRackControl> rack = addDeckRack(root.get(), deck, map.map.get(), listener.get());
      ilx::RefPtr<FxControl> slot(
          new FxControl(rack.get(), deck, 0, listener.get(), map.map.get(), timer.get(), [] { return 100.0; }));
      rack->addChildWithValue(slot.get(), "Node");
    }
    wrapper->setDevice(device.get());
    map->notifyAllProperties();
    for (int deck = 0; deck < 4; ++deck)
      if (std::shared_ptr<FakeTimeStretchableAudioSource> source = sources->newest(deck)) {
        source->output = 0.5;
        source->sineHz = 1000.0;
      }
  }
  Property* slot(int deck, const char* name) {
    return map->getProperty("/Engine/Deck" + std::to_string(deck + 1) + "/Mixer/FXRack/FX1/" + name);
  }
  void choose(int deck, const char* effect) {
    ilx::RefPtr<StringListTranslator> list = slot(deck, "Effect")->translatorAs<StringListTranslator>();
    list->setValue(StringListTranslator::valueForIndex(list->indexOf(effect), slot(deck, "Effect")->state()), 0, 0);
  }

  std::shared_ptr<RealRackParts> sources;
  ilx::RefPtr<VelkNode> root{new VelkNode(nullptr, "Engine", map.map.get(), nullptr)};
  ilx::RefPtr<EngineWrapper> wrapper{new EngineWrapper(0)};
  ilx::RefPtr<VelkTimer> timer{new VelkTimer(map.map.get())};
};

TEST(FxSlotOnRealRack, BrakeStartsFullyWetAndItsButtonBrakesTheDecksAudio) {
  CallLog partsLog;
  SlotsOnRealPaths rig(std::make_shared<RealRackParts>(partsLog));
  rig.choose(1, "Brake");
  EXPECT_TRUE(Velk::switchState(rig.slot(1, "Enable")));
  EXPECT_FLOAT_EQ(Velk::controllerValue(rig.slot(1, "Mix")), 1.0f);
  EXPECT_NEAR(rig.peak(1, 22050), 0.5, 0.01) << "the live tone";
  // The slot's button toggles the brake.
  auto press = [&] {
    Velk::setSwitch(rig.slot(1, "ParamButton"), true);
    Velk::setSwitch(rig.slot(1, "ParamButton"), false);
  };
  press();
  EXPECT_LT(rig.peak(1, 22050), 1e-6) << "braked to a stop and faded";
  press();
  EXPECT_NEAR(rig.peak(1, 22050), 0.5, 0.01) << "released: the live tone again";
  EXPECT_NEAR(rig.peak(0, 22050), 0.5, 0.01) << "another deck plays on";
}

/// A dry deck strays by nothing (below -100 dB); an effect's mark on a steady tone, even a filter's
/// at its knob's middle or a distortion's at its knob's start, lies near -30 dB and above.
constexpr double kHeardDb = -40.0;

/// How far a deck's output strays from the dry tone of a deck without an effect that has played as
/// long, in dB of the dry tone's level, over the blocks 20..59 both play next.
double wetDb(SlotsOnRealPaths& rig, int deck, int dryDeck) {
  double dry = 0.0, strayed = 0.0;
  std::vector<double> left(512), right(512), dryLeft(512), dryRight(512);
  for (int block = 0; block < 60; ++block) {
    rig.path(deck).process(left.data(), right.data(), nullptr, nullptr, 512);
    rig.path(dryDeck).process(dryLeft.data(), dryRight.data(), nullptr, nullptr, 512);
    if (block < 20)
      continue;
    for (int i = 0; i < 512; ++i) {
      dry += dryLeft[i] * dryLeft[i];
      strayed += (left[i] - dryLeft[i]) * (left[i] - dryLeft[i]);
    }
  }
  return 10.0 * std::log10(std::max(strayed, 1e-30) / dry);
}

TEST(FxSlotOnRealRack, AChosenEffectIsHeardAtOnceAndSoIsTheNextOne) {
  // Effects a steady tone shows without their button: each chosen on an unused slot, and then in
  // place of another one whose starting values it shares.
  for (const char* effect : {"Delay", "Reverb", "Flanger", "Phaser", "Distortion", "Dual-Filter"}) {
    CallLog partsLog;
    SlotsOnRealPaths rig(std::make_shared<RealRackParts>(partsLog));
    rig.choose(1, effect);
    EXPECT_GT(wetDb(rig, 1, 0), kHeardDb) << effect << " chosen on an unused slot";
    rig.choose(2, std::string(effect) == "Delay" ? "Reverb" : "Delay");
    rig.choose(2, effect);
    EXPECT_GT(wetDb(rig, 2, 3), kHeardDb) << effect << " chosen in place of another effect";
  }
  CallLog partsLog;
  SlotsOnRealPaths rig(std::make_shared<RealRackParts>(partsLog));
  EXPECT_LT(wetDb(rig, 1, 0), -100.0) << "two decks without an effect play the same tone";
}

TEST(FxSlotOnRealRack, RepeatStartsSwitchedOffAndLeavesTheAudioBe) {
  CallLog partsLog;
  SlotsOnRealPaths rig(std::make_shared<RealRackParts>(partsLog));
  rig.choose(2, "Repeat");
  EXPECT_FALSE(Velk::switchState(rig.slot(2, "Enable")));
  EXPECT_EQ(Velk::textOf(rig.slot(2, "ParamButtonLabel")), "Capture");
  EXPECT_NEAR(rig.peak(2, 22050), 0.5, 0.01);
}

TEST(FxSlotOnRealRack, KnobsAndMixesThatAreNotFiniteNeverReachTheDecksAudio) {
  const float inf = std::numeric_limits<float>::infinity();
  for (const char* effect : {"Flanger", "Phaser", "Reverb", "Brake"})
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
      CallLog partsLog;
      SlotsOnRealPaths rig(std::make_shared<RealRackParts>(partsLog));
      for (int deck = 0; deck < 4; ++deck) {
        rig.choose(deck, effect);
        Velk::setSwitch(rig.slot(deck, "Enable"), true);
        Velk::setSwitch(rig.slot(deck, "ParamButtonState"), true);  // the brake brakes
        Velk::setControllerValue(rig.slot(deck, "Mix"), bad);
        Velk::setControllerValue(rig.slot(deck, "ParamKnob"), bad);
      }
      for (int deck = 0; deck < 4; ++deck) {
        double level = 0.0;
        for (int block = 0; block < 40; ++block) {
          std::vector<double> left(512), right(512);
          rig.path(deck).process(left.data(), right.data(), nullptr, nullptr, 512);
          for (int i = 0; i < 512; ++i) {
            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << effect << " " << bad << " deck " << deck;
            level = std::max(level, std::fabs(left[i]));
          }
        }
        if (std::string(effect) != "Brake") {
          EXPECT_GT(level, 0.1) << effect << " " << bad << " deck " << deck << ": not silenced";
        }
      }
    }
}

}  // namespace FxSlotOnRealRackTestLocal
