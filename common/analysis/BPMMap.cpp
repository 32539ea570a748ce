/*
 * Spreads weighted tempo votes linearly over whole-BPM bins and later recovers a fractional tempo
 * from the strongest bin and its two neighbours.
 */
#include "common/analysis/BPMMap.h"

#include <cstddef>

namespace {

constexpr int kDefaultLow = 60;
constexpr int kDefaultHigh = 250;

}  // namespace

BPMMap::BPMMap(int low, int high)
    : _low(high < low ? kDefaultLow : low),
      _high(high < low ? kDefaultHigh : high),
      _bins(static_cast<size_t>(_high - _low + 1), 0.0) {}

void BPMMap::add(double bpm, double weight) {
  // The negated test also drops NaN; below _high, bin i + 1 still exists.
  if (!(bpm >= _low && bpm < _high))
    return;
  const int i = static_cast<int>(bpm);
  const double f = bpm - i;
  // 120.25 with weight 4 gives bin 120 three and bin 121 one.
  _bins[i - _low] += (1.0 - f) * weight;
  _bins[i + 1 - _low] += f * weight;
}

double BPMMap::peak() const {
  int r = _low;
  double best = 0.0;
  for (int bpm = _low; bpm <= _high; ++bpm)
    if (bin(bpm) > best) {
      best = bin(bpm);
      r = bpm;
    }
  // An edge bin lacks a neighbour for the parabola.
  if (r == _low || r == _high)
    return r;
  const double y0 = bin(r - 1), y1 = bin(r), y2 = bin(r + 1);
  const double curvature = y0 - 2.0 * y1 + y2;
  const double v = curvature != 0.0 ? r + 0.5 * (y0 - y2) / curvature : r;
  for (int doubled : {2 * r, 2 * r + 1, 2 * r - 1})
    if (doubled >= _low && doubled <= _high && bin(doubled) > 0.5 * y1)
      return 2.0 * v;
  return v;
}
