#pragma once
// The stereo phaser: each channel runs through six first-order all-pass stages whose common corner
// sweeps, slowly with a triangle LFO or to a fixed position; a resonance path feeds the low-passed
// output of the chain back into its input, half of the chain's output is mixed with half of its
// input, and a little of the mono sum leaks into both channels.
//
// Threads: one at a time (its effect's block on the audio thread).

class EngineListener;

class DXEPhaser {
public:
  /// The listener is not used; every unit of an effect is made from the rate and the listener.
  DXEPhaser(double sampleRate, EngineListener* listener);

  /// The sweep frequency a position selects without LFO: 20 Hz at 0 up to 20 kHz at 1.
  static double sweepFrequencyOf(double position);
  /// The LFO period of a position, in seconds: 16.2 s at 0 down to 0.2 s at 1.
  static double lfoPeriodOf(double position);

  /// Position, LFO and resonance shape the sound; sweep, depth, rate and stereo depth are kept for
  /// the settings' sake and change nothing.
  void setParameters(double position, bool lfo, double sweep, double depth, double resonance, double rate,
                     double stereoDepth);
  /// The sweep frequency the last processed sample aimed at (100 Hz before the first).
  double sweepFrequency() const { return _targetSweep; }
  double lfoPeriod() const { return lfoPeriodOf(_position); }

  /// One stereo block; the outputs may be the inputs. Passes the input through while the rate is 0
  /// or less.
  void process(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count);

private:
  struct _Stage {
    double input = 0.0, output = 0.0;
  };
  /// The stages' coefficients at one sweep frequency: the all-pass's r, the low-pass's g and c.
  struct _Coefficients {
    double r, g, c;
  };
  struct _Chain {
    _Stage allPass[6];
    _Stage lowPass[5];
    double previousOutput = 0.0;
    /// One sample t through the chain and its resonance path; returns half of t plus the chain.
    double run(const _Coefficients& k, double t, double feedback);
  };

  double _sampleRate;
  double _angularStep;
  double _lowPassScale;
  double _position = 0.0;
  bool _lfo = false;
  double _lfoPhase = 0.0;  // 0..2
  double _targetSweep = 100.0, _sweep = 100.0;
  double _resonance = 0.0;
  double _sweepSetting = 0.0, _depth = 0.0, _rate = 0.0, _stereoDepth = 0.0;
  _Chain _left, _right;
};
