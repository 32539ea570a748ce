#include "engine/effects/dsp/DXEStrobe.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kGlideSeconds = 0.003;
// Beats per bar times seconds per minute: the phase counts bars.
constexpr double kBeatSecondsPerBar = 240.0;
// Shifts the cycle's halves: the first runs from 0.95 to 0.45 of the cycle (wrapping).
constexpr double kSwitchOffset = 0.05;
constexpr double kStrobeAntiDenormal = 1e-30;

}  // namespace

DXEStrobe::DXEStrobe(double sampleRate, EngineListener*)
    : _sampleRate(sampleRate), _glide(sampleRate > 0.0 ? 1.0 - std::exp(-1.0 / (kGlideSeconds * sampleRate)) : 1.0) {}

void DXEStrobe::setPhase(double bars, bool inverted) {
  _phase = bars;
  _inverted = inverted;
}

void DXEStrobe::setLength(double bars) {
  _length = bars;
}

void DXEStrobe::setTempo(double bpm) {
  if (!(bpm > 0.0) || !(_sampleRate > 0.0))
    return;
  _phaseStep = bpm / (kBeatSecondsPerBar * _sampleRate);
}

void DXEStrobe::process(const double* in, double* out, int count) {
  if (!(_sampleRate > 0.0)) {
    if (out != in)
      std::copy(in, in + count, out);
    return;
  }
  // The gain of the first and the second half of each cycle.
  const double firstHalf = _inverted ? 1.0 : 0.0;
  const double secondHalf = 1.0 - firstHalf;
  for (int i = 0; i < count; ++i) {
    const double v = (_phase / _length) * 0.5 + kSwitchOffset;
    const double f = v - std::trunc(v);
    const double target = f < 0.5 ? firstHalf : secondHalf;
    _gain -= (_gain - target) * _glide;
    out[i] = _gain * in[i] + kStrobeAntiDenormal;
    _phase += _phaseStep;
  }
}
