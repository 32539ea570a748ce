#pragma once
// The engine's one biquad design rule and its direct-form-I run: a second-order low-pass or
// high-pass from the pre-warped analog prototype through the bilinear transform, normalised by a0.
// Coefficient sets are plain values; each section keeps its own four states.

#include <algorithm>
#include <cmath>

namespace Velk {

struct BiquadCoefficients {
  double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;  // pass-through until designed

  enum class Kind { LowPass, HighPass };
  /// The highest cut-off designed, as a share of the rate: at half the rate and above the
  /// pre-warped corner leaves the stable range, so every caller's cut-off is held below it here.
  static constexpr double kMaxCutoffShare = 0.49;

  /// The section for sample rate fs, cut-off fc and quality factor q. A cut-off above
  /// kMaxCutoffShare x fs is designed there; a cut-off of 0 or less, or a rate of 0 or less, gives
  /// pass-through.
  static BiquadCoefficients design(Kind kind, double fs, double fc, double q) {
    if (!(fs > 0.0) || !(fc > 0.0))
      return BiquadCoefficients();
    fc = std::min(fc, kMaxCutoffShare * fs);
    const double pi = 3.141592653589793;
    const double wa = 2.0 * fs * std::tan(pi * fc / fs);
    const double A0 = 1.0, A1 = 1.0 / (wa * q), A2 = 1.0 / (wa * wa);
    const double B0 = kind == Kind::LowPass ? 1.0 : 0.0;
    const double B1 = 0.0;
    const double B2 = kind == Kind::LowPass ? 0.0 : 1.0 / (wa * wa);
    const double e = 1.0 / (2.0 * fs);
    const double e2 = e * e;
    const double a0 = A0 * e2 + A1 * e + A2;
    BiquadCoefficients c;
    c.b0 = (B0 * e2 + B1 * e + B2) / a0;
    c.b1 = 2.0 * (B0 * e2 - B2) / a0;
    c.b2 = (B0 * e2 - B1 * e + B2) / a0;
    c.a1 = 2.0 * (A0 * e2 - A2) / a0;
    c.a2 = (A0 * e2 - A1 * e + A2) / a0;
    return c;
  }
};

/// One section's states (last two inputs and outputs), run with a shared coefficient set.
struct BiquadSection {
  double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

  double run(const BiquadCoefficients& c, double x) {
    const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

}  // namespace Velk
