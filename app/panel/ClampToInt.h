#pragma once
// Conversions of real numbers to whole pixels and frames that hold for any value a skin or the
// engine may hand over: a double outside int's range, infinite or NaN would make a plain cast
// undefined.

#include <climits>

namespace Velk {

/// value truncated towards zero into low..high; NaN gives low.
inline int clampToInt(double value, int low = INT_MIN, int high = INT_MAX) {
  if (!(value >= low))
    return low;
  if (value >= high)
    return high;
  return static_cast<int>(value);
}

}  // namespace Velk
