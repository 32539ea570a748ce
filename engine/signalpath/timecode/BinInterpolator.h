#pragma once
// Refines a spectral peak to a fraction of a bin from the complex values of the peak bin and its two
// neighbours (ratios of neighbouring bins, as for a rectangular window). Stateless.

class BinInterpolator {
public:
  /// A complex bin value.
  struct Bin {
    double re;
    double im;
  };

  /// The fractional offset of the true peak from the peak bin.
  double estimate(Bin peak, Bin below, Bin above) const;
  /// The cubic variant of the same estimate.
  double estimateCubic(Bin peak, Bin below, Bin above) const;
  /// The mean of the two one-sided estimates.
  double estimateAverage(Bin peak, Bin below, Bin above) const;
  /// (a + jb)/(c + jd); a zero divisor gives 0.
  static void divide(double a, double b, double c, double d, double* re, double* im);

private:
  struct Deltas {
    double d1;
    double d2;
    double l;
    double t;
  };
  static Deltas _deltas(Bin peak, Bin below, Bin above);
};
