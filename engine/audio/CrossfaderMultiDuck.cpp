#include "engine/audio/CrossfaderMultiDuck.h"

#include <algorithm>

using CrossfaderDsp::Glide;
using CrossfaderDsp::kBands;

void CrossfaderMultiDuck::setSampleRate(double sampleRate, int) {
  _trigger.reset();
  _duckedLeft.reset();
  _duckedRight.reset();
  _triggerEnvelope.fill(0.0);
  _duckedEnvelope.fill(0.0);
  _clearInverted();
  _bandCoefficients = CrossfaderDsp::bandCoefficients(sampleRate);
  _envelopeCoefficient = 50.0 / sampleRate;
}

void CrossfaderMultiDuck::setPositions(double a, double b, bool immediate) {
  _takeInverted(a, b);
  _directA.set(a > 0.5 ? 2.0 * a - 1.0 : 0.0, immediate);
  _directB.set(std::min(2.0 * b, 1.0), immediate);
  _ducked.set(b > 0.5 ? 2.0 - 2.0 * b : 2.0 * b, immediate);
}

void CrossfaderMultiDuck::process(StereoInput inA, StereoInput inB, StereoOutput out, int count, double, double, bool) {
  _orderSides(inA, inB);
  const double e = _envelopeCoefficient;
  double trigger[kBands], left[kBands], right[kBands];
  for (int i = 0; i < count; ++i) {
    const double dA = _directA.step(e);
    const double dB = _directB.step(e);
    const double v = _ducked.step(e);
    const double duckedLeft = inA.left[i];
    const double duckedRight = inA.right[i];
    const double triggerRest = _trigger.split<2>((inB.left[i] + inB.right[i]) / 2.0, _bandCoefficients, trigger);
    const double leftRest = _duckedLeft.split<2>(duckedLeft, _bandCoefficients, left);
    const double rightRest = _duckedRight.split<2>(duckedRight, _bandCoefficients, right);

    double duckLeft = 0.0;
    double duckRight = 0.0;
    for (int k = 0; k < kBands; ++k) {
      CrossfaderDsp::follow(_triggerEnvelope[k], trigger[k], e);
      CrossfaderDsp::follow(_duckedEnvelope[k], (left[k] + right[k]) / 2.0, e);
      // What of the band stands above the trigger's; a band silent for long (envelope 0) is out.
      const double ducked = _duckedEnvelope[k];
      const double gain = ducked == 0.0 ? 0.0 : std::max(ducked - _triggerEnvelope[k], 0.0) / ducked;
      duckLeft += gain * left[k];
      duckRight += gain * right[k];
    }
    CrossfaderDsp::follow(_triggerEnvelope[kBands], triggerRest, e);
    const double highGain = std::max(1.0 - _triggerEnvelope[kBands], 0.0);
    duckLeft += highGain * leftRest;
    duckRight += highGain * rightRest;

    out.left[i] = dB * inB.left[i] + dA * duckedLeft + v * duckLeft;
    out.right[i] = dB * inB.right[i] + dA * duckedRight + v * duckRight;
  }
  for (Glide* glide : {&_directA, &_directB, &_ducked})
    glide->settle();
}
