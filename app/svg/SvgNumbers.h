#pragma once
// Conversions of computed doubles (possibly huge or NaN) to the ints that QRect and QFont take.

#include <QtGlobal>
#include <cmath>

namespace Velk {

/// Truncates toward zero within ±2^29, so that sums of two results still fit an int; NaN gives 0.
inline int svgClampedInt(double value) {
  constexpr double limit = 536870912.0;
  if (std::isnan(value))
    return 0;
  return static_cast<int>(qBound(-limit, value, limit));
}

}  // namespace Velk
