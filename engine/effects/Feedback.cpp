/*
 * Runs a short resonating loop for each channel and shows its knob as a percentage. The
 * constructor fixes the line length from the sample rate, applyParameters turns the knob into the
 * filter coefficient, and processBlock runs the loop with it. Line contents, filter states and
 * line position carry over between blocks, so the ringing continues across block borders.
 */
#include "engine/effects/Feedback.h"

#include <algorithm>
#include <cmath>

#include "engine/core/DenormalCheck.h"
#include "engine/effects/PassThrough.h"

namespace {

// The loop's delay, 1/55 s.
constexpr double kFeedbackLineSeconds = 0.01818181818181818;
constexpr double kBaseFrequency = 12000.0;
// The coefficient's share of the base at knob 0 and its rise to knob 1 (single-precision values).
constexpr double kKnobFloor = static_cast<double>(0.05f);
constexpr double kKnobRange = static_cast<double>(0.95f);
// Keeps the filter states away from denormal values.
constexpr double kFeedbackOffset = 1e-8;
constexpr double kLimit = 0.1;

/// 2v for |v| up to 0.1, ±0.2 beyond.
double softLimit(double v) {
  // The two distances differ by 2v between the limits and stay constant outside: 0.05 gives 0.15 -
  // 0.05 = 0.1, and 0.3 gives 0.4 - 0.2 = 0.2.
  return std::fabs(v + kLimit) - std::fabs(v - kLimit);
}

// Rounds to the nearest frame: 48000 Hz gives 872.7, so 873 frames.
int feedbackLineFrames(double sampleRate) {
  return sampleRate > 0.0 ? static_cast<int>(sampleRate * kFeedbackLineSeconds + 0.5) : 0;
}

}  // namespace

FeedbackImp::FeedbackImp(double sampleRate, EngineListener*)
    : _left(feedbackLineFrames(sampleRate)),
      _right(feedbackLineFrames(sampleRate)),
      _length(feedbackLineFrames(sampleRate)),
      _baseCoefficient(sampleRate > 0.0 ? kBaseFrequency / sampleRate : 0.0),
      _coefficient(_baseCoefficient) {}

void FeedbackImp::setKnob(double knob) {
  // Squaring the knob gives finer steps at its low end: at 48000 Hz the base is 0.25, and knob 0.5
  // gives (0.2375 + 0.05) * 0.25, about 0.072.
  _coefficient = (knob * knob * kKnobRange + kKnobFloor) * _baseCoefficient;
}

void FeedbackImp::process(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count) {
  // With no length the line vectors are empty, so the loop below would index past their end.
  if (_length <= 0) {
    Velk::passThrough(inLeft, inRight, outLeft, outRight, count);
    return;
  }
  const double k = _coefficient;
  for (int i = 0; i < count; ++i) {
    // Reads the oldest sample before the same place is overwritten further down, which makes the
    // delay exactly _length frames.
    const double left = inLeft[i] + _left[_index] + kFeedbackOffset;
    const double right = inRight[i] + _right[_index] + kFeedbackOffset;
    _bandLeft += k * (left - _bandLeft - _lowLeft);
    _bandRight += k * (right - _bandRight - _lowRight);
    // Uses the band state just updated, while the band step above used the previous frame's low
    // state; swapping the two steps would change the filter.
    _lowLeft += k * _bandLeft;
    _lowRight += k * _bandRight;
    const double loopLeft = softLimit(_lowLeft + _bandLeft);
    const double loopRight = softLimit(_lowRight + _bandRight);
    _left[_index] = static_cast<float>(loopLeft);
    _right[_index] = static_cast<float>(loopRight);
    if (++_index >= _length)
      _index = 0;
    outLeft[i] = inLeft[i] + loopLeft;
    outRight[i] = inRight[i] + loopRight;
  }
}

Feedback::Feedback(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener)
    : StereoEffect<FeedbackImp>(deckIndex, placeIndex, sampleRate, listener) {
  updateParameterNames();
  updateValueText();
}

void Feedback::applyParameters() {
  unit().setKnob(knobValue());
}

void Feedback::processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count) {
  unit().process(inLeft, inRight, outLeft, outRight, count);
  VELK_DENORMAL_CHECK();
}

void Feedback::updateParameterNames() {
  setKnobLabel(QStringLiteral("Drive"));
}

void Feedback::updateValueText() {
  setKnobValueText(QStringLiteral("Drive: %1 %").arg(static_cast<int>(knobValue() * 100.0)));
}
