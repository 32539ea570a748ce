/*
 * Implements the TwoChannelResampler interface with a history of two samples per channel and a
 * single phase for both, which keeps the channels aligned. Saving and restoring a stream takes
 * both channel states and the phase, since each is copied by its own call.
 */
#pragma once
// Two-channel linear-interpolation resampler: each output lies at phase between the previous (0) and
// the current (1) input sample. Keeps no heap memory.

#include "engine/signalpath/timecode/TwoChannelResampler.h"

class LinearResampler : public TwoChannelResampler {
public:
  int process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int* inCount, int* outCount,
              double step) override;
  int stateLength() const override { return 2; }
  int getLeftState(float* out, int room) const override { return _getPair(_prevLeft, _curLeft, out, room); }
  int getRightState(float* out, int room) const override { return _getPair(_prevRight, _curRight, out, room); }
  int setLeftState(const float* in, int count) override { return _setPair(_prevLeft, _curLeft, in, count); }
  int setRightState(const float* in, int count) override { return _setPair(_prevRight, _curRight, in, count); }
  void reset() override;
  int setPhase(double phase) override;
  double getPhase() const override { return _phase; }
  int inputFor(int outputs, double step) const override;

private:
  // Both helpers use the order previous, current, and return −1 without copying when the buffer
  // has fewer than two values.
  static int _getPair(float prev, float cur, float* out, int room);
  static int _setPair(float& prev, float& cur, const float* in, int count);

  float _prevLeft = 0.0f;
  float _curLeft = 0.0f;
  float _prevRight = 0.0f;
  float _curRight = 0.0f;
  // Can stay at 1 or above between calls when input ran out. Held as float, so getPhase() may
  // differ slightly from the double given to setPhase().
  float _phase = 0.0f;
};
