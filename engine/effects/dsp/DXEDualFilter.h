#pragma once
// One channel of the dual filter: a fourth-order high-pass followed by a fourth-order low-pass,
// whose coefficients glide to each new design with a 3 ms time constant, so that sweeping the
// cut-offs does not click. New, it passes its input unchanged until its coefficients are designed.
//
// Threads: one at a time (its effect's block on the audio thread).

#include "common/analysis/SecondOrderSection.h"

class EngineListener;

class DXEDualFilter {
public:
  /// The listener is not used; every unit of an effect is made from the rate and the listener.
  DXEDualFilter(double sampleRate, EngineListener* listener);

  void setLowPassFrequency(double hz, bool apply);
  void setHighPassFrequency(double hz, bool apply);
  /// Q of both filters; 0 selects 0.85 for the low-pass and 0.707 for the high-pass.
  void setResonance(double q, bool apply);
  /// Designs both filters as the targets the coefficients glide to.
  void updateCoefficients();
  /// Off: the coefficients take their targets on the next sample.
  void setSmoothing(bool on);

  /// High-pass from in to out, then low-pass over out; out may be in. Passes in through while the
  /// rate is 0 or less.
  void process(const double* in, double* out, int count);

  /// The low-pass coefficients in use (they glide towards the design).
  const Velk::BiquadCoefficients& lowPassCoefficients() const { return _lowCurrent; }

private:
  double _lowPassHz = 100.0;
  double _highPassHz = 500.0;
  double _resonance = 0.707;
  double _sampleRate;
  double _glide;
  bool _smoothingOff = false;
  Velk::BiquadCoefficients _lowTarget, _lowCurrent, _highTarget, _highCurrent;
  Velk::BiquadSection _low[2], _high[2];
};
