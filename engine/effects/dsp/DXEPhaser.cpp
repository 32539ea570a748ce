/*
 * Derives one set of filter coefficients per sample from a gliding sweep frequency and runs each
 * channel through its own chain with it. A chain's last output feeds its next input, next to the
 * direct and mono shares. The LFO phase, the sweep and the stage memories carry over between
 * blocks, so a sweep continues without a jump.
 */
#include "engine/effects/dsp/DXEPhaser.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kLowestSweepHz = 20.0;
constexpr double kSweepRange = 1000.0;
// The LFO's triangle covers this share of the sweep's decades, from this offset.
constexpr double kLfoSpan = 0.6;
constexpr double kLfoOffset = 0.3;
// Share of the remaining distance the sweep moves towards its target per sample.
constexpr double kSweepGlide = 0.003;
// Keeps the resonance loop stable.
constexpr double kMaxFeedback = 0.99;
constexpr double kInputShare = 0.6;
constexpr double kOutputFeedback = 0.3;
constexpr double kMonoLeak = 0.1;
constexpr double kPhaserAntiDenormal = 1e-30;

}  // namespace

DXEPhaser::DXEPhaser(double sampleRate, EngineListener*)
    : _sampleRate(sampleRate),
      _angularStep(sampleRate > 0.0 ? 2.0 * kPi / sampleRate : 0.0),
      _lowPassScale(sampleRate / kPi) {}

double DXEPhaser::sweepFrequencyOf(double position) {
  return kLowestSweepHz * std::pow(kSweepRange, position);
}

double DXEPhaser::lfoPeriodOf(double position) {
  return (1.0 - position) * (1.0 - position) * 16.0 + 0.2;
}

void DXEPhaser::setParameters(double position, bool lfo, double sweep, double depth, double resonance, double rate,
                              double stereoDepth) {
  _position = position;
  _lfo = lfo;
  _sweepSetting = sweep;
  _depth = depth;
  _resonance = resonance;
  _rate = rate;
  _stereoDepth = stereoDepth;
}

double DXEPhaser::_Chain::run(const _Coefficients& k, double t, double feedback) {
  // The resonance path starts from the last all-pass's output of the previous sample, read before
  // the stages below overwrite it; this one-sample delay lets the loop be computed directly.
  double x = allPass[5].output;
  for (_Stage& stage : lowPass) {
    const double y = k.g * (x + stage.input - k.c * stage.output);
    stage.input = x;
    stage.output = y;
    x = y;
  }
  x = t + feedback * x;
  for (_Stage& stage : allPass) {
    // Each stage inverts at 0 Hz and passes unchanged at half the sample rate; the six inversions
    // cancel, so the lowest frequencies add in phase with t.
    const double y = k.r * (x + stage.output) - stage.input;
    stage.input = x;
    stage.output = y;
    x = y;
  }
  return (t + x) * 0.5;
}

void DXEPhaser::process(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count) {
  if (!(_sampleRate > 0.0)) {
    std::copy(inLeft, inLeft + count, outLeft);
    std::copy(inRight, inRight + count, outRight);
    return;
  }
  const double lfoStep = 2.0 / (lfoPeriodOf(_position) * _sampleRate);
  // The low-pass and all-pass chains both have gain 1 at 0 Hz, so the loop gain there is the
  // feedback itself; the cap holds it below 1.
  const double feedback = std::min(_resonance, kMaxFeedback);
  // Without LFO the position alone sets the target, the same for the whole block.
  const double fixedTarget = sweepFrequencyOf(_position);
  for (int i = 0; i < count; ++i) {
    if (_lfo) {
      _lfoPhase += lfoStep;
      if (_lfoPhase >= 2.0)
        _lfoPhase -= 2.0;
      const double triangle = _lfoPhase < 1.0 ? _lfoPhase : 2.0 - _lfoPhase;
      // The exponent runs from 0.3 to 0.9, so the sweep goes from about 159 Hz to about 10 kHz.
      _targetSweep = kLowestSweepHz * std::pow(kSweepRange, kLfoSpan * triangle + kLfoOffset);
    } else {
      _targetSweep = fixedTarget;
    }
    _sweep += (_targetSweep - _sweep) * kSweepGlide;
    const double w = _angularStep * _sweep;
    const double lowPassK = _lowPassScale / _sweep;
    // At 1000 Hz and a rate of 44100, w is about 0.142 and r about 0.867; lowPassK is about 14.04,
    // so g is about 0.0665 and c about -13.04.
    const _Coefficients k{(2.0 - w) / (2.0 + w), 1.0 / (1.0 + lowPassK), 1.0 - lowPassK};
    const double left = inLeft[i], right = inRight[i];
    const double mono = (left + right) * 0.5 * kMonoLeak;
    const double tLeft = kInputShare * left + kOutputFeedback * _left.previousOutput + mono;
    const double tRight = kInputShare * right + kOutputFeedback * _right.previousOutput + mono;
    outLeft[i] = _left.previousOutput = _left.run(k, tLeft, feedback) + kPhaserAntiDenormal;
    outRight[i] = _right.previousOutput = _right.run(k, tRight, feedback) + kPhaserAntiDenormal;
  }
}
