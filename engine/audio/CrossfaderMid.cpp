/*
 * Gives side A a band-pass and side B the matching notch, with edges that close in on a common
 * centre as their sweep advances. setPositions derives edges and gains for both sides through
 * _setSide, and process glides them, filters each channel and mixes. setSampleRate must come
 * first, because the edges are computed from its _top and _centre.
 */
#include "engine/audio/CrossfaderMid.h"

#include <cmath>

using CrossfaderDsp::Glide;
using CrossfaderDsp::Section;

void CrossfaderMid::setSampleRate(double sampleRate, int) {
  _top = 40000.0 / sampleRate;
  _centre = 4000.0 / sampleRate;
  _glide = 50.0 / sampleRate;
  for (Side* side : {&_a, &_b})
    side->lowerEdge.set(_top, true);
  for (auto* sections : {&_sectionsA, &_sectionsB})
    for (auto& channel : *sections)
      for (Section& section : channel)
        section.reset();
  _clearInverted();
  setPositions(1.0, 1.0, true);
}

double CrossfaderMid::_lowerEdge(double x) const {
  if (x < 0.1)
    return std::exp(-5.0) * _top;
  if (x > 0.9)
    return _centre;
  // The root makes the edge rise fast at first and slowly near the centre, which it meets at x =
  // 0.9. The check for x below 0.1 also keeps pow from a negative base, which would give NaN.
  return _centre * std::exp(3.0 * (std::pow(1.25 * (x - 0.1), 0.3) - 1.0));
}

double CrossfaderMid::_upperEdge(double x) const {
  if (x < 0.1)
    return _top;
  if (x > 0.9)
    return _centre;
  // Starts practically at _top, since exp(-9) is about 0.0001, and drops steeply: at x = 0.2 it is
  // already near 0.63 of _top, at x = 0.5 near 0.34.
  return _top - (_top - _centre) * std::exp(9.0 * (std::pow(1.25 * (x - 0.1), 0.05) - 1.0));
}

void CrossfaderMid::_setSide(Side& side, double sweep, double level, bool immediate) const {
  side.lowerEdge.set(_lowerEdge(sweep), immediate);
  side.upperEdge.set(_upperEdge(sweep), immediate);
  // The fade thresholds are single precision, as the level control has always held them.
  if (level < 0.1f) {
    side.bandGain.set(10.0 * level, immediate);
    side.dryGain.set(0.0, immediate);
  } else if (level <= 0.9f) {
    side.bandGain.set(1.0, immediate);
    side.dryGain.set(0.0, immediate);
  } else {
    // Filtered and dry signal trade places over the last tenth: a level of 0.95 gives 0.5 of each.
    side.bandGain.set(10.0 * (1.0 - level), immediate);
    side.dryGain.set(10.0 * (level - 0.9), immediate);
  }
}

void CrossfaderMid::setPositions(double a, double b, bool immediate) {
  _takeInverted(a, b);
  // A's sweep runs against its level, so its band is widest at full level and narrowest when it is
  // gone. B's runs with its level, so its notch starts wide and narrows as B comes in.
  _setSide(_a, 1.0 - a, a, immediate);
  _setSide(_b, b, b, immediate);
}

void CrossfaderMid::process(StereoInput inA, StereoInput inB, StereoOutput out, int count, double, double, bool) {
  _orderSides(inA, inB);
  const double g = _glide;
  for (int i = 0; i < count; ++i) {
    const double lowerA = _a.lowerEdge.step(g);
    const double upperA = _a.upperEdge.step(g);
    const double bandA = _a.bandGain.step(g);
    const double dryA = _a.dryGain.step(g);
    const double lowerB = _b.lowerEdge.step(g);
    const double upperB = _b.upperEdge.step(g);
    const double bandB = _b.bandGain.step(g);
    const double dryB = _b.dryGain.step(g);
    for (int channel = 0; channel < 2; ++channel) {
      const double a = inA[channel][i];
      const double b = inB[channel][i];
      auto& sectionsA = _sectionsA[channel];
      // The first section takes off what lies below the lower edge, and the second keeps what is
      // below the upper edge.
      const double midA = sectionsA[1].runLow(a - sectionsA[0].runLow(a, lowerA), upperA);
      auto& sectionsB = _sectionsB[channel];
      // Builds the same kind of band from B and subtracts it from B, which leaves the notch.
      const double notchB = b - sectionsB[1].runLow(b - sectionsB[0].runLow(b, lowerB), upperB);
      out[channel][i] = bandA * midA + dryA * a + bandB * notchB + dryB * b;
    }
  }
  for (Side* side : {&_a, &_b})
    for (Glide* glide : {&side->lowerEdge, &side->upperEdge, &side->bandGain, &side->dryGain})
      glide->settle();
}
