/*
 * Runs each frame through the low-pass and then the high-pass sections, whose state is kept in
 * members, so consecutive blocks continue one signal.
 */
#include "common/analysis/BandPassFilter.h"

#include "common/assert/EngineAssert.h"

namespace {

constexpr double kBandPassQ = 0.707;

}  // namespace

BandPassFilter::BandPassFilter(double sampleRate, double low, double high, int order)
    : _lowPass(Velk::BiquadCoefficients::design(Velk::BiquadCoefficients::Kind::LowPass, sampleRate, high, kBandPassQ)),
      _highPass(
          Velk::BiquadCoefficients::design(Velk::BiquadCoefficients::Kind::HighPass, sampleRate, low, kBandPassQ)),
      _order(order) {}

double BandPassFilter::process(const float* left, const float* right, int count) {
  VELK_ASSERT(left != 0);
  if (!left)
    return 0.0;
  // An order other than 1 means two sections.
  const int sections = _order == 1 ? 1 : 2;
  double energy = 0.0;
  for (int i = 0; i < count; ++i) {
    // Channels are summed, not averaged: equal left and right give four times the energy of left
    // alone.
    double x = right ? static_cast<double>(left[i]) + right[i] : left[i];
    for (int s = 0; s < sections; ++s)
      x = _lowSections[s].run(_lowPass, x);
    for (int s = 0; s < sections; ++s)
      x = _highSections[s].run(_highPass, x);
    energy += x * x;
  }
  return energy;
}
