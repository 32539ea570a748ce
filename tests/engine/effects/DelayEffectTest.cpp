// The "Delay" effect in a real rack: the echo of an impulse with its texts and the reported length,
// the length a tap, the tempo and the triplet mode give, the feedback texts, and a saturating loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/engine/effects/EffectRender.h"

namespace {

// Sets up the "Delay" effect alone and fully wet in a real rack and judges it by when an impulse
// comes back. The constructor puts the effect on, mix 1 and feedback 0, so the output holds a
// single echo and no dry sound. Tests then tap, change tempo or turn the knob, usually let the
// rack settle, and read either the audio or the notification lines gathered since construction.
// Member order matters: the rack takes its listener from the rig and the renderer keeps a
// reference to the rack.
struct DelayRack {
  explicit DelayRack(double bpm = 120.0) : rack(0, rig.listener.get()), render(rack, bpm) {
    rack.setEffect(0, "Delay");
    rack.setEffectEnabled(0, true);
    rack.setEffectMix(0, 1.0);
    rack.setEffectKnob(0, 0, 0.0);
  }
  /// Renders silence until the mix and any crossfade have settled.
  void settle() { render.runConstant(0.0, 40 * RackRender::kBlock); }
  /// The frame at which an impulse at frame 0 comes back, -1 when it does not within frames.
  int echoFrame(int frames) {
    // Half of the 0.5 impulse is the threshold, and the search starts at frame 1, so dry sound at
    // frame 0 is not taken for an echo. It finds one clean echo only while the feedback is 0.
    std::vector<double> in(frames, 0.0);
    in[0] = 0.5;
    const std::vector<double> out = render.runMono(in);
    for (int i = 1; i < frames; ++i)
      if (out[i] > 0.25)
        return i;
    return -1;
  }
  bool noted(const std::string& line) const {
    return std::find(rig.notes.lines.begin(), rig.notes.lines.end(), line) != rig.notes.lines.end();
  }

  EffectRig rig;
  DeckEffectsRack rack;
  RackRender render;
};

TEST(DelayEffect, ImpulseEchoesAfterTheTappedLengthAndTheLengthIsReported) {
  DelayRack delay;
  delay.rack.setEffectTap(0, 375.0);
  std::vector<double> in(17 * 1024, 0.0);
  in[0] = 0.5;
  const std::vector<double> out = delay.render.runMono(in);
  // 375 ms is 16537.5 samples at 44.1 kHz. The whole part, 16537, plus the one frame the line adds
  // gives 16538, and the neighbours must be silent.
  EXPECT_NEAR(out[16538], 0.5, 1e-6);
  EXPECT_NEAR(out[16537], 0.0, 1e-6);
  EXPECT_NEAR(out[16539], 0.0, 1e-6);
  for (const char* line : {"value 0 0 0.75", "knobLabel 0 0 FBK", "knobToolTip 0 0 Feedback", "knobValue 0 0 0%",
                           "buttonLabel 0 0 Tap", "buttonToolTip 0 0 Tap Tempo"})
    EXPECT_TRUE(delay.noted(line)) << line;
}

struct LengthCase {
  const char* name;
  double bpm;
  std::function<void(DelayRack&)> act;
  double milliseconds;
};

TEST(DelayEffect, LengthFollowsTapsTempoAndTripletMode) {
  auto tap = [](double ms) { return [ms](DelayRack& d) { d.rack.setEffectTap(0, ms); }; };
  auto then = [](std::function<void(DelayRack&)> first, std::function<void(DelayRack&)> second) {
    return [first, second](DelayRack& d) {
      first(d);
      d.settle();
      second(d);
    };
  };
  auto tempo = [](double bpm) { return [bpm](DelayRack& d) { d.render.bpm = bpm; }; };
  auto triplet = [](int mode) { return [mode](DelayRack& d) { d.rack.setTripletMode(mode); }; };
  // At 120 BPM a beat is 500 ms and a sixteenth 125 ms, so 440 ms is 3.52 units and becomes 4, or
  // 500 ms. A triplet sixteenth is 83.3 ms: 375 ms gives 4 of them, 333.3 ms, which back on the
  // plain grid is 2.67 units and becomes 3.
  const LengthCase cases[] = {
      {"no tap: half a beat", 120.0, [](DelayRack&) {}, 250.0},
      {"440 ms is four sixteenths", 120.0, tap(440.0), 500.0},
      {"under half a unit still gives one unit", 120.0, tap(62.5), 125.0},
      {"triplet mode: four triplet sixteenths", 120.0, then(triplet(1), tap(375.0)), 1000.0 / 3.0},
      {"triplet length back on the quarter-beat grid", 120.0, then(then(triplet(1), tap(375.0)), triplet(0)), 375.0},
      {"the length follows the tempo in beats", 120.0, then(tap(440.0), tempo(100.0)), 600.0},
      {"a tempo change under 1 BPM is ignored", 120.0, then(tap(440.0), tempo(120.8)), 500.0},
      {"long lengths are cut to 2730 ms", 10.0, [](DelayRack&) {}, 2730.0},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.name);
    DelayRack delay(c.bpm);
    // The starting length has to be in force before the case acts, or a tempo case would set a
    // first tempo instead of changing one.
    delay.settle();
    c.act(delay);
    delay.settle();
    const int expected = static_cast<int>(c.milliseconds * 44.1) + 1;
    EXPECT_NEAR(delay.echoFrame(expected + 2048), expected, 1.0);
  }
}

