/*
 * Mixes the input with a delayed copy of its own past mix, held in a circular stereo line. Setting
 * the parameters derives a fixed delay and an LFO period; each sample then reads the line, mixes,
 * writes the line and moves the delay last, so a new target first affects the following sample.
 */
#include "engine/effects/dsp/DXEFlanger.h"

#include <algorithm>
#include <cmath>

#include "engine/core/DenormalCheck.h"

namespace {

constexpr double kTwoPi = 2.0 * 3.141592653589793;
constexpr double kFlangerLineSeconds = 0.1;
constexpr double kLowestCombHz = 60.0;
constexpr double kCombRange = 133.33333333333334;  // 8000 Hz / 60 Hz
// The LFO sweeps the delay between rate / 8000 and rate / 250 samples.
constexpr double kLfoShortestHz = 250.0;
constexpr double kLfoSweepRange = 32.0;
// Share of the remaining distance the delay moves towards its target per sample.
constexpr double kDelayGlide = 0.002;
constexpr double kFlangerAntiDenormal = 1e-30;

}  // namespace

// For amounts from 0 to 1, a tenth of a second holds the longest targets: 1/60 s without LFO and
// 1/250 s with it.
DXEFlanger::DXEFlanger(double sampleRate, EngineListener*)
    : _sampleRate(sampleRate),
      _lineLength(sampleRate > 0.0 ? static_cast<int>(sampleRate * kFlangerLineSeconds) : 0),
      _line(new _Frame[static_cast<size_t>(std::max(_lineLength, 1))]) {}

double DXEFlanger::frequencyOf(double amount) {
  return kLowestCombHz * std::pow(kCombRange, amount);
}

double DXEFlanger::lfoPeriodOf(double amount) {
  return (1.0 - amount) * (1.0 - amount) * 16.0 + 0.2;
}

void DXEFlanger::setParameters(bool lfo, double amount, double feedback) {
  _lfo = lfo;
  _amount = amount;
  _feedback = feedback;
  _fixedDelay = 1.0 / frequencyOf(amount);
  _lfoPeriod = lfoPeriodOf(amount);
}

void DXEFlanger::process(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count,
                         bool wetOnly) {
  if (_lineLength < 2) {
    // No rate yet, so no line: the input passes until the effect is rebuilt for a real rate.
    std::copy(inLeft, inLeft + count, outLeft);
    std::copy(inRight, inRight + count, outRight);
    return;
  }
  const double m = _feedback;
  const double lfoStep = kTwoPi / (_lfoPeriod * _sampleRate);
  for (int i = 0; i < count; ++i) {
    // With a line of 4410 frames, write index 10 and delay 20.25, p wraps from -10.25 to 4399.75:
    // frame 4399 gets weight 0.25 and frame 4400 gets 0.75.
    double p = _writeIndex - _delay;
    while (p < 0.0)
      p += _lineLength;
    const int a = static_cast<int>(p);
    const int b = (a + 1) % _lineLength;
    const double f = p - a;
    const double dL = (1.0 - f) * _line[a].left + f * _line[b].left + kFlangerAntiDenormal;
    const double dR = (1.0 - f) * _line[a].right + f * _line[b].right + kFlangerAntiDenormal;
    const double oL = (1.0 - m) * inLeft[i] + m * dL;
    const double oR = (1.0 - m) * inRight[i] + m * dR;
    if (wetOnly) {
      // The part of (1 + m) * oL that comes from the line, without the direct input.
      outLeft[i] = m * (1.0 + m) * dL;
      outRight[i] = m * (1.0 + m) * dR;
    } else {
      outLeft[i] = (1.0 + m) * oL;
      outRight[i] = (1.0 + m) * oR;
    }
    _line[_writeIndex] = {oL, oR};
    _writeIndex = (_writeIndex + 1) % _lineLength;
    if (_lfo) {
      _lfoPhase += lfoStep;
      if (_lfoPhase >= kTwoPi)
        _lfoPhase -= kTwoPi;
      // The sine becomes an exponent from 0 to 1, which centres the sweep in octaves: at 44100 Hz,
      // -1 gives 176.4 samples, 0 about 31 and +1 about 5.5.
      _targetDelay = _sampleRate / (kLfoShortestHz * std::pow(kLfoSweepRange, (std::sin(_lfoPhase) + 1.0) * 0.5));
    } else {
      _targetDelay = _fixedDelay * _sampleRate;
    }
    _delay += (_targetDelay - _delay) * kDelayGlide;
  }
  VELK_DENORMAL_CHECK();
}
