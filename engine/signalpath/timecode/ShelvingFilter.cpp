/*
 * Splits the signal into two bands by adding and subtracting a first-order allpass output, then
 * scales one band by the low gain and sums them.
 */
#include "engine/signalpath/timecode/ShelvingFilter.h"

#include <cmath>

namespace {

float allpassCoefficient(double frequencyHz, double sampleRate) {
  // At a quarter of the sample rate t is 1 and the coefficient 0.
  const double t = std::tan(3.14159265358979 * frequencyHz / sampleRate);
  return static_cast<float>((t - 1.0) / (t + 1.0));
}

}  // namespace

ShelvingFilter::ShelvingFilter(bool invert) : _coefficient(allpassCoefficient(100.0, 44100.0)), _invert(invert) {}

void ShelvingFilter::process(const float* in, float* out, int count) {
  const float a = _coefficient;
  const float g = _lowGain;
  for (int i = 0; i < count; ++i) {
    const float x = in[i];
    const float v = x - a * _state;
    float p = _state + a * v;
    _state = v;
    if (_invert)
      p = -p;
    // At DC p equals x, leaving x·g; at the Nyquist frequency p is −x, leaving x. Negating p swaps
    // the two.
    out[i] = ((x + p) * g + (x - p)) * 0.5f;
  }
}

void ShelvingFilter::setCorner(double frequencyHz, double sampleRate) {
  _coefficient = allpassCoefficient(frequencyHz, sampleRate);
}
