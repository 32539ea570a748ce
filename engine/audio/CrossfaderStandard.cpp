/*
 * Applies one gain per side, computed from its level by a law that setCurve shapes. Both setCurve
 * and setPositions only set targets, and process glides to them or, once they are reached, mixes
 * at constant gain. setSampleRate must have run before a glide can move.
 */
#include "engine/audio/CrossfaderStandard.h"

#include <algorithm>
#include <cmath>

namespace {
// Past this curve value the law keeps the steepness it has here, so a curve of 1 stays finite.
// Single precision on purpose, as the curve control has always held it.
constexpr double kSteepestCurve = 0.97f;
}  // namespace

void CrossfaderStandard::setCurve(double curve) {
  if (curve > kSteepestCurve) {
    _slope = 1.0 / (1.0 - kSteepestCurve);
    _rootBlend = 0.0;
  } else if (curve >= 0.5) {
    // The slope is the inverse of the level range over which the gain rises: a curve of 0.75 gives
    // 4, so full gain is reached at a level of 0.25.
    _slope = 1.0 / (1.0 - curve);
    _rootBlend = 0.0;
  } else {
    _slope = 2.0;
    _rootBlend = 1.0 - 2.0 * curve;
  }
  // Recomputes the targets from the stored levels; without this a new curve would wait for the
  // next move of the fader.
  setPositions(_a, _b, false);
}

double CrossfaderStandard::_gain(double level) const {
  double gain = std::min(level * _slope, 1.0);
  // At curve 0 the blend is 1 and the gain is the plain square root: two sides at 0.5 get 0.707
  // each, and their powers add up to 1. Levels must not be negative here, as the root would be
  // NaN.
  if (_rootBlend > 0.0)
    gain += _rootBlend * (std::sqrt(level) - gain);
  return gain;
}

void CrossfaderStandard::setSampleRate(double sampleRate, int) {
  _glide = 100.0 / sampleRate;
}

void CrossfaderStandard::setPositions(double a, double b, bool immediate) {
  _a = a;
  _b = b;
  _gainA.set(_gain(a), immediate);
  _gainB.set(_gain(b), immediate);
}

void CrossfaderStandard::process(StereoInput inA, StereoInput inB, StereoOutput out, int count, double, double, bool) {
  // The exact comparison works because settle() copies the target once the gain is within 0.0001
  // of it.
  if (_gainA.settled() && _gainB.settled()) {
    const double gA = _gainA.current;
    const double gB = _gainB.current;
    for (int i = 0; i < count; ++i) {
      out.left[i] = gA * inA.left[i] + gB * inB.left[i];
      out.right[i] = gA * inA.right[i] + gB * inB.right[i];
    }
    return;
  }
  for (int i = 0; i < count; ++i) {
    const double gA = _gainA.step(_glide);
    const double gB = _gainB.step(_glide);
    out.left[i] = gA * inA.left[i] + gB * inB.left[i];
    out.right[i] = gA * inA.right[i] + gB * inB.right[i];
  }
  _gainA.settle();
  _gainB.settle();
}
