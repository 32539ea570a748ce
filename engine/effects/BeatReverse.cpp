/*
 * Plays recent input backwards, restarting from a new position at beat boundaries and crossfading
 * from the old position to the new one. BeatReverse passes knob, button, tempo and bar phase to
 * BeatReverseImp, which records the input in a four-second ring per channel. The bar phase places
 * the beat, and the tempo carries it on frame by frame inside process. The reversed signal is
 * high-passed before it is mixed with the input.
 */
#include "engine/effects/BeatReverse.h"

#include <algorithm>
#include <cmath>

#include "engine/core/DenormalCheck.h"
#include "engine/effects/PassThrough.h"

namespace {

constexpr double kBeatReverseRingSeconds = 4.0;
constexpr double kBeatReverseInitialBpm = 120.0;
constexpr double kHighPassFrequency = 8000.0;
// The high-pass coefficient's share without the button (single-precision 0.005): a few hertz.
constexpr double kLowCutShare = static_cast<double>(0.005f);
// A new jump waits until the crossfade has passed this (single-precision 0.99): at least 459 frames.
constexpr double kBeatReverseCrossfadeDone = static_cast<double>(0.99f);
constexpr double kBeatReverseGlide = 0.01;
// Keeps the high-pass states away from denormal values.
constexpr double kBeatReverseOffset = 1e-8;

int beatReverseRingFrames(double sampleRate) {
  return sampleRate > 0.0 ? static_cast<int>(kBeatReverseRingSeconds * sampleRate) : 0;
}

}  // namespace

// A sample rate of zero or less leaves the ring empty and the steps at zero, which makes process
// pass the input through.
BeatReverseImp::BeatReverseImp(double sampleRate, EngineListener*)
    : _phaseStep(sampleRate > 0.0 ? kBeatReverseInitialBpm / (60.0 * sampleRate) : 0.0),
      _stepPerBpm(sampleRate > 0.0 ? 1.0 / (60.0 * sampleRate) : 0.0),
      _left(beatReverseRingFrames(sampleRate)),
      _right(beatReverseRingFrames(sampleRate)),
      _length(beatReverseRingFrames(sampleRate)),
      _baseCoefficient(sampleRate > 0.0 ? kHighPassFrequency / sampleRate : 0.0),
      _coefficient(_baseCoefficient) {}

void BeatReverseImp::setTempo(double bpm) {
  if (bpm > 0.0)
    _phaseStep = bpm * _stepPerBpm;
}

void BeatReverseImp::setBeatPhase(double barPhase) {
  // A repeated phase is taken as a beat that stands still: process fades to the dry input and the
  // countdown does not move.
  if (barPhase == _lastBeatPhase) {
    _stale = true;
    return;
  }
  const double beat = std::fmod(4.0 * barPhase, 1.0);
  if (_startState == 0) {
    // Counted in beats: the rest of this beat, the offset and one more. Bar phase 0.3125 is beat
    // 0.25, so with offset 0.5 the wait is 0.75 + 0.5 + 1 = 2.25 beats.
    _countdown = (1.0 - beat) + _offset + 1.0;
    _startState = 1;
  } else if (_startState == 1) {
    double moved = beat - std::fmod(4.0 * _lastBeatPhase, 1.0);
    // Passing a beat boundary gives a negative difference: from 0.9 to 0.1 is -0.8, and adding 1
    // makes it 0.2.
    if (moved < 0.0)
      moved += 1.0;
    _countdown -= moved;
    if (_countdown <= 0.0)
      _startState = 2;
  }
  _lastBeatPhase = barPhase;
  _stale = false;
  _phase = beat;
}

// A new offset is heard from the next jump on, since only a jump sets the read position from it.
void BeatReverseImp::update(double offset, bool highPass) {
  _offset = offset;
  _coefficient = highPass ? _baseCoefficient : _baseCoefficient * kLowCutShare;
}

void BeatReverseImp::process(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count,
                             double mix, bool) {
  if (_length <= 0 || _phaseStep <= 0.0) {
    Velk::passThrough(inLeft, inRight, outLeft, outRight, count);
    return;
  }
  const double target = _stale ? 0.0 : mix;
  // Below 15 BPM a beat is longer than the ring: the jump reaches back at most the whole ring.
  const int back = static_cast<int>(std::min(_offset / _phaseStep, static_cast<double>(_length - 1)));
  for (int i = 0; i < count; ++i) {
    _wet += (target - _wet) * kBeatReverseGlide;
    _crossfade += (1.0 - _crossfade) * kBeatReverseGlide;
    _phase += _phaseStep;
    if (_phase >= 1.0 && _crossfade > kBeatReverseCrossfadeDone) {
      _phase -= 1.0;
      _previousRead = _read;
      _crossfade = 0.0;
      // Offset 0.5 at 120 BPM and 48000 Hz reaches back 12000 frames. The reach stays below the
      // ring length, so adding the length once is enough.
      _read = _write - std::max(back, 0);
      if (_read < 0)
        _read += _length;
    }
    const double left = _left[_previousRead] + (_left[_read] - _left[_previousRead]) * _crossfade;
    const double right = _right[_previousRead] + (_right[_read] - _right[_previousRead]) * _crossfade;
    // Both read positions step backwards while the write position moves forwards; this is what
    // reverses the sound.
    if (--_read < 0)
      _read = _length - 1;
    if (--_previousRead < 0)
      _previousRead = _length - 1;
    // The state follows the signal as a one-pole low-pass; subtracting it leaves the highs.
    _highLeft += (left - _highLeft + kBeatReverseOffset) * _coefficient;
    _highRight += (right - _highRight + kBeatReverseOffset) * _coefficient;
    const double highLeft = left - _highLeft;
    const double highRight = right - _highRight;
    _left[_write] = static_cast<float>(inLeft[i]);
    _right[_write] = static_cast<float>(inRight[i]);
    if (++_write >= _length)
      _write = 0;
    // The output stays dry until the countdown ends, but the ring, filters and wet level already
    // run.
    if (_startState < 2) {
      outLeft[i] = inLeft[i];
      outRight[i] = inRight[i];
    } else {
      outLeft[i] = inLeft[i] + (highLeft - inLeft[i]) * _wet;
      outRight[i] = inRight[i] + (highRight - inRight[i]) * _wet;
    }
  }
}

BeatReverse::BeatReverse(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener)
    : StereoEffect<BeatReverseImp>(deckIndex, placeIndex, sampleRate, listener) {
  setButtonLabel(QStringLiteral("HPF"));
  setButtonToolTip(QStringLiteral("Highpass"));
  updateParameterNames();
  updateValueText();
}

void BeatReverse::setTempo(double bpm) {
  unit().setTempo(bpm);
}

void BeatReverse::setBeatPhase(double barPhase) {
  unit().setBeatPhase(barPhase);
}

void BeatReverse::applyParameters() {
  unit().update(knobValue(), buttonState());
}

void BeatReverse::processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight,
                               int count) {
  unit().process(inLeft, inRight, outLeft, outRight, count, mixTarget(), isSendInBlock());
  VELK_DENORMAL_CHECK();
}

void BeatReverse::updateParameterNames() {
  setKnobLabel(QStringLiteral("Align"));
  setKnobToolTip(QStringLiteral("Align"));
}

// The cast cuts off decimals: 0.456 shows as 45 %.
void BeatReverse::updateValueText() {
  setKnobValueText(QStringLiteral("%1 %").arg(static_cast<int>(knobValue() * 100.0)));
}