TEST(DelayEffect, ReportsTheRoundedLengthOfATap) {
  DelayRack delay;
  delay.settle();
  delay.rack.setEffectTap(0, 62.5);
  delay.settle();
  EXPECT_TRUE(delay.noted("value 0 0 0.25"));
}

TEST(DelayEffect, WithoutTempoTheInputPassesUnchanged) {
  DelayRack delay(0.0);
  // Even at a high feedback setting and with no dry signal mixed in, the output must equal the
  // input bit for bit.
  delay.rack.setEffectKnob(0, 0, 0.9);
  delay.settle();  // fully wet from here on
  const std::vector<double> in = noise(20 * RackRender::kBlock, 11);
  EXPECT_EQ(delay.render.runMono(in), in);
}

TEST(DelayEffect, KnobShowsTheFeedbackInPercent) {
  const struct {
    double knob;
    const char* text;
  } cases[] = {{0.0, "0%"}, {0.75, "99%"}, {1.0, "133%"}};
  for (const auto& c : cases) {
    DelayRack delay;
    // Drops the lines noted during setup, so the comparison demands exactly one notification, even
    // for 0.0, which repeats the knob's present value.
    delay.rig.notes.lines.clear();
    delay.rack.setEffectKnob(0, 0, c.knob);
    EXPECT_EQ(delay.rig.notes.lines, std::vector<std::string>{std::string("knobValue 0 0 ") + c.text});
  }
}

TEST(DelayEffect, FullFeedbackOnFullScaleNoiseStaysFiniteAndAtMostOne) {
  DelayRack delay;
  delay.rack.setEffectKnob(0, 0, 1.0);
  // 130 ms is rounded to one 125 ms sixteenth, so the minute of noise goes round the 133% loop
  // about 480 times.
  delay.rack.setEffectTap(0, 130.0);
  double peak = -1.0;
  for (int second = 0; second < 60; ++second) {
    std::vector<double> left = noise(44100, 2 * second), right = noise(44100, 2 * second + 1);
    delay.render.run(left, right);
    for (size_t i = 0; i < left.size(); ++i) {
      ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << second;
      // The peak is signed on purpose: the delay line limits only the positive side, so a fabs
      // here would test a limit it does not have.
      peak = std::max({peak, left[i], right[i]});
    }
  }
  EXPECT_LE(peak, 1.0);
}

}  // namespace
