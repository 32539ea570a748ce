#pragma once

#include <cmath>

namespace Velk::SliderScale {

// The generic editor's sliders run from 0 to 32768 for the plug-in's values from 0 to 1.
constexpr int kMaximum = 32768;

// Rounded to the nearest position, halves upwards.
inline int fromValue(double value) {
  return int(std::floor(value * kMaximum + 0.5));
}

// The top position gives exactly 1.
inline double toValue(int position) {
  return position == kMaximum ? 1.0 : double(position) / kMaximum;
}

}  // namespace Velk::SliderScale
