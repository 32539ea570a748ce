/*
 * Filters a block through four gliding filters and sums three scaled bands. Setters store a value
 * and mark the design stale; the next process call recomputes the targets, which the coefficients
 * and gains then approach sample by sample. Within a block the design comes first, then the
 * silence test, then the snap out of idle, so the snap lands on the newest targets.
 */
#include "engine/effects/dsp/DXEEqualizer.h"

#include <algorithm>
#include <cmath>

#include "engine/core/DenormalCheck.h"

namespace {

using Velk::BiquadCoefficients;

constexpr double kButterworthQ = 0.7071;
constexpr double kGainOffset = 1e-8;
constexpr double kSilence = 1e-6;
constexpr double kHoldSeconds = 0.2;
constexpr double kEqualizerAntiDenormal = 1e-30;

}  // namespace

// Both sections share one coefficient set but keep their own states; in series they double the
// order of the single design. The coefficients move before the sample is filtered, so a glide of 1
// applies the targets at once.
double DXEEqualizer::_Filter::run(double x, double glide) {
  current.b0 -= (current.b0 - target.b0) * glide;
  current.b1 -= (current.b1 - target.b1) * glide;
  current.b2 -= (current.b2 - target.b2) * glide;
  current.a1 -= (current.a1 - target.a1) * glide;
  current.a2 -= (current.a2 - target.a2) * glide;
  return sections[1].run(current, sections[0].run(current, x));
}

void DXEEqualizer::_Filter::restart() {
  target = current = BiquadCoefficients();
  sections[0] = sections[1] = Velk::BiquadSection();
}

void DXEEqualizer::setSampleRate(double sampleRate) {
  _sampleRate = sampleRate;
  // The share of the remaining distance closed per sample: at 44100 Hz, 1 - exp(-1 / 132.3) is
  // about 0.0075.
  _glide = sampleRate > 0.0 ? 1.0 - std::exp(-1.0 / (0.003 * sampleRate)) : 1.0;
  _holdSamples = static_cast<int>(sampleRate * kHoldSeconds);
  for (_Filter* filter : {&_lowBand, &_highBand, &_midHighPass, &_midLowPass})
    filter->restart();
  _coefficientsChanged = true;
}

void DXEEqualizer::setLowFrequency(double hz) {
  _lowHz = hz;
  _coefficientsChanged = true;
}

void DXEEqualizer::setHighFrequency(double hz) {
  _highHz = hz;
  _coefficientsChanged = true;
}

void DXEEqualizer::setLowGain(double gain) {
  // The offset keeps a gain of 0 from gliding down into denormals; it settles at 1e-8 instead.
  _lowTarget = gain + kGainOffset;
  _coefficientsChanged = true;
}

void DXEEqualizer::setMidGain(double gain) {
  _midTarget = gain + kGainOffset;
  _coefficientsChanged = true;
}

void DXEEqualizer::setHighGain(double gain) {
  _highTarget = gain + kGainOffset;
  _coefficientsChanged = true;
}

void DXEEqualizer::_design() {
  using Kind = BiquadCoefficients::Kind;
  _lowBand.target = BiquadCoefficients::design(Kind::LowPass, _sampleRate, _lowHz, kButterworthQ);
  _midHighPass.target = BiquadCoefficients::design(Kind::HighPass, _sampleRate, _lowHz, kButterworthQ);
  _highBand.target = BiquadCoefficients::design(Kind::HighPass, _sampleRate, _highHz, kButterworthQ);
  _midLowPass.target = BiquadCoefficients::design(Kind::LowPass, _sampleRate, _highHz, kButterworthQ);
}

void DXEEqualizer::process(double* in, double* out, int count) {
  if (!(_sampleRate > 0.0)) {
    // Without a rate there is no design; filtering would leave NaN states for good.
    if (out != in)
      std::copy(in, in + count, out);
    return;
  }
  if (_coefficientsChanged) {
    _design();
    _coefficientsChanged = false;
  }

  const bool silent = std::all_of(in, in + count, [](double x) { return std::fabs(x) <= kSilence; });
  if (!silent) {
    _silenceCounter = _holdSamples;
  } else if (_silenceCounter > 0) {
    // May go below zero, which counts as expired. At 44100 Hz the hold is 8820 samples, so with
    // blocks of 512 eighteen silent blocks are still filtered and the nineteenth yields zeros.
    _silenceCounter -= count;
  } else {
    _idle = true;
    std::fill(out, out + count, 0.0);
    return;
  }
  if (_idle) {
    // Leaving the silence: no glide from where the bank stopped.
    for (_Filter* filter : {&_lowBand, &_highBand, &_midHighPass, &_midLowPass})
      filter->current = filter->target;
    _low = _lowTarget;
    _mid = _midTarget;
    _high = _highTarget;
    _idle = false;
  }

  const double k = _glide;
  for (int i = 0; i < count; ++i) {
    const double x = in[i] + kEqualizerAntiDenormal;
    // The offset is written back, so the caller's input buffer changes even when out is another
    // buffer.
    in[i] = x;
    const double low = _lowBand.run(x, k);
    const double high = _highBand.run(x, k);
    const double mid = _midLowPass.run(_midHighPass.run(x, k), k);
    _low -= (_low - _lowTarget) * k;
    _high -= (_high - _highTarget) * k;
    _mid -= (_mid - _midTarget) * k;
    out[i] = _mid * mid + _high * high + _low * low;
  }
  VELK_DENORMAL_CHECK();
}
