// The "Reverb" effect in a real rack: where an impulse first leaves the reverb at two rates (and
// that no dry signal does), the width, the freeze and the decay after it, the tail across a rate
// change, the texts and the output gain with its constant.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "common/state/translators/NormalizedFloatTranslator.h"
#include "tests/engine/effects/EffectRender.h"

namespace {

struct ReverbRack {
  /// gain: the text of "/Constants/AdditionalGainReverb" before the effect is made, if any.
  explicit ReverbRack(const char* gain = nullptr) : rack(0, rig.listener.get()), render(rack) {
    if (gain)
      rig.constant("/Constants/AdditionalGainReverb", gain);
    rack.setEffect(0, "Reverb");
    rack.setEffectEnabled(0, true);
    rack.setEffectMix(0, 1.0);
  }
  /// Renders silence until the mix has settled (the reverb stays silent).
  void settle() { render.runConstant(0.0, 40 * RackRender::kBlock); }
  /// The first frame of the left output whose magnitude exceeds a trace, -1 when none does.
  int firstOutput(const std::vector<double>& out) {
    for (size_t i = 0; i < out.size(); ++i)
      if (std::fabs(out[i]) > 1e-9)
        return static_cast<int>(i);
    return -1;
  }
  /// Runs seconds of noise (left and right differ) and returns the outputs.
  std::pair<std::vector<double>, std::vector<double>> runNoise(double seconds, unsigned seed = 1) {
    const int frames = static_cast<int>(seconds * RackRender::kRate);
    std::vector<double> left = noise(frames, seed, 0.5), right = noise(frames, seed + 100, 0.5);
    render.run(left, right);
    return {left, right};
  }
  bool noted(const std::string& line) const {
    return std::find(rig.notes.lines.begin(), rig.notes.lines.end(), line) != rig.notes.lines.end();
  }

  EffectRig rig;
  DeckEffectsRack rack;
  RackRender render;
};

/// The RMS level in dB of frames [from, from + count) of signal.
double levelDb(const std::vector<double>& signal, size_t from, size_t count) {
  double sum = 0.0;
  for (size_t i = from; i < from + count; ++i)
    sum += signal[i] * signal[i];
  return 10.0 * std::log10(sum / count + 1e-300);
}

void setNormalized(Property* property, float value) {
  property->translatorAs<NormalizedFloatTranslator>()->setValue(value, 0, 0);
}

TEST(ReverbEffect, AnImpulseFirstLeavesAfterTheFirstCombAndNothingDryPasses) {
  const struct {
    double rate;
    int frame;
  } cases[] = {{44100.0, 1116}, {48000.0, 1214}};
  for (const auto& c : cases) {
    ReverbRack reverb;
    reverb.rack.setSampleRate(c.rate);
    reverb.settle();
    std::vector<double> in(4096, 0.0);
    in[0] = 1.0;
    const std::vector<double> out = reverb.render.runMono(in);
    EXPECT_EQ(reverb.firstOutput(out), c.frame) << c.rate;
  }
}

TEST(ReverbEffect, WidthZeroGivesBothOutputsTheSameSignal) {
  ReverbRack reverb;
  reverb.rig.map->createProperty(
      "/Engine/Master/ReverbWidth",
      NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0.0f, 100.0f, 0.0f, "%.2f %%"), true);
  const auto wide = reverb.runNoise(0.5);
  double difference = 0.0;
  for (size_t i = 0; i < wide.first.size(); ++i)
    difference = std::max(difference, std::fabs(wide.first[i] - wide.second[i]));
  EXPECT_GT(difference, 1e-3) << "at width 0.5 the channels differ";

  setNormalized(reverb.rig.map->getProperty("/Engine/Master/ReverbWidth"), 0.0f);
  const auto mono = reverb.runNoise(0.5, 7);
  for (size_t i = 0; i < mono.first.size(); ++i)
    ASSERT_NEAR(mono.first[i], mono.second[i], 1e-12) << i;
}

TEST(ReverbEffect, FreezeHoldsTheTailAndItDecaysAfterwards) {
  ReverbRack reverb;
  reverb.rack.setEffectKnob(0, 0, 0.8);
  reverb.runNoise(1.0);
  reverb.rack.setEffectButton(0, 0, 1);
  const int second = static_cast<int>(RackRender::kRate);
  const std::vector<double> frozen = reverb.render.runConstant(0.0, 5 * second + second / 2);
  const double start = levelDb(frozen, second / 2, second / 2);
  const double end = levelDb(frozen, 5 * second, second / 2);
  EXPECT_GT(start, -40.0) << "the tail is there";
  EXPECT_NEAR(end, start, 1.0) << "frozen for 5 s";

  reverb.rack.setEffectButton(0, 0, 0);
  const std::vector<double> released = reverb.render.runConstant(0.0, 3 * second);
  EXPECT_LT(levelDb(released, 2 * second, second / 2), start - 30.0);
}

TEST(ReverbEffect, TheSameRateKeepsTheTailAndAnotherRateDropsIt) {
  const struct {
    double rate;
    bool tail;
  } cases[] = {{44100.0, true}, {48000.0, false}};
  for (const auto& c : cases) {
    ReverbRack reverb;
    reverb.runNoise(0.5);
    reverb.rack.setSampleRate(c.rate);
    const std::vector<double> after = reverb.render.runConstant(0.0, 1024);
    EXPECT_EQ(levelDb(after, 0, 1024) > -60.0, c.tail) << c.rate;
  }
}

TEST(ReverbEffect, TextsAndTheOutputGainFollowTheirSources) {
  ReverbRack reverb;
  for (const char* line : {"knobLabel 0 0 Time", "knobToolTip 0 0 Time", "buttonLabel 0 0 Freeze",
                           "buttonToolTip 0 0 Freeze", "knobValue 0 0 0%"})
    EXPECT_TRUE(reverb.noted(line)) << line;
  reverb.rack.setEffectKnob(0, 0, 1.0);
  EXPECT_TRUE(reverb.noted("knobValue 0 0 100%"));
  reverb.rack.setEffectKnob(0, 0, 0.999);
  EXPECT_TRUE(reverb.noted("knobValue 0 0 99%"));

  // The constant's value at construction has no effect; its next change sets the gain.
  ReverbRack plain, tuned("2.6");
  const auto a = plain.runNoise(0.3), b = tuned.runNoise(0.3);
  const size_t end = a.first.size() - 1;
  EXPECT_NEAR(b.first[end], a.first[end], 1e-9) << "both at 1.3";
  tuned.rig.constant("/Constants/AdditionalGainReverb", "0.65");
  const auto c = plain.runNoise(0.3, 5), d = tuned.runNoise(0.3, 5);
  EXPECT_NEAR(d.first[end], 0.5 * c.first[end], 1e-7) << "the constant is read as a float";
}

}  // namespace
