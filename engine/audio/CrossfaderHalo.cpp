/*
 * Fades the sum and the difference of each side's channels at different rates. setPositions turns
 * the levels into four weights, which process glides, applies and recombines into left and right.
 * setSampleRate must run first to give the glide its speed.
 */
#include "engine/audio/CrossfaderHalo.h"

#include <algorithm>

using CrossfaderDsp::Glide;

void CrossfaderHalo::setSampleRate(double sampleRate, int) {
  _glide = 50.0 / sampleRate;
  _clearInverted();
  setPositions(1.0, 1.0, true);
}

void CrossfaderHalo::setPositions(double a, double b, bool immediate) {
  _takeInverted(a, b);
  // The mid weight is 0 up to a level of 0.45 and full at 0.5, while the side weight falls evenly:
  // at 0.47 they are 0.2 and 0.47, at 0.25 they are 0 and 0.25.
  _midA.set(std::clamp(10.0 * a - 4.5, 0.0, 0.5), immediate);
  _sideA.set(std::clamp(a, 0.0, 0.5), immediate);
  _midB.set(std::clamp(10.0 * b - 4.5, 0.0, 0.5), immediate);
  _sideB.set(std::clamp(b, 0.0, 0.5), immediate);
}

void CrossfaderHalo::process(StereoInput inA, StereoInput inB, StereoOutput out, int count, double, double, bool) {
  _orderSides(inA, inB);
  const double g = _glide;
  for (int i = 0; i < count; ++i) {
    const double midA = _midA.step(g);
    const double sideA = _sideA.step(g);
    const double midB = _midB.step(g);
    const double sideB = _sideB.step(g);
    const double mid = midA * (inA.left[i] + inA.right[i]) + midB * (inB.left[i] + inB.right[i]);
    const double side = sideA * (inA.left[i] - inA.right[i]) + sideB * (inB.left[i] - inB.right[i]);
    // With both weights at 0.5 the sum gives back left and the difference right; with mid at 0 the
    // two outputs are exact opposites.
    out.left[i] = mid + side;
    out.right[i] = mid - side;
  }
  for (Glide* glide : {&_midA, &_sideA, &_midB, &_sideB})
    glide->settle();
}
