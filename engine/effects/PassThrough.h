#pragma once
// The output of an effect that lets its input through unchanged: in pass-through modes and while
// its sample rate is not valid.

#include <algorithm>

namespace Velk {

/// Copies count frames of the input pair to the output pair.
inline void passThrough(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count) {
  std::copy(inLeft, inLeft + count, outLeft);
  std::copy(inRight, inRight + count, outRight);
}

}  // namespace Velk
