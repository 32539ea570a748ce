#pragma once
// The strongest frequency of a rendered tone, for tests that check that audio keeps its pitch: a
// coarse then a fine scan of the spectrum's power (a direct Fourier sum per frequency), to 0.25 Hz.

#include <algorithm>
#include <cmath>
#include <vector>

namespace TestSupport {

/// The strongest frequency between low and high Hz in samples [from, to) of x at rate, read over
/// at most 32768 samples from the middle of the range.
template <class Sample>
double dominantFrequency(const std::vector<Sample>& x, int from, int to, double low = 200.0, double high = 2000.0,
                         double rate = 44100.0) {
  const int length = std::min(to - from, 32768);
  const int start = from + (to - from - length) / 2;
  auto power = [&](double hz) {
    const double w = 2.0 * M_PI * hz / rate;
    double re = 0.0, im = 0.0;
    for (int i = 0; i < length; ++i) {
      re += x[start + i] * std::cos(w * i);
      im += x[start + i] * std::sin(w * i);
    }
    return re * re + im * im;
  };
  double best = low, bestPower = -1.0;
  for (double hz = low; hz <= high; hz += 5.0)
    if (const double p = power(hz); p > bestPower) {
      best = hz;
      bestPower = p;
    }
  for (double hz = best - 5.0; hz <= best + 5.0; hz += 0.25)
    if (const double p = power(hz); p > bestPower) {
      best = hz;
      bestPower = p;
    }
  return best;
}

}  // namespace TestSupport
