/*
 * Turns the ratios of the two neighbour bins to the peak into two one-sided offsets, d1 and d2,
 * which the three estimates average and, except for the plain mean, correct by a term weighted
 * with t.
 */
#include "engine/signalpath/timecode/BinInterpolator.h"

void BinInterpolator::divide(double a, double b, double c, double d, double* re, double* im) {
  const double norm = c * c + d * d;
  if (norm == 0.0) {
    // A silent peak bin: no refinement rather than a NaN speed.
    *re = *im = 0.0;
    return;
  }
  *re = (c * a + d * b) / norm;
  *im = (c * b - d * a) / norm;
}

BinInterpolator::Deltas BinInterpolator::_deltas(Bin peak, Bin below, Bin above) {
  double alpha1 = 0.0, alpha2 = 0.0, ignored = 0.0;
  divide(below.re, below.im, peak.re, peak.im, &alpha1, &ignored);
  divide(above.re, above.im, peak.re, peak.im, &alpha2, &ignored);
  Deltas d;
  // For an ideal rectangular-window peak both sides agree: at an offset of 0.25, alpha1 is 0.2 and
  // alpha2 is −1/3, and d1 and d2 both come out as 0.25.
  d.d1 = alpha1 / (1.0 - alpha1);
  d.d2 = -alpha2 / (1.0 - alpha2);
  d.l = (d.d1 > 0.0 && d.d2 > 0.0) ? d.d2 : d.d1;
  const double m = d.l * d.l;
  d.t = (3.0 * m + 2.0) / (3.0 * m * m + 6.0 * m + 1.0);
  return d;
}

double BinInterpolator::estimate(Bin peak, Bin below, Bin above) const {
  const Deltas d = _deltas(peak, below, above);
  return 0.5 * (d.d1 + d.d2 + d.t * (d.d2 * d.d2 - d.d1 * d.d1));
}

double BinInterpolator::estimateCubic(Bin peak, Bin below, Bin above) const {
  const Deltas d = _deltas(peak, below, above);
  return 0.5 * (d.d1 + d.d2) + d.t * d.l * (d.d2 - d.d1);
}

double BinInterpolator::estimateAverage(Bin peak, Bin below, Bin above) const {
  const Deltas d = _deltas(peak, below, above);
  return 0.5 * (d.d1 + d.d2);
}
