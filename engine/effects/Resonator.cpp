/*
 * Adds a delayed, fed-back copy of the sound to each channel's line, so that the line rings at the
 * pitch its delay sets. Resonator passes button and knob to ResonatorImp::update before the audio
 * runs through process. update sets the delay at once but the feedback only as a target, which
 * process approaches frame by frame along with the mix.
 */
#include "engine/effects/Resonator.h"

#include <algorithm>
#include <cmath>

#include "engine/core/DenormalCheck.h"
#include "engine/effects/PassThrough.h"

namespace {

// One period of E0, about 41.2 Hz.
constexpr double kResonatorLineSeconds = 0.02427;
constexpr int kSemitones = 32;
// ln 2 / 12 as the single-precision value: the delay of an octave up is 534 at 44.1 kHz, not 535.
constexpr double kSemitoneLog = static_cast<double>(0.0577622652053833f);
// The share of the line's echo that does not come back, short and long.
constexpr double kShortLoss = 0.3;
constexpr double kLongLoss = 0.1;
// Above this feedback the output is scaled down more (single-precision values).
constexpr double kStrongFeedback = static_cast<double>(0.8f);
constexpr double kStrongScale = 0.5;
constexpr double kWeakScale = static_cast<double>(0.85f);
constexpr double kResonatorGlide = 0.01;
// Keeps the line away from denormal values (single-precision 1e-8).
constexpr double kResonatorOffset = static_cast<double>(1e-8f);
// The note names and the note of knob 0 (E).
const char* const kNoteNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
// E is entry 4 of the names; the extra 0.5 rounds to the nearest semitone, as update does.
constexpr double kLowestNote = 4.5;

// At 44.1 kHz this gives 1070 frames; a rate of zero, below zero or NaN gives 0.
int resonatorLineFrames(double sampleRate) {
  return sampleRate > 0.0 ? static_cast<int>(sampleRate * kResonatorLineSeconds) : 0;
}

}  // namespace

// _delay reads _length, so _length must stay declared before it.
ResonatorImp::ResonatorImp(double sampleRate, EngineListener*)
    : _left(resonatorLineFrames(sampleRate)),
      _right(resonatorLineFrames(sampleRate)),
      _length(resonatorLineFrames(sampleRate)),
      _delay(_length) {}

void ResonatorImp::update(bool longRing, double knob, double) {
  const int semitones = static_cast<int>(knob * kSemitones + 0.5);
  double c = std::exp(semitones * -kSemitoneLog);
  _delay = std::clamp(static_cast<int>(_length * c), 0, _length);
  // The loss shrinks with the delay, because a shorter line repeats more often. An octave up with
  // the short ring it is 0.5 × 0.3, so the feedback is 0.85 and the strong scale applies.
  c *= longRing ? kLongLoss : kShortLoss;
  _feedbackTarget = 1.0 - c;
  _outputScale = _feedbackTarget > kStrongFeedback ? kStrongScale : kWeakScale;
}

void ResonatorImp::process(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count,
                           double mix, bool) {
  if (_length <= 0) {
    Velk::passThrough(inLeft, inRight, outLeft, outRight, count);
    return;
  }
  int read = _write - _delay;
  if (read < 0)
    read += _length;
  for (int i = 0; i < count; ++i) {
    // Each frame closes 1% of the gap, about 63% after 100 frames, so changes do not click.
    _wet += (mix - _wet) * kResonatorGlide;
    _feedback += (_feedbackTarget - _feedback) * kResonatorGlide;
    // Read before the write below: at knob 0 the delay is the whole line, and both indices are the
    // same.
    const double echoLeft = _left[read];
    const double echoRight = _right[read];
    if (++read >= _length)
      read = 0;
    _left[_write] = static_cast<float>(echoLeft * _feedback + inLeft[i] + kResonatorOffset);
    _right[_write] = static_cast<float>(echoRight * _feedback + inRight[i] + kResonatorOffset);
    if (++_write >= _length)
      _write = 0;
    outLeft[i] = inLeft[i] + (echoLeft * _outputScale - inLeft[i]) * _wet;
    outRight[i] = inRight[i] + (echoRight * _outputScale - inRight[i]) * _wet;
  }
}

Resonator::Resonator(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener)
    : StereoEffect<ResonatorImp>(deckIndex, placeIndex, sampleRate, listener) {
  setButtonLabel(QStringLiteral("S/L"));
  setButtonToolTip(QStringLiteral("Short/Long"));
  updateParameterNames();
  updateValueText();
}

void Resonator::applyParameters() {
  unit().update(buttonState(), knobValue(), tapInterval());
}

void Resonator::processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight,
                             int count) {
  unit().process(inLeft, inRight, outLeft, outRight, count, mixTarget(), isSendInBlock());
  VELK_DENORMAL_CHECK();
}

void Resonator::updateParameterNames() {
  setKnobLabel(QStringLiteral("Pitch"));
  setKnobToolTip(QStringLiteral("Pitch"));
}

void Resonator::updateValueText() {
  // Knob 0 gives 4, "E0"; knob 1 gives 36, "C3".
  const int note = std::max(0, static_cast<int>(knobValue() * kSemitones + kLowestNote));
  setKnobValueText(QString::fromLatin1(kNoteNames[note % 12]) + QString::number(note / 12));
}
