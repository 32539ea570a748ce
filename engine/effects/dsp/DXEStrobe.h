#pragma once
// One channel of the strobe: a gate that opens and closes the signal in a square rhythm locked to
// the deck's bar phase, with a 3 ms glide on its gain so that the edges do not click. It starts
// closed and keeps running on its own phase between two phases handed to it.
//
// Threads: one at a time (its effect's block on the audio thread).

class EngineListener;

class DXEStrobe {
public:
  /// The listener is not used; every unit of an effect is made from the rate and the listener.
  DXEStrobe(double sampleRate, EngineListener* listener);

  /// The phase in bars; inverted: the first half of each cycle is open.
  void setPhase(double bars, bool inverted);
  /// The length of one closed or open stretch, in bars (greater than 0).
  void setLength(double bars);
  /// Beats per minute; 0 or less is ignored.
  void setTempo(double bpm);

  /// out may be in. Passes in through while the rate is 0 or less.
  void process(const double* in, double* out, int count);

private:
  double _sampleRate;
  double _glide;
  double _gain = 0.0;
  double _length = 1.0;
  double _phase = 0.0;
  bool _inverted = false;
  double _phaseStep = 0.0;  // bars per sample
};
