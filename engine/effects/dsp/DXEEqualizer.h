#pragma once
// One channel of the deck equaliser: fourth-order Linkwitz-Riley crossovers (two Butterworth
// sections each) split the signal at a low and a high frequency into three bands, each band is
// scaled by its gain and the bands are summed. Coefficients and gains glide with a 3 ms time
// constant; after 200 ms of near-silence the bank outputs exact zeros without filtering.
//
// Threads: one at a time (the deck equaliser's block on the audio thread, its set-up while blocks
// are kept out).

#include "common/analysis/SecondOrderSection.h"

class DXEEqualizer {
public:
  /// Restarts from pass-through for the rate: coefficients, states and glides; crossovers, gains and
  /// the silence count keep their values.
  void setSampleRate(double sampleRate);
  /// Restarts from pass-through at the current rate, as setSampleRate does.
  void restart() { setSampleRate(_sampleRate); }
  void setLowFrequency(double hz);
  void setHighFrequency(double hz);
  /// Linear gains of the three bands.
  void setLowGain(double gain);
  void setMidGain(double gain);
  void setHighGain(double gain);

  /// Processes count samples from in to out (may be the same). Passes in through while the rate is 0.
  void process(double* in, double* out, int count);

private:
  /// One fourth-order filter: a target and a current coefficient set and two sections' states.
  struct _Filter {
    Velk::BiquadCoefficients target, current;
    Velk::BiquadSection sections[2];
    double run(double x, double glide);
    void restart();
  };
  void _design();

  int _silenceCounter = 0;
  int _holdSamples = 0;
  double _sampleRate = 0.0;
  double _glide = 1.0;
  double _lowHz = 100.0, _highHz = 500.0;
  double _lowTarget = 1.0, _highTarget = 1.0, _midTarget = 1.0;
  double _low = 1.0, _high = 1.0, _mid = 1.0;
  bool _coefficientsChanged = true;
  bool _idle = false;
  // The low band's low-pass, the high band's high-pass, and the mid band's high-pass at the low
  // crossover followed by its low-pass at the high crossover.
  _Filter _lowBand, _highBand, _midHighPass, _midLowPass;
};
