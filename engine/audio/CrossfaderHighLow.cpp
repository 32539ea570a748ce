/*
 * Crossfades by sweeping filters: side A loses its lows and side B gains its highs. setPositions
 * turns the levels into coefficients and gains, and process glides these six values and runs the
 * sections with them. The sweeps scale with the sample rate, so setSampleRate has to come before
 * the first positions.
 */
#include "engine/audio/CrossfaderHighLow.h"

#include <cmath>

using CrossfaderDsp::Glide;
using CrossfaderDsp::Section;

void CrossfaderHighLow::setSampleRate(double sampleRate, int) {
  _base = 40000.0 / sampleRate;
  _coefficientA.set(_base, true);
  _coefficientB.set(_base, true);
  _glide = 50.0 / sampleRate;
  for (Section& section : _sectionA)
    section.reset();
  for (auto& channel : _sectionsB)
    for (Section& section : channel)
      section.reset();
  _clearInverted();
  setPositions(1.0, 1.0, true);
}

void CrossfaderHighLow::setPositions(double a, double b, bool immediate) {
  _takeInverted(a, b);
  const double c0 = _base;
  const double floor = std::exp(-5.0) * c0;

  // Side A: fades from dry into its high-passed signal, then sweeps the cut-off up to the top.
  const double u = 1.0 - a;
  // The branches meet at u = 0.1, where the high gain reaches 1, the dry gain 0, and the exponent
  // is -5, which is the floor coefficient.
  if (u < 0.1) {
    _coefficientA.set(floor, immediate);
    _highGainA.set(10.0 * u, immediate);
    _dryA.set(1.0 - 10.0 * u, immediate);
  } else {
    // The exponent climbs from -5 to 0 as u goes from 0.1 to 0.9, an even sweep in pitch up to c0.
    // The last tenth is a straight line that reaches exactly 1 at u = 1.
    _coefficientA.set(u <= 0.9 ? c0 * std::exp(5.0 * (1.25 * u - 1.125)) : c0 + 10.0 * (u - 0.9) * (1.0 - c0),
                      immediate);
    _highGainA.set(1.0, immediate);
    _dryA.set(0.0, immediate);
  }

  // Side B: fades in low-passed, sweeps the cut-off up, then crosses over to dry.
  if (b < 0.1) {
    _coefficientB.set(floor, immediate);
    _lowGainB.set(10.0 * b, immediate);
    _dryB.set(0.0, immediate);
  } else if (b <= 0.9) {
    // This is side A's sweep driven by b, so B's cut-off also runs from the floor at 0.1 to c0 at
    // 0.9.
    _coefficientB.set(c0 * std::exp(5.0 * (1.25 * b - 1.125)), immediate);
    _lowGainB.set(1.0, immediate);
    _dryB.set(0.0, immediate);
  } else {
    _coefficientB.set(c0 + 10.0 * (b - 0.9) * (1.0 - c0), immediate);
    // The low-passed and dry gains add up to 1 here: b = 0.95 gives 0.5 and 0.5.
    _lowGainB.set(10.0 * (1.0 - b), immediate);
    _dryB.set(1.0 - 10.0 * (1.0 - b), immediate);
  }
}

void CrossfaderHighLow::process(StereoInput inA, StereoInput inB, StereoOutput out, int count, double, double, bool) {
  _orderSides(inA, inB);
  const double g = _glide;
  for (int i = 0; i < count; ++i) {
    const double cA = _coefficientA.step(g);
    const double highGainA = _highGainA.step(g);
    const double dryA = _dryA.step(g);
    const double cB = _coefficientB.step(g);
    const double lowGainB = _lowGainB.step(g);
    const double dryB = _dryB.step(g);
    for (int channel = 0; channel < 2; ++channel) {
      const double a = inA[channel][i];
      const double b = inB[channel][i];
      // Subtracting the low output, rather than using runHigh, lets A vanish: at coefficient 1 the
      // low output equals the input plus the tiny offset.
      const double highA = a - _sectionA[channel].runLow(a, cA);
      // The second section takes the first one's output of the previous frame.
      Section& first = _sectionsB[channel][0];
      // Read before runLow overwrites it; this puts B's low-passed path one frame behind its dry
      // path.
      const double previousLow = first.low;
      first.runLow(b, cB);
      const double lowB = _sectionsB[channel][1].runLow(previousLow, cB);
      out[channel][i] = dryA * a + highGainA * highA + lowGainB * lowB + dryB * b;
    }
  }
  for (Glide* glide : {&_coefficientA, &_highGainA, &_dryA, &_coefficientB, &_lowGainB, &_dryB})
    glide->settle();
}
