#pragma once
// An output limiter: the Device runs one on the master pair and one on the cue pair.
//
// Threads: process on the audio thread; setSampleRate (while no block runs) and reportLimiting on
// the engine thread.

class Limiter {
public:
  virtual ~Limiter() = default;
  /// Limits the pair in place.
  virtual void process(double* left, double* right, int frames) = 0;
  /// Reports a change of the limiting state since the last call to the engine listener.
  virtual void reportLimiting() = 0;
  /// Re-initialises the limiter for the rate.
  virtual void setSampleRate(double sampleRate) = 0;
};
