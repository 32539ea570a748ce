/*
 * Walks input and output together, with the phase telling where the next output lies between the
 * last two input samples. Taking an input moves the phase back by 1 and writing an output moves it
 * on by step, so samples and phase carry over and a stream may be split anywhere between calls.
 */
#include "engine/signalpath/timecode/LinearResampler.h"

#include <cmath>

int LinearResampler::process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int* inCount,
                             int* outCount, double step) {
  int i = 0;
  int j = 0;
  const float stepF = static_cast<float>(step);
  auto shiftIn = [&] {
    _prevLeft = _curLeft;
    _curLeft = inLeft[i];
    _prevRight = _curRight;
    _curRight = inRight[i];
    _phase -= 1.0f;
    ++i;
  };
  // A phase left at 1 or above by the last call means that input ran out; catch up before writing.
  while (_phase >= 1.0f && i < *inCount)
    shiftIn();
  // A phase of exactly 1 is the current sample itself, which needs no further input.
  while (_phase <= 1.0f && j < *outCount) {
    outLeft[j] = _prevLeft + (_curLeft - _prevLeft) * _phase;
    outRight[j] = _prevRight + (_curRight - _prevRight) * _phase;
    ++j;
    _phase += stepF;
    while (_phase >= 1.0f && i < *inCount)
      shiftIn();
  }
  *outCount = j;
  *inCount = i;
  return 0;
}

int LinearResampler::_getPair(float prev, float cur, float* out, int room) {
  if (room < 2)
    return -1;
  out[0] = prev;
  out[1] = cur;
  return 2;
}

int LinearResampler::_setPair(float& prev, float& cur, const float* in, int count) {
  if (count < 2)
    return -1;
  prev = in[0];
  cur = in[1];
  return 2;
}

void LinearResampler::reset() {
  _prevLeft = _curLeft = _prevRight = _curRight = 0.0f;
  _phase = 0.0f;
}

int LinearResampler::setPhase(double phase) {
  _phase = static_cast<float>(phase);
  return 0;
}

// For 4 outputs at step 1.5 from phase 0.5 this is floor(6.5) = 6 inputs.
int LinearResampler::inputFor(int outputs, double step) const {
  return static_cast<int>(std::floor(outputs * step + _phase));
}
