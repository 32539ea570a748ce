/*
 * Splits both sides into bass and treble with one filter section per channel and mixes the four
 * parts at separately gliding gains. setPositions maps the levels to those gains, and process
 * applies them and settles the glides after the block. setSampleRate must run first, because it
 * supplies the glide and filter coefficients.
 */
#include "engine/audio/CrossfaderFastBass.h"

#include <algorithm>

using CrossfaderDsp::Glide;
using CrossfaderDsp::Section;

namespace {
// 0 below a level of 0.475, 1 from 0.525, linear between.
double bassGain(double level) {
  // A level of 0.5 gives t = 0.25 and so a gain of 0.5; at 0.525 t is 0.5 and the line meets 1
  // without a step.
  const double t = 10.0 * level - 4.75;
  if (t > 0.5)
    return 1.0;
  return t >= 0.0 ? 2.0 * t : 0.0;
}
}  // namespace

void CrossfaderFastBass::setSampleRate(double sampleRate, int) {
  _glide = 50.0 / sampleRate;
  _crossover = 2000.0 / sampleRate;
  setPositions(1.0, 1.0, true);
}

void CrossfaderFastBass::setPositions(double a, double b, bool immediate) {
  _bassA.set(bassGain(a), immediate);
  _trebleA.set(std::min(2.0 * a, 1.0), immediate);
  _bassB.set(bassGain(b), immediate);
  _trebleB.set(std::min(2.0 * b, 1.0), immediate);
  // Only a jump clears the filters; during a glide the audio runs on, and emptied states would be
  // heard as a break.
  if (immediate)
    for (auto& side : _sections)
      for (Section& section : side)
        section.reset();
}

void CrossfaderFastBass::process(StereoInput inA, StereoInput inB, StereoOutput out, int count, double, double, bool) {
  const double g = _glide;
  const double w = _crossover;
  for (int i = 0; i < count; ++i) {
    const double bassA = _bassA.step(g);
    const double trebleA = _trebleA.step(g);
    const double bassB = _bassB.step(g);
    const double trebleB = _trebleB.step(g);
    for (int channel = 0; channel < 2; ++channel) {
      const double a = inA[channel][i];
      const double b = inB[channel][i];
      const double highA = _sections[0][channel].runHigh(a, w);
      const double highB = _sections[1][channel].runHigh(b, w);
      // The bass is what the high-pass value leaves of the input, so equal bass and treble gains
      // give back the input scaled by that gain.
      out[channel][i] = bassA * (a - highA) + trebleA * highA + bassB * (b - highB) + trebleB * highB;
    }
  }
  for (Glide* glide : {&_bassA, &_trebleA, &_bassB, &_trebleB})
    glide->settle();
}
