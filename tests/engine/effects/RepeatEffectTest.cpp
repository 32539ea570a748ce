// The "Repeat" effect in a real rack: a capture just after a sync boundary loops from it, switching
// off returns to the live sound, a faster tempo replays the loop faster, the loop size texts, and
// loop-size constants that are no sizes.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/effects/Repeat.h"
#include "fakes/WarningCapture.h"
#include "support/DominantFrequency.h"
#include "tests/engine/effects/OneEffectRack.h"

namespace RepeatEffectTestLocal {

constexpr double kRate = 44100.0;
constexpr int kBlock = RackRender::kBlock;
constexpr int kLoop = 44100;  // knob 0.2 at 120 BPM: two beats
constexpr int kCrossfade = 45;
// The capture is taken at the start of this block, 223 frames after the ring restarted at the
// sixteenth-bar boundary 19 × 5512.5: the ring restarts at the first frame n with n + 1 past it.
constexpr int kCaptureFrame = 205 * kBlock;
const int kBoundary = static_cast<int>(std::ceil(19 * 5512.5 - 1.0));

/// A 440 Hz tone under a rising ramp, so that every frame differs from the frames a loop apart.
std::vector<double> rampTone(int frames) {
  std::vector<double> x(frames);
  for (int n = 0; n < frames; ++n)
    x[n] = std::sin(2.0 * M_PI * 440.0 * n / kRate) * (0.1 + 0.9 * n / frames);
  return x;
}

struct RepeatRig : OneEffectRack {
  RepeatRig() : OneEffectRack("Repeat"), in(rampTone(30 * 44100)), out(in.size()) { rack.setEffectKnob(0, 0, 0.2); }
  /// Renders in[at, to) into out, from where the last call ended.
  void renderTo(int to) {
    std::vector<double> left(in.begin() + _at, in.begin() + to), right = left;
    render.run(left, right);
    std::copy(left.begin(), left.end(), out.begin() + _at);
    _at = to;
  }
  /// Renders to kCaptureFrame and presses the button there.
  void captureAtTheBoundary() {
    renderTo(kCaptureFrame);
    rack.setEffectButton(0, 0, 1);
  }
  /// Whether frame n lies in the crossfade after a loop jump.
  static bool inCrossfade(int n) { return n - kBoundary >= kLoop && (n - kBoundary) % kLoop < kCrossfade; }

