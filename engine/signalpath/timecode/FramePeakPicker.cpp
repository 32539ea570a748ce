/*
 * Collects one value per push and, when the last slot is filled, reports the largest and starts
 * again at slot 0.
 */
#include "engine/signalpath/timecode/FramePeakPicker.h"

#include <algorithm>

// _inverse scales the distance from the last slot: with 8 slots a peak in slot 5 gives 2/8 = 0.25.
FramePeakPicker::FramePeakPicker(int slots) : _values(slots), _inverse(1.0 / slots) {}

bool FramePeakPicker::push(double value, int* slot, double* power, double* fraction) {
  _values[_fill] = value;
  if (++_fill < static_cast<int>(_values.size()))
    return false;
  _fill = 0;
  const int n = static_cast<int>(_values.size());
  int best = 0;
  for (int k = 1; k < n; ++k) {
    // The strict comparison keeps the earliest of equal values.
    if (_values[k] > _values[best])
      best = k;
  }
  *slot = best;
  *power = _values[best];
  *fraction = (n - 1 - best) * _inverse;
  return true;
}

void FramePeakPicker::getValues(double* out) const {
  std::copy(_values.begin(), _values.end(), out);
}

void FramePeakPicker::setValues(const double* in) {
  std::copy(in, in + _values.size(), _values.begin());
}

void FramePeakPicker::reset() {
  std::fill(_values.begin(), _values.end(), 0.0);
  _fill = 0;
}
