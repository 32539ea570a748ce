// The "Re-Order" effect in a real rack: seeded, each slice is live or the audio a drawn number of
// eighths back, as the test's own draws predict; knob 0 and a deck at rest give the input; texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "engine/effects/Shuffle.h"
#include "tests/engine/effects/OneEffectRack.h"

namespace {

constexpr int kEighth = 11025;  // frames of an eighth at 120 BPM
// The slices start 0.01 bar (882 frames) early: the effect reads the beat phase ahead.
constexpr int kLead = 882;
constexpr uint32_t kSeed = 12345u;

/// The generator's next draw, 0 to 32767 (xorshift32, its top 15 bits).
uint32_t nextDraw(uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x >> 17;
}

/// A seeded Re-Order at a knob, switched on after the seed.
struct Reorder : OneEffectRack {
  explicit Reorder(double knob) : OneEffectRack("Re-Order") {
    rack.setEffectEnabled(0, false);
    std::dynamic_pointer_cast<Shuffle>(rack.effectAt(0))->setSeed(kSeed);
    rack.setEffectKnob(0, 0, knob);
    rack.setEffectEnabled(0, true);
  }
};

TEST(ReorderEffect, AtKnobOneEverySliceButTheFirstAndFifthRepeatsTheDrawnEighthsBack) {
  Reorder reorder(1.0);
  const std::vector<double> in = rampSignal(4 * 8 * kEighth);
  const std::vector<double> out = reorder.render.runMono(in);
  uint32_t state = kSeed;
  int repeated = 0;
  for (int slice = 1; (slice + 1) * kEighth - kLead <= static_cast<int>(in.size()); ++slice) {
    const uint32_t r = nextDraw(state);
    const int start = slice * kEighth - kLead;
    const int back = slice % 4 != 0 && r < 32767 ? static_cast<int>(r & 7) * kEighth : 0;
    repeated += back > 0;
    // After the crossfade, to the slice's end.
    for (int n = start + 2000; n < start + kEighth - 10; ++n)
      ASSERT_NEAR(out[n], n >= back ? in[n - back] : 0.0, 1e-9) << "slice " << slice << " frame " << n;
  }
  EXPECT_GT(repeated, 10);
  EXPECT_TRUE(reorder.noted("knobLabel 0 0 Probability"));
  EXPECT_TRUE(reorder.noted("buttonLabel 0 0 8th/16th"));
  EXPECT_EQ(reorder.valueText(0.5), "Probability: 25 %");
}

TEST(ReorderEffect, KnobZeroOrADeckAtRestGivesTheInput) {
  {
    Reorder reorder(0.0);
    const std::vector<double> in = rampSignal(2 * 8 * kEighth);
    const std::vector<double> out = reorder.render.runMono(in);
    for (size_t n = 0; n < out.size(); ++n)
      ASSERT_NEAR(out[n], in[n], 1e-9) << n;
  }
  {
    Reorder reorder(1.0);
    reorder.render.runMono(rampSignal(8 * kEighth));
    // The deck stops: its beat phase stands still, and the effect fades to the dry input.
    reorder.render.bpm = 0.0;
    const std::vector<double> in = noise(4 * kEighth, 4);
    const std::vector<double> out = reorder.render.runMono(in);
    for (size_t n = 3000; n < out.size(); ++n)
      ASSERT_NEAR(out[n], in[n], 1e-6) << n;
  }
}

}  // namespace
