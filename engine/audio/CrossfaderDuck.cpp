/*
 * Mixes both sides while a smoothed loudness measure of side A lowers side B's gain. setPositions
 * picks the gain targets, which process approaches frame by frame and settles after the block.
 * setSampleRate must come first, as the coefficients are zero until then.
 */
#include "engine/audio/CrossfaderDuck.h"

#include <algorithm>
#include <cmath>

using CrossfaderDsp::kOffset;

void CrossfaderDuck::setSampleRate(double sampleRate, int) {
  _glide = 100.0 / sampleRate;
  _detectorCoefficient = 500.0 / sampleRate;
  _attack = 1000.0 / sampleRate;
  _release = 30.0 / sampleRate;
  _clearInverted();
  setPositions(1.0, 0.0, true);
}

void CrossfaderDuck::setPositions(double a, double b, bool immediate) {
  _takeInverted(a, b);
  _gainA.set(std::min(2.0 * a, 1.0), immediate);
  _gainB.set(std::min(2.0 * b, 1.0), immediate);
  if (immediate)
    _detector = _envelope = 0.0;
}

void CrossfaderDuck::process(StereoInput inA, StereoInput inB, StereoOutput out, int count, double, double, bool) {
  _orderSides(inA, inB);
  const double g = _glide;
  for (int i = 0; i < count; ++i) {
    const double gA = _gainA.step(g);
    const double gB = _gainB.step(g);
    // The channels are summed before the magnitude is taken, so content in opposite phase cancels
    // and does not duck B.
    _detector += (inA.left[i] + inA.right[i] + kOffset - _detector) * _detectorCoefficient;
    const double level = std::abs(_detector);
    _envelope += (level > _envelope ? _attack : _release) * (level - _envelope);
    // With both gains at 1, an envelope of 0.4 leaves B at 0.6; past 1 the product would go
    // negative and flip B's polarity, so it stops at 0.
    const double duck = std::max(gB * (1.0 - _envelope * gA), 0.0);
    out.left[i] = gA * inA.left[i] + duck * inB.left[i];
    out.right[i] = gA * inA.right[i] + duck * inB.right[i];
  }
  _gainA.settle();
  _gainB.settle();
}
