/*
 * Sums the channels, filters sample by sample through one or two biquads and accumulates the
 * squared output; blocks must arrive in stream order.
 */
#include "common/analysis/Filter.h"

#include "common/assert/EngineAssert.h"

namespace {

constexpr double kQ = 0.707;

}  // namespace

Filter::Filter(double sampleRate, double cutoff, int type, int order)
    : _coefficients(Velk::BiquadCoefficients::design(
          type == LowPass ? Velk::BiquadCoefficients::Kind::LowPass : Velk::BiquadCoefficients::Kind::HighPass,
          sampleRate, cutoff, kQ)),
      _order(order) {}

double Filter::process(const float* left, const float* right, int count) {
  VELK_ASSERT(left != 0);
  if (!left)
    return 0.0;
  double energy = 0.0;
  for (int i = 0; i < count; ++i) {
    // The sum is not halved: 0.5 in both channels filters as 1.0, four times the energy of one
    // channel.
    double x = right ? static_cast<double>(left[i]) + right[i] : left[i];
    x = _sections[0].run(_coefficients, x);
    if (_order != 1)
      x = _sections[1].run(_coefficients, x);
    energy += x * x;
  }
  return energy;
}
