#include "engine/audio/CrossfaderBeatCut.h"

#include <cmath>

using CrossfaderDsp::kOffset;

namespace {
// The cut moves this far ahead of the beat, so that the switch lands on it after the gates' glide.
constexpr double kLead = 0.02;
}  // namespace

CrossfaderBeatCut::CrossfaderBeatCut(int mode) : _mode(mode) {}

void CrossfaderBeatCut::setSampleRate(double sampleRate, int) {
  _glide = 200.0 / sampleRate;
  _levelA.set(0.0, true);
  _levelB.set(0.0, true);
  _cut = 0.0;
  _gateA = 1.0;
  _gateB = 0.0;
  _clearInverted();
}

void CrossfaderBeatCut::setPositions(double a, double b, bool immediate) {
  _takeInverted(a, b);
  const double levelA = a > 0.5 ? 2.0 * a - 1.0 : 0.0;
  const double levelB = b > 0.5 ? 2.0 * b - 1.0 : 0.0;
  _cut = 1.0 - (levelA + levelB) + kOffset;
  _levelA.set(levelA + kOffset, immediate);
  _levelB.set(levelB + kOffset, immediate);
}

void CrossfaderBeatCut::process(StereoInput inA, StereoInput inB, StereoOutput out, int count, double beatPhase,
                                double beatRate, bool tripletMode) {
  _orderSides(inA, inB);
  double cycles = 1.0;  // per beat
  double duty = 0.5;    // side A's part of a cycle
  switch (_mode) {
    case 0:
      duty = tripletMode ? 0.666667 : 0.5;
      break;
    case 1:
      duty = tripletMode ? 0.333333 : 0.25;
      break;
    default:
      cycles = tripletMode ? 3.0 : 2.0;
      break;
  }
  const double step = cycles * beatRate;
  double start = cycles * beatPhase + kLead;
  start -= std::floor(start);
  const double g = _glide;
  for (int i = 0; i < count; ++i) {
    // Taken from the block's start rather than summed frame by frame, so that a long block does
    // not drift off the beat; a phase of exactly 1 is the next cycle's start.
    double phase = start + i * step;
    phase -= std::floor(phase);
    const double levelA = _levelA.step(g);
    const double levelB = _levelB.step(g);
    const double gate = phase < duty ? 1.0 : 0.0;
    _gateA += (gate * _cut - _gateA) * g;
    _gateB += ((1.0 - gate) * _cut - _gateB) * g;
    const double gainA = levelA + _gateA;
    const double gainB = levelB + _gateB;
    out.left[i] = gainA * inA.left[i] + gainB * inB.left[i];
    out.right[i] = gainA * inA.right[i] + gainB * inB.right[i];
  }
  _levelA.settle();
  _levelB.settle();
}
