// The mixer node on the real audio side: its band, gain and kill states go through the facade and a
// real Device to the deck's real signal path, whose equaliser notes the band gains and whose block
// carries the gain and its kill; and a kill on the program's own equaliser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/state/translators/NormalizedFloatTranslator.h"
#include "engine/controls/ControlStates.h"
#include "engine/controls/MixerControl.h"
#include "engine/core/Decibels.h"
#include "engine/core/NumberedName.h"
#include "engine/core/VelkNode.h"
#include "engine/effects/DeckEqualizer.h"
#include "engine/facade/EngineWrapper.h"
#include "tests/engine/signalpath/SignalPathRig.h"

namespace {

/// The fake deck sources with the program's own equaliser.
class RealEqualizerParts : public FakeSignalPathParts {
public:
  using FakeSignalPathParts::FakeSignalPathParts;
  std::unique_ptr<Equalizer> createEqualizer() override {
    auto equalizer = std::make_unique<DeckEqualizer>();
    made.push_back(equalizer.get());
    return equalizer;
  }
  std::vector<DeckEqualizer*> made;  // in deck order
};

/// Four mixer nodes over a real Device with four real paths; the low kill's depth is 30 dB, the
/// other kills have no depth setting. deckParts in place of the fakes when given.
struct MixerOnRealPaths : FourPaths {
  explicit MixerOnRealPaths(std::shared_ptr<FakeSignalPathParts> deckParts = nullptr)
      : FourPaths(64, deckParts), sources(deckParts ? deckParts : parts) {
    masterSetting("LowKillAttenuation", 30.0f, 60.0f);
    listener->setEngineWrapper(wrapper.get());
    for (int deck = 0; deck < 4; ++deck) {
      ilx::RefPtr<VelkNode> deckNode(
          new VelkNode(root.get(), numberedName("Deck", deck), map.map.get(), listener.get()));
      root->addChildWithValue(deckNode.get(), "Node");
      ilx::RefPtr<MixerControl> mixer(new MixerControl(deckNode.get(), deck, listener.get(), map.map.get()));
      deckNode->addChildWithValue(mixer.get(), "Node");
    }
    wrapper->setDevice(device.get());
    map->notifyAllProperties();
    for (int deck = 0; deck < 4; ++deck)
      sources->newest(deck)->output = 0.5;
  }
  void set(int deck, const char* name, float value) {
    Velk::setControllerValue(map->getProperty("/Engine/Deck" + std::to_string(deck + 1) + "/Mixer/" + name), value);
  }
  /// The deck's output after two blocks: the gain ramp has reached its target.
  double output(int deck) {
    std::vector<double> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    for (int i = 0; i < 2; ++i)
      path(deck).process(left.data(), right.data(), nullptr, nullptr, frames);
    return left[3];
  }

  std::shared_ptr<FakeSignalPathParts> sources;
  ilx::RefPtr<VelkNode> root{new VelkNode(nullptr, "Engine", map.map.get(), nullptr)};
  ilx::RefPtr<EngineWrapper> wrapper{new EngineWrapper(0)};
};

TEST(MixerOnRealPaths, BandsAndKillsReachTheDecksEqualiser) {
  struct Step {
    const char* state;
    float value;
    const char* eqCall;  // the equaliser's only call
    double dB;
  };
  const std::vector<Step> steps = {
      {"EqHigh", 0.0f, "eq.setHighGain", -26.0},
      {"EqHigh", 1.0f, "eq.setHighGain", 6.0},
      {"EqLow", 0.75f, "eq.setLowGain", 3.0},
      {"EqLowKill", 1.0f, "eq.setLowGain", -30.0},
      {"EqLow", 0.0f, nullptr, 0.0},  // kept for the release
      {"EqLowKill", 0.0f, "eq.setLowGain", -26.0},
      {"EqMidKill", 1.0f, "eq.setMidGain", -54.0},
      {"EqMidKill", 0.0f, "eq.setMidGain", 0.0},
  };
  MixerOnRealPaths rig;
  for (const Step& step : steps) {
    rig.log.clear();
    rig.set(2, step.state, step.value);
    std::vector<std::string> eqCalls;
    for (const Call& call : rig.log.calls())
      if (call.target == "eq")
        eqCalls.push_back(call.id());
    if (!step.eqCall) {
      EXPECT_TRUE(eqCalls.empty()) << step.state << " " << step.value;
      continue;
    }
    ASSERT_EQ(eqCalls, std::vector<std::string>{step.eqCall}) << step.state << " " << step.value;
    EXPECT_NEAR(rig.log.last(step.eqCall).args.at(0), step.dB, 1e-4) << step.state << " " << step.value;
  }
}

TEST(MixerOnRealPaths, TheGainKillSilencesTheDeckAndItsReleaseRestoresTheGain) {
  MixerOnRealPaths rig;
  EXPECT_NEAR(rig.output(1), 0.5, 1e-9) << "the gain knob's centre is 0 dB";
  rig.set(1, "EqGain", 0.75f);
  const double boosted = 0.5 * Velk::decibelsToGain(6.0);
  EXPECT_NEAR(rig.output(1), boosted, 1e-6);
  rig.set(1, "GainKill", 1.0f);
  EXPECT_NEAR(rig.output(1), 0.0, 1e-20) << "silent but for the offset that keeps denormals away";
  rig.set(1, "EqGain", 0.5f);  // taken while killed
  EXPECT_NEAR(rig.output(1), 0.0, 1e-20);
  rig.set(1, "GainKill", 0.0f);
  EXPECT_NEAR(rig.output(1), 0.5, 1e-9);
  EXPECT_NEAR(rig.output(0), 0.5, 1e-9) << "another deck keeps its gain";
}

TEST(MixerOnRealPaths, TheLowKillLowersALowSineByItsDepthOnTheRealEqualiser) {
  CallLog partsLog;
  auto parts = std::make_shared<RealEqualizerParts>(partsLog);
  MixerOnRealPaths rig(parts);
  // The program's crossovers, which its master settings give every path.
  parts->made.at(0)->setLowFrequency(250.0);
  parts->made.at(0)->setHighFrequency(5000.0);
  rig.sources->newest(0)->sineHz = 50.0;
  const double open = rig.peak(0, 44100);
  rig.set(0, "EqLowKill", 1.0f);
  const double killed = rig.peak(0, 44100);
  EXPECT_NEAR(20.0 * std::log10(killed / open), -30.0, 1.0);
  EXPECT_NEAR(open, 0.5, 0.05);
}

}  // namespace
