#pragma once
// A filter block of the beat detection: a low-pass or high-pass of order 1 (one section) or 2 (two
// sections in series, same coefficients, Q 0.707) over the sum of the left and, when given, right
// input; process returns the energy of the block (sum of the squared outputs). States carry over
// from block to block.
//
// Threads: used only by the thread that runs the analysis.

#include "common/analysis/SecondOrderSection.h"

class Filter {
public:
  enum Type { LowPass = 0, HighPass = 1 };

  Filter(double sampleRate, double cutoff, int type, int order);

  /// Energy of count frames of left (+ right when not null). left must not be null.
  double process(const float* left, const float* right, int count);

private:
  Velk::BiquadCoefficients _coefficients;
  Velk::BiquadSection _sections[2];
  int _order;
};
