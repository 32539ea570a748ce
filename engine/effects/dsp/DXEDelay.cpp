/*
 * Runs a feedback delay over a power-of-two ring. The setters only store targets; process compares
 * them with the current values and takes either a plain loop or one that glides the feedback and
 * crossfades two read positions. Both loops read the line first and then store input plus feedback
 * through _regenerate.
 */
#include "engine/effects/dsp/DXEDelay.h"

#include <algorithm>
#include <cmath>

#include "engine/core/DenormalCheck.h"

namespace {

// Indexes are unsigned, so a subtraction below 0 wraps correctly under the mask: 10 - 48000
// becomes 83082.
constexpr unsigned kMask = DXEDelay::kLineLength - 1;
constexpr double kGlideMs = 3.0;
constexpr double kFeedbackTolerance = 0.0001;
constexpr double kDelayCrossfadeDone = 0.99;
constexpr double kSaturationOffset = 1e-8;

}  // namespace

DXEDelay::DXEDelay(double sampleRate, EngineListener*)
    : _sampleRate(sampleRate),
      _samplesPerMs(sampleRate * 0.001),
      _glide(sampleRate > 0.0 ? 1.0 - std::exp(-1.0 / (kGlideMs * _samplesPerMs)) : 1.0),
      _line(new double[kLineLength]()),
      _fastCoefficient(sampleRate > 0.0 ? 20000.0 / sampleRate : 0.0),
      _slowCoefficient(sampleRate > 0.0 ? 1000.0 / sampleRate : 0.0),
      _maxDelayTime(sampleRate > 0.0 ? kLineLength / _samplesPerMs : 0.0),
      _delay(static_cast<int>(_delayTime * _samplesPerMs)),
      _targetDelay(_delay) {}

void DXEDelay::setFeedback(double feedback) {
  _targetFeedback = feedback;
}

void DXEDelay::setDelayTime(double milliseconds) {
  _targetDelayTime = std::min(milliseconds, _maxDelayTime);
  // The maximum itself would read the sample being written: the line holds one sample less.
  _targetDelay = std::min(static_cast<int>(_targetDelayTime * _samplesPerMs), DXEDelay::kLineLength - 1);
}

void DXEDelay::_regenerate(double v) {
  // Up to 1 the value is stored unchanged, and clearing the smoothers makes the next saturated
  // stretch start from rest.
  if (_feedback <= 1.0) {
    _line[_writeIndex] = v;
    _fastState = 0.0;
    _slowState = 0.0;
    return;
  }
  // The feedback's excess blends the arctangent-limited value towards a band-limited copy of
  // itself, which keeps the loop bounded.
  const double a = std::atan(v);
  // With silent input both smoothers settle at the offset instead of decaying into denormals, and
  // their difference cancels it.
  _fastState += (a - _fastState + kSaturationOffset) * _fastCoefficient;
  _slowState += (a - _slowState + kSaturationOffset) * _slowCoefficient;
  // At feedback 1.2 the blend weight is 0.3: 0.7 of the limited value plus 0.3 of the band-limited
  // one.
  _line[_writeIndex] = a + (_feedback - 1.0) * ((_fastState - _slowState) - a) * 1.5;
}

void DXEDelay::process(const double* in, double* out, int count) {
  if (!(_sampleRate > 0.0)) {
    if (out != in)
      std::copy(in, in + count, out);
    return;
  }
  VELK_DENORMAL_CHECK();
  const bool changing = std::fabs(_feedback - _targetFeedback) > kFeedbackTolerance || _delayTime != _targetDelayTime;
  if (!changing) {
    _feedback = _targetFeedback;
    for (int i = 0; i < count; ++i) {
      // The previous write index holds the newest stored sample, so a delay of 0 yields the sample
      // before this one.
      const double d = _line[(_previousWriteIndex - _delay) & kMask];
      _regenerate(_feedback * d + in[i]);
      _previousWriteIndex = _writeIndex;
      _writeIndex = (_writeIndex + 1) & kMask;
      out[i] = d < 1.0 ? d : 1.0;
    }
  } else {
    // Restarts only a finished crossfade; one still running carries on across blocks. If only the
    // feedback changes, both read positions are equal and the fade is inaudible.
    if (_crossfade == 1.0)
      _crossfade = 0.0;
    for (int i = 0; i < count; ++i) {
      _feedback += (_targetFeedback - _feedback) * _glide;
      _crossfade += (1.0 - _crossfade) * _glide;
      const double d = (1.0 - _crossfade) * _line[(_previousWriteIndex - _delay) & kMask] +
                       _crossfade * _line[(_previousWriteIndex - _targetDelay) & kMask];
      _regenerate(_feedback * d + in[i]);
      _previousWriteIndex = _writeIndex;
      _writeIndex = (_writeIndex + 1) & kMask;
      out[i] = d < 1.0 ? d : 1.0;
    }
    // The new time becomes current only here, at a block's end, after about 4.6 time constants (14
    // ms).
    if (_crossfade > kDelayCrossfadeDone) {
      _crossfade = 1.0;
      _delayTime = _targetDelayTime;
      _delay = _targetDelay;
    }
  }
  VELK_DENORMAL_CHECK();
}
