#pragma once
// The conversion from decibels to a gain factor that the audio units and readers share.

#include <cmath>

namespace Velk {

/// 10 to the power dB / 20: 0 dB gives 1, -6.0206 dB gives 0.5, minus infinity gives 0.
inline double decibelsToGain(double dB) {
  return std::pow(10.0, dB * 0.05);
}

}  // namespace Velk
