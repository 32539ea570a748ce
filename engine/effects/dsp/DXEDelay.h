#pragma once
// One channel's delay line: delays a block by a time in milliseconds, feeds the delayed signal back
// with a feedback that glides to its target and may exceed 1 (the regeneration then saturates
// instead of growing without bound), crossfades from the old to the new read position when the
// time changes, and writes only the delayed (wet) signal. Dry and wet are the effect's to mix.
//
// Threads: one at a time (its effect's block on the audio thread). The line is allocated once, here.

#include <memory>

class EngineListener;

class DXEDelay {
public:
  /// Samples in the line (a power of two, so every index wraps with a mask).
  static constexpr int kLineLength = 1 << 17;

  /// The listener is not used; every unit of an effect is made from the rate and the listener.
  DXEDelay(double sampleRate, EngineListener* listener);

  /// The feedback the line glides to; above 1 the regeneration saturates.
  void setFeedback(double feedback);
  /// The delay time the line crossfades to, at most the line's length.
  void setDelayTime(double milliseconds);
  /// The longest delay time, in milliseconds.
  double maximumDelayTime() const { return _maxDelayTime; }

  /// Writes the delayed signal of count samples of in to out (may be the same array). Passes in
  /// through while the rate is 0 or less.
  void process(const double* in, double* out, int count);

private:
  /// Writes the value v into the line at the write index, saturated while the feedback is above 1.
  void _regenerate(double v);

  double _sampleRate;
  double _samplesPerMs;
  double _glide;
  std::unique_ptr<double[]> _line;
  unsigned _writeIndex = 0, _previousWriteIndex = 0;
  double _feedback = 0.0, _targetFeedback = 0.0;
  double _crossfade = 1.0;  // exactly 1: no crossfade running
  double _fastState = 0.0, _slowState = 0.0;
  double _fastCoefficient, _slowCoefficient;
  double _maxDelayTime;
  double _delayTime = 1000.0, _targetDelayTime = 1000.0;
  int _delay, _targetDelay;
};