  std::vector<double> in, out;

private:
  int _at = 0;
};

TEST(RepeatEffect, ACaptureJustAfterABoundaryLoopsFromItAndSwitchingOffReturnsToTheLiveSound) {
  RepeatRig repeat;
  repeat.captureAtTheBoundary();
  const int off = kCaptureFrame + 200 * kBlock;
  repeat.renderTo(off);
  for (int n = kCaptureFrame; n < off; ++n) {
    if (RepeatRig::inCrossfade(n))
      continue;
    ASSERT_NEAR(repeat.out[n], repeat.in[kBoundary + (n - kBoundary) % kLoop], 1e-9) << n;
  }
  repeat.rack.setEffectEnabled(0, false);
  repeat.renderTo(off + 20 * kBlock);
  for (int n = off + kCrossfade; n < off + 20 * kBlock; ++n)
    ASSERT_NEAR(repeat.out[n], repeat.in[n], 1e-12) << n;
}

TEST(RepeatEffect, AFasterTempoReplaysTheFilledLoopFasterWithItsPitch) {
  RepeatRig repeat;
  repeat.captureAtTheBoundary();
  // The longest loop, two bars, is filled four seconds after the boundary.
  const int filled = kBoundary + 4 * 44100 + 4 * kBlock;
  const int change = filled - filled % kBlock;
  repeat.renderTo(change);
  EXPECT_NEAR(TestSupport::dominantFrequency(repeat.out, change - 40000, change, 300.0, 700.0), 440.0, 1.0);
  repeat.render.bpm = 132.0;
  repeat.renderTo(change + 60000);
  EXPECT_NEAR(TestSupport::dominantFrequency(repeat.out, change + 5000, change + 60000, 300.0, 700.0), 484.0, 2.0);
}

TEST(RepeatEffect, ARepeatOutsideTheTableAndAGrownEntryLoopWithinTheirArrays) {
  EffectRig rig;
  // A larger maximum loop at the same rate: the entry grows to the 64 s of capture it needs, which
  // the 40 s here pass the 32 s of the entry's first arrays.
  DeckEffectsRack rack(0, rig.listener.get());
  RackRender render(rack);
  rack.setEffect(0, "Repeat");
  rig.constant("/Constants/RepeatMaxLoopSize", "4");
  rack.setSampleRate(kRate);
  rack.setEffectMix(0, 1.0);
  rack.setEffectKnob(0, 0, 0.0);
  rack.setEffectEnabled(0, true);
  const std::vector<double> in = rampTone(40 * 44100);
  const std::vector<double> out = render.runMono(in);
  // Two bars from the switch on, repeated.
  const int loop = 8 * 22050;
  for (int n = loop; n < static_cast<int>(out.size()); ++n) {
    if (n % loop <= 2 * kCrossfade)
      continue;
    ASSERT_NEAR(out[n], out[n - loop], 1e-9) << n;
  }

  // A place the shared arrays have no entry for: the effect gets arrays of its own.
  Repeat outside(6, 9, kRate, rig.listener.get(), 0);
  outside.setMix(1.0);
  outside.setEnabled(true);
  std::vector<double> left = rampTone(40 * 44100), right = left;
  for (size_t done = 0; done < left.size(); done += kBlock) {
    outside.beginBlock();
    outside.setTempo(120.0);
    outside.setBeatPhase(std::fmod(done / 88200.0, 1.0));
    outside.process(left.data() + done, right.data() + done,
                    static_cast<int>(std::min<size_t>(kBlock, left.size() - done)), true);
    outside.endBlock();
  }
  // Switched on before its first block: the loop is the first two bars.
  for (size_t n = loop; n < left.size(); ++n) {
    if (n % loop <= 2 * kCrossfade)
      continue;
    ASSERT_NEAR(left[n], in[n % loop], 1e-9) << n;
  }
}

TEST(RepeatEffect, KnobShowsTheLoopSize) {
  struct Case {
    double knob;
    int triplet;
    const char* text;
  } cases[] = {{0.0, 0, "2 bars"}, {0.1, 0, "1/1"},    {0.2, 0, "1/2"},  {0.5, 0, "1/16"},
               {0.7, 0, "1/65"},   {1.0, 0, "1/1024"}, {0.3, 1, "1/4T"}, {0.1, 1, "1/1"}};
  for (const Case& c : cases) {
    OneEffectRack repeat("Repeat");
    repeat.rack.setTripletMode(c.triplet);
    EXPECT_EQ(repeat.valueText(c.knob), c.text) << c.knob << " " << c.triplet;
  }
  OneEffectRack repeat("Repeat");
  for (const char* line : {"knobLabel 0 0 Size", "knobToolTip 0 0 Size", "buttonLabel 0 0 Capture",
                           "buttonToolTip 0 0 Capture", "knobValue 0 0 2 bars"})
    EXPECT_TRUE(repeat.noted(line)) << line;
}

TEST(RepeatEffect, LoopSizeConstantsThatAreNoSizesAreRefusedAndTheLoopRunsOn) {
  const char* const paths[] = {"/Constants/RepeatMaxLoopSize", "/Constants/RepeatMinLoopSize",
                               "/Constants/RepeatLoopStartSync"};
  for (const char* bad : {"abc", "0", "-1", "inf"}) {
    RepeatRig repeat;
    WarningCapture warnings;
    for (const char* path : paths)
      repeat.rig.constant(path, bad);
    EXPECT_EQ(warnings.warnings().filter("Repeat: ").size(), 3) << bad;
    EXPECT_EQ(repeat.valueText(1.0), "1/1024") << bad;
    for (double knob : {0.0, 0.5, 0.9, 1.0}) {
      repeat.rack.setEffectKnob(0, 0, knob);
      repeat.rack.setEffectButton(0, 0, knob > 0.4);
      repeat.renderTo(static_cast<int>(44100 * (knob + 1.0)));
    }
    for (double y : repeat.out)
      ASSERT_TRUE(std::isfinite(y));
  }
  // A size is taken: the shortest loop becomes 1/64 of a beat.
  RepeatRig repeat;
  repeat.rig.constant("/Constants/RepeatMinLoopSize", "64");
  EXPECT_EQ(repeat.valueText(1.0), "1/256");
}

}  // namespace RepeatEffectTestLocal
