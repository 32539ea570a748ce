#include "engine/core/BarAlignment.h"

#include <cmath>
#include <cstdlib>

namespace BarAlignment {

bool target(int32_t position, double beatLength, int32_t barStart, double phase, int mode, int32_t length,
            int32_t* result) {
  const int64_t bar = static_cast<int32_t>(4.0 * beatLength);
  if (!(bar > 0))
    return false;
  int64_t target = int64_t(barStart) + static_cast<int32_t>(beatLength * phase * 4.0);
  // The phase's frame at or before position, then the nearer of it and the one a bar later (a tie
  // takes the later).
  if (target > position)
    target -= bar;
  if (!(std::llabs(position - target) < std::llabs(position - (target + bar))))
    target += bar;
  // Into the source by whole bars (as stepping bar by bar would, in constant time).
  if (target < 0)
    target += bar * ((-target + bar - 1) / bar);
  if (target > length)
    target -= bar * ((target - length + bar - 1) / bar);
  if (mode != kBarMode) {
    const double beats = double(target - position) / beatLength;
    double fraction = beats - static_cast<int32_t>(beats);
    if (fraction < -0.5)
      fraction += 1.0;
    else if (fraction >= 0.5)
      fraction -= 1.0;
    target = position + static_cast<int32_t>(fraction * beatLength);
  }
  *result = static_cast<int32_t>(target);
  return true;
}

bool beyondDeadBand(int32_t position, int32_t target, double beatLength, double tempo) {
  if (!(beatLength > 0.0) || !(tempo > 0.0))
    return target != position;
  const double errorMs = std::fabs(double(target) - double(position)) / beatLength * 60000.0 / tempo;
  return errorMs >= kDeadBandMs;
}

}  // namespace BarAlignment
