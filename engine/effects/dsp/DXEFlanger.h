#pragma once
// The stereo flanger: a short stereo line read at a fractional delay that glides towards its target,
// which either follows a sine LFO (a sweep between rate / 8000 and rate / 250 samples) or sits at a
// fixed value chosen by the amount (a comb at 60 Hz to 8 kHz). The delayed signal is fed back into
// the line; the output is the whole flanged signal or, for a send, the delayed part alone.
//
// Threads: one at a time (its effect's block on the audio thread). The line is allocated once, here.

#include <memory>

class EngineListener;

class DXEFlanger {
public:
  /// The listener is not used; every unit of an effect is made from the rate and the listener.
  DXEFlanger(double sampleRate, EngineListener* listener);

  /// The comb frequency of an amount without LFO: 60 Hz at 0 up to 8000 Hz at 1.
  static double frequencyOf(double amount);
  /// The LFO period of an amount, in seconds: 16.2 s at 0 down to 0.2 s at 1.
  static double lfoPeriodOf(double amount);

  /// feedback: the share of the delayed signal fed back and mixed in (0..1).
  void setParameters(bool lfo, double amount, double feedback);
  /// The comb frequency of the fixed delay, in Hz.
  double frequency() const { return frequencyOf(_amount); }
  /// The LFO period in seconds.
  double lfoPeriod() const { return _lfoPeriod; }

  /// One stereo block; the outputs may be the inputs. wetOnly: the delayed part alone. Passes the
  /// input through while the rate is 0 or less (there is no line then).
  void process(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count, bool wetOnly);

private:
  struct _Frame {
    double left = 0.0, right = 0.0;
  };

  double _sampleRate;
  int _lineLength;
  std::unique_ptr<_Frame[]> _line;
  int _writeIndex = 0;
  double _delay = 1.0, _targetDelay = 1.0;  // samples
  double _lfoPhase = 0.0;                   // radians
  bool _lfo = false;
  double _amount = 0.0;
  double _feedback = 0.0;
  double _fixedDelay = 0.01;  // seconds
  double _lfoPeriod = 0.2;    // seconds
};
