#pragma once
// A deck's three-band equaliser: low, mid and high gains in dB over two crossover frequencies, run
// in place over both channels of a block.
//
// Threads: the setters come from the engine thread, process from the audio thread; the equaliser
// hands its settings over without locking or allocating.

class Equalizer {
public:
  virtual ~Equalizer() = default;
  virtual void setLowGain(double dB) = 0;
  virtual void setMidGain(double dB) = 0;
  virtual void setHighGain(double dB) = 0;
  virtual void setLowFrequency(double hz) = 0;
  virtual void setHighFrequency(double hz) = 0;
  /// Re-initialises both banks for the rate and re-applies crossovers and gains.
  virtual void setSampleRate(double rate) = 0;
  virtual void process(double* left, double* right, int frames) = 0;
};
