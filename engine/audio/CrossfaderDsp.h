#pragma once
// The building blocks the crossfader algorithms are made of: glided values, the state-variable
// filter section, the envelope follower and the seven-band splitter.
//
// Threads: plain values of one algorithm, used on the thread that processes it.

#include <array>
#include <cmath>

namespace CrossfaderDsp {

/// Added inside every filter section so that silence settles on a small offset instead of decaying
/// through denormal values. Single precision on purpose: the sections' responses are tuned to it.
constexpr double kOffset = 1e-8f;

/// A level or coefficient that moves towards its target one step per frame.
struct Glide {
  double target = 0.0;
  double current = 0.0;

  void set(double value, bool immediate) {
    target = value;
    if (immediate)
      current = value;
  }
  /// One frame's step with glide coefficient g.
  double step(double g) {
    current += (target - current) * g;
    return current;
  }
  /// After a block: close enough is there, so the glide ends in a finite number of blocks.
  void settle() {
    if (std::abs(target - current) <= 1e-4)
      current = target;
  }
  bool settled() const { return current == target; }
};

/// A state-variable filter section with coefficient w. Per frame with input x:
///   hp = x - band - low + offset;  band += w * hp;  low += w * band (the new band).
/// The terms are grouped so that everything from the states is ready before x arrives: the path
/// from input to output is one subtraction, one multiplication and one addition, which matters
/// where sections run in series frame after frame (the band splitters).
struct Section {
  double band = 0.0;
  double low = 0.0;

  /// Runs one frame and returns the high-pass value, taken before the update.
  double runHigh(double x, double w) {
    const double hp = x - (band + low - kOffset);
    const double lowFromStates = low + w * band;
    band += w * hp;
    low = lowFromStates + (w * w) * hp;
    return hp;
  }
  /// Runs one frame and returns the low-pass output.
  double runLow(double x, double w) {
    runHigh(x, w);
    return low;
  }
  void reset() { band = low = 0.0; }
};

/// Follows the magnitude of a signal with coefficient e.
inline void follow(double& envelope, double value, double e) {
  envelope += (std::abs(value) - envelope) * e;
}

/// Splits a signal into seven bands, each taken off what the lower bands left, and the remainder
/// above them. Stages sections in series make one band (the band is the last one's low output).
constexpr int kBands = 7;

template <int MaxStages>
struct BandSplitter {
  std::array<std::array<Section, MaxStages>, kBands> sections{};

  /// Writes the seven bands of x into bands and returns the remainder.
  template <int Stages>
  double split(double x, const std::array<double, kBands>& w, double* bands) {
    static_assert(Stages >= 1 && Stages <= MaxStages, "a band has one or two sections");
    double rest = x;
    for (int k = 0; k < kBands; ++k) {
      double v = rest;
      for (int s = 0; s < Stages; ++s)
        v = sections[k][s].runLow(v, w[k]);
      bands[k] = v;
      rest -= v;
    }
    return rest;
  }
  void reset() {
    for (auto& band : sections)
      for (Section& section : band)
        section.reset();
  }
};

/// The band splitter's coefficients at sampleRate: 100 Hz doubled for each band.
inline std::array<double, kBands> bandCoefficients(double sampleRate) {
  std::array<double, kBands> w{};
  for (int k = 0; k < kBands; ++k)
    w[k] = (100.0 / sampleRate) * static_cast<double>(1 << k);
  return w;
}

}  // namespace CrossfaderDsp
