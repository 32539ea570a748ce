#pragma once
// A band-pass block of the beat detection: a low-pass at the upper cut-off followed by a high-pass
// at the lower one, each of order 1 (one section) or 2 (two sections), Q 0.707, over the sum of the
// left and, when given, right input; process returns the energy of the block.
//
// Threads: used only by the thread that runs the analysis.

#include "common/analysis/SecondOrderSection.h"

class BandPassFilter {
public:
  BandPassFilter(double sampleRate, double low, double high, int order);

  /// Energy of count frames of left (+ right when not null). left must not be null.
  double process(const float* left, const float* right, int count);

private:
  Velk::BiquadCoefficients _lowPass, _highPass;
  Velk::BiquadSection _lowSections[2], _highSections[2];
  int _order;
};
