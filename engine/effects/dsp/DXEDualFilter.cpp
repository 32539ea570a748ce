/*
 * Filters a block through a high-pass cascade and then a low-pass cascade. The setters store
 * frequencies and resonance, updateCoefficients designs target coefficients from them, and process
 * moves the current coefficients to those targets, gliding or at once. The sections of a cascade
 * share one coefficient set but keep their own states.
 */
#include "engine/effects/dsp/DXEDualFilter.h"

#include <algorithm>
#include <cmath>

#include "engine/core/DenormalCheck.h"

namespace {

using Velk::BiquadCoefficients;

constexpr double kDefaultLowPassQ = 0.85;
constexpr double kDefaultHighPassQ = 0.707;
// Keeps the high-pass sections' outputs out of the denormal range.
constexpr double kDualFilterAntiDenormal = 1e-30;

// Moves each coefficient by the share k of its remaining distance; at 48 kHz the 3 ms glide makes
// k about 0.0069.
void glide(BiquadCoefficients& current, const BiquadCoefficients& target, double k) {
  current.b0 -= (current.b0 - target.b0) * k;
  current.b1 -= (current.b1 - target.b1) * k;
  current.b2 -= (current.b2 - target.b2) * k;
  current.a1 -= (current.a1 - target.a1) * k;
  current.a2 -= (current.a2 - target.a2) * k;
}

}  // namespace

DXEDualFilter::DXEDualFilter(double sampleRate, EngineListener*)
    : _sampleRate(sampleRate), _glide(sampleRate > 0.0 ? 1.0 - std::exp(-1.0 / (3.0 * sampleRate * 0.001)) : 1.0) {}

// With apply false the sound stays as it is until a later redesign, so several values can change
// for the cost of one.
void DXEDualFilter::setLowPassFrequency(double hz, bool apply) {
  _lowPassHz = hz;
  if (apply)
    updateCoefficients();
}

void DXEDualFilter::setHighPassFrequency(double hz, bool apply) {
  _highPassHz = hz;
  if (apply)
    updateCoefficients();
}

void DXEDualFilter::setResonance(double q, bool apply) {
  _resonance = q;
  if (apply)
    updateCoefficients();
}

void DXEDualFilter::updateCoefficients() {
  // A resonance of 0 selects a separate default for each cascade; another value serves both.
  _lowTarget = BiquadCoefficients::design(BiquadCoefficients::Kind::LowPass, _sampleRate, _lowPassHz,
                                          _resonance == 0.0 ? kDefaultLowPassQ : _resonance);
  _highTarget = BiquadCoefficients::design(BiquadCoefficients::Kind::HighPass, _sampleRate, _highPassHz,
                                           _resonance == 0.0 ? kDefaultHighPassQ : _resonance);
}

void DXEDualFilter::setSmoothing(bool on) {
  _smoothingOff = !on;
}

void DXEDualFilter::process(const double* in, double* out, int count) {
  if (!(_sampleRate > 0.0)) {
    // Without a rate there is no design; filtering would leave NaN states for good.
    if (out != in)
      std::copy(in, in + count, out);
    return;
  }
  const double k = _smoothingOff ? 1.0 : _glide;
  for (int i = 0; i < count; ++i) {
    if (_smoothingOff)
      _highCurrent = _highTarget;
    else
      glide(_highCurrent, _highTarget, k);
    // The input is read before the output at the same index is written, so both may be the same
    // array.
    double x = in[i];
    for (Velk::BiquadSection& section : _high) {
      x = section.run(_highCurrent, x) + kDualFilterAntiDenormal;
      section.y1 = x;  // the stored output carries the offset
    }
    out[i] = x;
  }
  VELK_DENORMAL_CHECK();
  for (int i = 0; i < count; ++i) {
    if (_smoothingOff)
      _lowCurrent = _lowTarget;
    else
      glide(_lowCurrent, _lowTarget, k);
    // Takes the high-pass result from the output array, so this loop must come second. Its input
    // already carries the small offset added there.
    double x = out[i];
    for (Velk::BiquadSection& section : _low)
      x = section.run(_lowCurrent, x);
    out[i] = x;
  }
  VELK_DENORMAL_CHECK();
}
