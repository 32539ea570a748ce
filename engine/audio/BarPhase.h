#pragma once
// Bar phase arithmetic of the beat clock.

namespace Velk {

/// x without its integer part (truncated toward zero), plus 1 when that is negative: a phase in [0, 1).
inline double wrapBarPhase(double x) {
  double fraction = x - static_cast<double>(static_cast<long long>(x));
  if (fraction < 0.0)
    fraction += 1.0;
  return fraction >= 1.0 ? 0.0 : fraction;
}

}  // namespace Velk
