#pragma once
// The stereo peak limiter's processing: a peak envelope with hold and release, a gain computer
// against a threshold in dB (the envelope's logarithm comes from a shared table, the power function
// runs only while limiting) and a gain that glides to its target with separate attack and release
// coefficients. A coefficient 1 - 10^(-1/N) closes 90 % of the distance to its target in N samples,
// so each time is the time to come within 10 % (20 dB) of the target.
//
// Threads. setSampleRate and setParameters: engine thread, while no block runs. process: audio
// thread. reportLimiting: engine thread; it reads the limiting flag the audio thread stores at the
// end of each block (a relaxed atomic: a report may be one block late).

#include <atomic>

#include "common/state/RefCounted.h"

class EngineListener;

class DXELimiter {
public:
  /// master selects the notification; the listener may be null (the limiter then reports nothing).
  DXELimiter(bool master, EngineListener* listener);
  ~DXELimiter();

  /// Resets envelope and gain for the rate.
  void setSampleRate(double sampleRate);
  /// Times in milliseconds, threshold in dB; envelope and gain keep their values.
  void setParameters(double attack, double release, double hold, double threshold);
  /// Limits count frames. A non-finite sample counts as a peak of the highest level the table holds
  /// and leaves as 0.
  void process(const double* inL, const double* inR, double* outL, double* outR, int count);
  /// Tells the listener when the limiting state changed since the last report.
  void reportLimiting();

  double gain() const { return _gain; }
  double attackTime() const { return _attackTime; }
  double releaseTime() const { return _releaseTime; }
  int holdSamples() const { return _holdSamples; }

private:
  void _updateCoefficients();

  const bool _master;
  ilx::RefPtr<EngineListener> _listener;
  double _sampleRate = 44100.0;
  double _samplesPerMs = 44.1;
  double _attackTime = 1.0, _releaseTime = 5.0, _holdTime = 10.0;
  double _threshold = 0.0;
  double _attackCoefficient = 0.0, _releaseCoefficient = 0.0;
  int _holdSamples = 0;

  // Audio thread only (reset by the engine thread while no block runs).
  double _envelope = 0.0;
  int _holdCounter = 0;
  double _gain = 1.0;

  std::atomic<bool> _limiting{false};  // audio thread stores at the block's end, engine thread reads
  bool _lastReported = false;          // engine thread only
};
