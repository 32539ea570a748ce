// The "Beat-Reverse" effect in a real rack against the reversed beats that its formulas give for the
// same beat phases, a tempo slower than the ring, and the texts.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/effects/BeatReverse.h"
#include "tests/engine/effects/OneEffectRack.h"

namespace BeatReverseEffectTestLocal {

constexpr int kBlock = RackRender::kBlock;
constexpr int kBeat = 22050;  // frames of a beat at 120 BPM

/// The effect's output at mix 1 for input, as the formulas give it: the phase set from the bar phase
/// at every block, a jump to `back` frames before the present at each beat once the crossfade has
/// passed 0.99, the reversed read, the low-cut high-pass, and the countdown before the first beat.
struct Reference {
  std::vector<double> out;
  std::vector<int> jumps;
};

Reference reversedBeats(const std::vector<double>& in, double knob) {
  const int ring = 4 * 44100;
  const int back = static_cast<int>(knob * kBeat);
  const double step = 120.0 / (60.0 * 44100.0), k = 8000.0 * static_cast<double>(0.005f) / 44100.0;
  std::vector<float> tape(ring, 0.0f);
  double phase = 0.0, last = -1.0, countdown = 0.0, m = 0.0, c = 0.0, h = 0.0;
  int state = 0, write = 0, read = 0, previous = 0;
  Reference result;
  for (int n = 0; n < static_cast<int>(in.size()); ++n) {
    if (n % kBlock == 0) {
      const double bar = std::fmod(n * 120.0 / (60.0 * 44100.0), 4.0) / 4.0;
      const double a = std::fmod(4.0 * bar, 1.0);
      if (state == 0) {
        countdown = 1.0 - a + knob + 1.0;
        state = 1;
      } else if (state == 1) {
        countdown -= std::fmod(a - std::fmod(4.0 * last, 1.0) + 1.0, 1.0);
        if (countdown <= 0.0)
          state = 2;
      }
      last = bar;
      phase = a;
    }
    m += (1.0 - m) * 0.01;
    c += (1.0 - c) * 0.01;
    phase += step;
    if (phase >= 1.0 && c > static_cast<double>(0.99f)) {
      phase -= 1.0;
      previous = read;
      c = 0.0;
      read = (write - back + ring) % ring;
      result.jumps.push_back(n);
    }
    const double s = tape[previous] + (tape[read] - tape[previous]) * c;
    read = (read + ring - 1) % ring;
    previous = (previous + ring - 1) % ring;
    h += (s - h + 1e-8) * k;
    tape[write] = static_cast<float>(in[n]);
    write = (write + 1) % ring;
    result.out.push_back(state < 2 ? in[n] : in[n] + (s - h - in[n]) * m);
  }
  return result;
}

TEST(BeatReverseEffect, EachBeatRunsBackwardsFromTheAlignedPoint) {
  for (double knob : {0.5, 0.0}) {
    OneEffectRack reverse("Beat-Reverse");
    reverse.rack.setEffectKnob(0, 0, knob);
    const std::vector<double> in = rampSignal(8 * kBeat);
    const std::vector<double> out = reverse.render.runMono(in);
    const Reference expected = reversedBeats(in, knob);
    // From the first reversed beat on the mix is 1, and before it the input passes.
    for (size_t n = 0; n < out.size(); ++n)
      ASSERT_NEAR(out[n], expected.out[n], 1e-9) << knob << " frame " << n;
    ASSERT_GE(expected.jumps.size(), 6u);
    ASSERT_NE(out[3 * kBeat], in[3 * kBeat]) << "the reversed sound is heard by the fourth beat";
    for (size_t j = 1; j < expected.jumps.size(); ++j)
      EXPECT_GE(expected.jumps[j] - expected.jumps[j - 1], 459);
  }
}

TEST(BeatReverseEffect, ATempoSlowerThanTheRingReadsInsideIt) {
  OneEffectRack reverse("Beat-Reverse", 10.0);
  reverse.rack.setEffectKnob(0, 0, 1.0);
  std::vector<double> in = noise(60 * 44100, 9);
  const std::vector<double> out = reverse.render.runMono(in);
  for (double y : out)
    ASSERT_TRUE(std::isfinite(y) && std::fabs(y) <= 4.0);
}

TEST(BeatReverseEffect, Texts) {
  OneEffectRack reverse("Beat-Reverse");
  for (const char* line : {"knobLabel 0 0 Align", "knobToolTip 0 0 Align", "buttonLabel 0 0 HPF",
                           "buttonToolTip 0 0 Highpass", "knobValue 0 0 0 %"})
    EXPECT_TRUE(reverse.noted(line)) << line;
  EXPECT_EQ(reverse.valueText(0.42), "42 %");
}

}  // namespace BeatReverseEffectTestLocal
