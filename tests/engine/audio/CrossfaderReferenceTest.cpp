// The filtering and ducking crossfaders against small reference models written straight from their
// formulas, sample by sample, on seeded noise with the fader moving; and every algorithm through
// loud noise and a long digital silence.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/audio/Crossfader.h"
#include "tests/engine/audio/CrossfaderSignals.h"

namespace CrossfaderReferenceTestLocal {

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
// A float literal held in a double, so it is the float nearest 1e-8. The models need this exact
// value, as the zero-envelope test cancels it to exactly 0.
constexpr double kOffset = 1e-8f;  // inside every filter section

// --- Reference models ----------------------------------------------------------------------------

// A glided value: one step per frame towards its target, snapped when within 0.0001 after a block.
struct Ramp {
  double target = 0.0;
  double value = 0.0;
  // With now the value lands on the target at once; without it only the target moves and next()
  // walks there.
  void set(double t, bool now) {
    target = t;
    if (now)
      value = t;
  }
  double next(double g) { return value += (target - value) * g; }
  // A glide only ever approaches its target, so without this step it would never settle on exactly
  // 0 or 1.
  void snap() {
    if (std::abs(target - value) <= 1e-4)
      value = target;
  }
};

// A state-variable section; returns its low output.
struct Svf {
  double band = 0.0;
  double low = 0.0;
  double operator()(double x, double w) {
    // hp uses both states of the previous frame, then low uses the band just updated. Swapping
    // these steps gives a different filter.
    const double hp = x - band - low + kOffset;
    band += w * hp;
    low += w * band;
    return low;
  }
};

// The seven-band splitter with `stages` sections per band; returns the remainder.
struct Splitter {
  Svf svf[7][2];
  double operator()(double x, int stages, double* bands) {
    // Each band is split off what the lower bands left, so the seven bands plus the remainder add
    // up to x again, apart from rounding. The coefficient doubles per band, from 100 / 44100 to
    // 6400 / 44100.
    double r = x;
    for (int k = 0; k < 7; ++k) {
      double v = r;
      for (int s = 0; s < stages; ++s)
        v = svf[k][s](v, 100.0 / kRate * std::pow(2.0, k));
      bands[k] = v;
      r = r - v;
    }
    return r;
  }
};

// A model is driven like the crossfader: set() when the levels move, frame() once per sample,
// endBlock() after the block's last frame.
struct Reference {
  virtual ~Reference() = default;
  virtual void set(double a, double b, bool now) = 0;
  // in: A left, A right, B left, B right.
  virtual void frame(const double in[4], double out[2]) = 0;
  // Points at the derived model's own members, so a model must stay where it was built: a copy
  // would still step the original's ramps.
  std::vector<Ramp*> ramps;
  void endBlock() {
    for (Ramp* ramp : ramps)
      ramp->snap();
  }
};

// Side A keeps what lies above a rising cutoff while side B is opened from the lows upwards. Near
// the ends of the fader the filtered signal is blended with the dry one or faded out.
struct HighLowReference : Reference {
  const double c0 = 40000.0 / kRate, g = 50.0 / kRate;
  Ramp cA, highA, dryA, cB, lowB, dryB;
  Svf svfA[2], svfB1[2], svfB2[2];
  HighLowReference() { ramps = {&cA, &highA, &dryA, &cB, &lowB, &dryB}; }
  void set(double a, double b, bool now) override {
    // The cutoff of side A rises as its level falls. For a = 0.6, u = 0.4, the exponent is 5 *
    // (0.5 - 1.125) = -3.125 and cA is about 0.04. The branches meet at u = 0.1 (exponent -5) and
    // at u = 0.9 (exponent 0).
    const double u = 1 - a;
    if (u < 0.1) {
      cA.set(std::exp(-5.0) * c0, now), highA.set(10 * u, now), dryA.set(1 - 10 * u, now);
    } else if (u <= 0.9) {
      cA.set(c0 * std::exp(5 * (1.25 * u - 1.125)), now), highA.set(1, now), dryA.set(0, now);
    } else {
      cA.set(c0 + 10 * (u - 0.9) * (1 - c0), now), highA.set(1, now), dryA.set(0, now);
    }
    if (b < 0.1) {
      cB.set(std::exp(-5.0) * c0, now), lowB.set(10 * b, now), dryB.set(0, now);
    } else if (b <= 0.9) {
      cB.set(c0 * std::exp(5 * (1.25 * b - 1.125)), now), lowB.set(1, now), dryB.set(0, now);
    } else {
      // Here the filtered signal gives way to the dry one: b = 0.95 gives 0.5 of each.
      cB.set(c0 + 10 * (b - 0.9) * (1 - c0), now), lowB.set(10 * (1 - b), now), dryB.set(1 - 10 * (1 - b), now);
    }
  }
  void frame(const double in[4], double out[2]) override {
    for (Ramp* ramp : ramps)
      ramp->next(g);
    for (int ch = 0; ch < 2; ++ch) {
      const double x = in[ch], y = in[2 + ch];
      const double high = x - svfA[ch](x, cA.value);
      // The second section is fed the first one's output from the previous frame, so it is read
      // before the first section steps. Passing on the new output would shift side B by a frame
      // and break the match.
      const double before = svfB1[ch].low;
      svfB1[ch](y, cB.value);
      const double low = svfB2[ch](before, cB.value);
      out[ch] = dryA.value * x + highA.value * high + lowB.value * low + dryB.value * y;
    }
  }
};

// Side A is narrowed to a band between the coefficients P and Q, and side B is what remains when
// such a band is taken out.
struct MidReference : Reference {
  const double c1 = 40000.0 / kRate, c2 = 4000.0 / kRate, g = 50.0 / kRate;
  Ramp pA, qA, bandA, dryA, pB, qB, bandB, dryB;
  Svf svf[2][2][2];  // side, channel, section
  MidReference() { ramps = {&pA, &qA, &bandA, &dryA, &pB, &qB, &bandB, &dryB}; }
  // The lower edge, which climbs to c2 at 0.9. Below 0.1 the base of pow would be negative and the
  // result NaN, so that range needs its own branch.
  double P(double x) const {
    return x < 0.1 ? std::exp(-5.0) * c1 : x > 0.9 ? c2 : c2 * std::exp(3 * (std::pow(1.25 * (x - 0.1), 0.3) - 1));
  }
  // The upper edge, which comes down from c1 to the same c2, so the band is narrowest from 0.9 on.
  double Q(double x) const {
    return x < 0.1 ? c1 : x > 0.9 ? c2 : c1 - (c1 - c2) * std::exp(9 * (std::pow(1.25 * (x - 0.1), 0.05) - 1));
  }
  // Returns the gains of the filtered and the dry signal: 0.05 gives {0.5, 0}, 0.95 gives {0.5,
  // 0.5}. The limits are single precision, unlike those in P and Q.
  static std::pair<double, double> H(double x) {
    if (x < 0.1f)
      return {10 * x, 0};
    if (x <= 0.9f)
      return {1, 0};
    return {10 * (1 - x), 10 * (x - 0.9)};
  }
  void set(double a, double b, bool now) override {
    // The edges of side A follow 1 - a but its gains follow a, so its band narrows as the side
    // fades; side B uses b for both, and its gap narrows as it comes in.
    pA.set(P(1 - a), now), qA.set(Q(1 - a), now), bandA.set(H(a).first, now), dryA.set(H(a).second, now);
    pB.set(P(b), now), qB.set(Q(b), now), bandB.set(H(b).first, now), dryB.set(H(b).second, now);
  }
  void frame(const double in[4], double out[2]) override {
    for (Ramp* ramp : ramps)
      ramp->next(g);
    for (int ch = 0; ch < 2; ++ch) {
      const double x = in[ch], y = in[2 + ch];
      const double lowA1 = svf[0][ch][0](x, pA.value);
      const double mid = svf[0][ch][1](x - lowA1, qA.value);
      const double lowB1 = svf[1][ch][0](y, pB.value);
      // The same two sections as for side A give the band, which is then subtracted from the
      // input.
      const double notch = y - svf[1][ch][1](y - lowB1, qB.value);
      out[ch] = bandA.value * mid + dryA.value * x + bandB.value * notch + dryB.value * y;
    }
  }
};

// Side A's band levels shape side B's bands. Both carrier channels share one gain per band, so the
// stereo balance within a band is kept.
struct VocoderReference : Reference {
  const int stages;
  const double e = 50.0 / kRate;
  Ramp dA, dB, v;
  Splitter mod, carL, carR;
  double m[8] = {}, c[8] = {};
  explicit VocoderReference(int stages) : stages(stages) { ramps = {&dA, &dB, &v}; }
  void set(double a, double b, bool now) override {
    dA.set(a, now);
    // Up to the centre side B is heard only through the bands; past it the direct signal takes
    // over. b = 0.95 gives dB = 0.9 and v = 0.1.
    dB.set(b > 0.5 ? 2 * b - 1 : 0, now);
    v.set(b > 0.5 ? 2 - 2 * b : 2 * b, now);
  }
  void frame(const double in[4], double out[2]) override {
    for (Ramp* ramp : ramps)
      ramp->next(e);
    double mb[8], lb[8], rb[8];
    // Index 7 holds the splitter's remainder, treated below as an eighth band.
    mb[7] = mod((in[0] + in[1]) / 2, stages, mb);
    lb[7] = carL(in[2], stages, lb);
    rb[7] = carR(in[3], stages, rb);
    double sumL = 0, sumR = 0;
    for (int k = 0; k < 8; ++k) {
      m[k] += (std::abs(mb[k]) - m[k]) * e;
      c[k] += (std::abs((lb[k] + rb[k]) / 2) - c[k]) * e;
      // With m = 0.3, c = 0.4 and dA = 0.5 a band gets (0.3 - 0.2) / 0.4 = 0.25, while the
      // remainder, which ignores dA, gets 0.75. An envelope c of 0 makes this NaN or infinite,
      // which the next line replaces with 0.
      double gain = k < 7 ? (m[k] - dA.value * c[k]) / c[k] : m[k] / c[k];
      gain = c[k] == 0 ? 0 : std::min(std::max(gain, 0.0), 1.0);
      sumL += gain * lb[k];
      sumR += gain * rb[k];
    }
    out[0] = dA.value * in[0] + dB.value * in[2] + v.value * sumL;
    out[1] = dA.value * in[1] + dB.value * in[3] + v.value * sumR;
  }
};

// The level of side A turns side B down over the whole spectrum.
struct DuckReference : Reference {
  const double g = 100.0 / kRate, detect = 500.0 / kRate, attack = 1000.0 / kRate, release = 30.0 / kRate;
  Ramp gA, gB;
  double detector = 0, envelope = 0;
  DuckReference() { ramps = {&gA, &gB}; }
  void set(double a, double b, bool now) override {
    gA.set(std::min(2 * a, 1.0), now);
    gB.set(std::min(2 * b, 1.0), now);
    // A jump stands for a fresh selection, which starts with no memory of earlier signal.
    if (now)
      detector = envelope = 0;
  }
  void frame(const double in[4], double out[2]) override {
    gA.next(g), gB.next(g);
    // The signed sum is smoothed before its size is taken, so channels in opposite phase cancel
    // and do not duck.
    detector += (in[0] + in[1] + kOffset - detector) * detect;
    const double level = std::abs(detector);
    envelope += (level > envelope ? attack : release) * (level - envelope);
    // With gA = 1, gB = 0.9 and an envelope of 0.5 side B gets 0.45. An envelope above 1 would
    // turn the gain negative and flip side B's polarity, hence the floor at 0.
    const double duck = std::max(gB.value * (1 - envelope * gA.value), 0.0);
    out[0] = gA.value * in[0] + duck * in[2];
    out[1] = gA.value * in[1] + duck * in[3];
  }
};

// Here side B is the trigger: each band of side A is lowered by the level side B has in that band.
struct MultiDuckReference : Reference {
  const double e = 50.0 / kRate;
  Ramp dA, dB, v;
  Splitter trig, left, right;
  double t[8] = {}, a[7] = {};
  MultiDuckReference() { ramps = {&dA, &dB, &v}; }
  void set(double la, double lb, bool now) override {
    // The direct part of side A follows its own level, but the band part v follows side B's.
    // Levels 0.6 and 0.45 give dA = 0.2, dB = 0.9 and v = 0.9.
    dA.set(la > 0.5 ? 2 * la - 1 : 0, now);
    dB.set(std::min(2 * lb, 1.0), now);
    v.set(lb > 0.5 ? 2 - 2 * lb : 2 * lb, now);
  }
  void frame(const double in[4], double out[2]) override {
    for (Ramp* ramp : ramps)
      ramp->next(e);
    double tb[8], lb[8], rb[8];
    tb[7] = trig((in[2] + in[3]) / 2, 2, tb);
    lb[7] = left(in[0], 2, lb);
    rb[7] = right(in[1], 2, rb);
    double sumL = 0, sumR = 0;
    for (int k = 0; k < 8; ++k) {
      t[k] += (std::abs(tb[k]) - t[k]) * e;
      double gain;
      if (k < 7) {
        a[k] += (std::abs((lb[k] + rb[k]) / 2) - a[k]) * e;
        // The share of side A's envelope left after the trigger's is taken off: 0.4 against 0.1
        // gives 0.75. Silence in the band gives 0 instead of 0 / 0.
        gain = a[k] == 0 ? 0 : std::max(a[k] - t[k], 0.0) / a[k];
      } else {
        // The remainder has no envelope of its own, which is why a has seven entries; it is
        // lowered by the trigger's absolute level.
        gain = std::max(1 - t[k], 0.0);
      }
      sumL += gain * lb[k];
      sumR += gain * rb[k];
    }
    out[0] = dB.value * in[2] + dA.value * in[0] + v.value * sumL;
    out[1] = dB.value * in[3] + dA.value * in[1] + v.value * sumR;
  }
};

// --- Comparison ----------------------------------------------------------------------------------

struct ReferenceCase {
  const char* name;
  unsigned algorithm;
  bool inverted;
  // A factory, so each test starts from a model with empty filters, and the case stays copyable as
  // the parameter generator needs.
  std::function<std::unique_ptr<Reference>()> make;
};

void PrintTo(const ReferenceCase& c, std::ostream* out) {
  *out << c.name;
}

class CrossfaderReference : public ::testing::TestWithParam<ReferenceCase> {};

// The fader jumps to its first levels with the selection, then glides twice, crossing the
// branches of the level functions (below 0.1, the middle, above 0.9, each side of the centre).
TEST_P(CrossfaderReference, MatchesTheModelOnNoise) {
  const ReferenceCase& c = GetParam();
  // Block number, then the levels of A and B. At 50 / 44100 per frame a glide over a distance of 1
  // comes within the snap range in about 16 blocks, so 30 blocks cover both the glide and the
  // settled value.
  const std::pair<int, std::pair<double, double>> moves[] = {{0, {0.97, 0.04}}, {30, {0.6, 0.45}}, {60, {0.05, 0.95}}};
  constexpr int kBlocks = 90;
  const StereoSignal a = noise(kBlocks * kBlock, 21), b = noise(kBlocks * kBlock, 22);

  Crossfader crossfader;
  crossfader.setSampleRate(kRate, kBlock);
  crossfader.setInverted(c.inverted);
  std::unique_ptr<Reference> reference = c.make();
  StereoSignal out(kBlock);
  for (int block = 0; block < kBlocks; ++block) {
    for (const auto& [at, levels] : moves) {
      if (at != block)
        continue;
      // The levels are set before the algorithm is selected, so the selection starts from them, as
      // the model does with now set.
      crossfader.setPositions(levels.first, levels.second);
      if (block == 0)
        crossfader.setAlgorithm(c.algorithm);
      // Inverted, each side takes the other's part with the other's level.
      if (c.inverted)
        reference->set(levels.second, levels.first, block == 0);
      else
        reference->set(levels.first, levels.second, block == 0);
    }
    const int offset = block * kBlock;
    crossfader.process(a.input(offset), b.input(offset), out.output(), kBlock, 0.0, 0.0, false);
    for (int i = 0; i < kBlock; ++i) {
      const int n = offset + i;
      double in[4] = {a.left[n], a.right[n], b.left[n], b.right[n]};
      if (c.inverted) {
        std::swap(in[0], in[2]);
        std::swap(in[1], in[3]);
      }
      double expected[2];
      reference->frame(in, expected);
      // Stops at the first frame that differs, since the recursive filters would carry the
      // difference into the frames after it.
      ASSERT_NEAR(out.left[i], expected[0], 1e-12) << "frame " << n;
      ASSERT_NEAR(out.right[i], expected[1], 1e-12) << "frame " << n;
    }
    reference->endBlock();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Models, CrossfaderReference,
    ::testing::Values(
        ReferenceCase{"HighLow", 1, false, [] { return std::make_unique<HighLowReference>(); }},
        ReferenceCase{"HighLowInverted", 1, true, [] { return std::make_unique<HighLowReference>(); }},
        ReferenceCase{"Mid", 2, false, [] { return std::make_unique<MidReference>(); }},
        ReferenceCase{"VocoderTwoSections", 3, false, [] { return std::make_unique<VocoderReference>(2); }},
        ReferenceCase{"VocoderOneSection", 4, false, [] { return std::make_unique<VocoderReference>(1); }},
        ReferenceCase{"Duck", 8, false, [] { return std::make_unique<DuckReference>(); }},
        ReferenceCase{"MultiDuck", 9, false, [] { return std::make_unique<MultiDuckReference>(); }},
        ReferenceCase{"MultiDuckInverted", 9, true, [] { return std::make_unique<MultiDuckReference>(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Loud, then silent ---------------------------------------------------------------------------

class CrossfaderSilence : public ::testing::TestWithParam<unsigned> {};

// Loud noise fills every filter and envelope; the digital silence after it lets them decay to
// nothing, where the band gains would divide 0 by 0.
TEST_P(CrossfaderSilence, LoudNoiseThenSilenceStaysFinite) {
  constexpr int kLoud = 10 * 44100, kSilent = 10 * 44100;
  Crossfader crossfader;
  crossfader.setSampleRate(kRate, kBlock);
  crossfader.setAlgorithm(GetParam());
  const StereoSignal loudA = noise(kLoud, 31, 4.0), loudB = noise(kLoud, 32, 4.0), silence(kSilent);
  // Both passes use the same crossfader, so the silence starts from the state the noise left
  // behind.
  for (const auto* input : {&loudA, &silence}) {
    const StereoSignal& sideB = input == &loudA ? loudB : silence;
    const StereoSignal out = crossfade(crossfader, *input, sideB);
    for (int i = 0; i < out.frames(); ++i) {
      ASSERT_TRUE(std::isfinite(out.left[i])) << i;
      ASSERT_TRUE(std::isfinite(out.right[i])) << i;
    }
  }
}

// Range leaves out its end, so this runs 0 to kAlgorithms - 1.
INSTANTIATE_TEST_SUITE_P(Algorithms, CrossfaderSilence, ::testing::Range(0u, Crossfader::kAlgorithms));

// A signal at exactly minus the sections' offset leaves every band of a freshly reset one-section
// splitter at exactly 0, so the vocoder's band envelopes of side B stay 0: their gains must be 0,
// not 0 / 0.
TEST(CrossfaderZeroEnvelope, VocoderBandsWithEnvelopeZeroStayFinite) {
  Crossfader crossfader;
  crossfader.setSampleRate(kRate, kBlock);
  // The one-section vocoder is needed: a second section would get 0 as input, and its own offset
  // would move the band off 0.
  crossfader.setAlgorithm(4);
  const StereoSignal settled(4 * kBlock, -kOffset, -kOffset);
  const StereoSignal out = crossfade(crossfader, settled, settled);
  for (int i = 0; i < out.frames(); ++i) {
    ASSERT_TRUE(std::isfinite(out.left[i])) << i;
    ASSERT_TRUE(std::isfinite(out.right[i])) << i;
  }
}

}  // namespace CrossfaderReferenceTestLocal
