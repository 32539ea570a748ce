/*
 * Drives a flanger unit from the knob, the button, the tap interval and two observed feedback
 * limits. stateChanged stores the limits on the engine thread, applyParameters blends them into
 * one feedback amount for the unit, and processBlock runs the unit over the audio. The button also
 * selects how the knob's label and value read.
 */
#include "engine/effects/Flanger.h"

#include <cmath>

#include "engine/core/DenormalCheck.h"
#include "engine/core/EngineListener.h"
#include "engine/effects/EffectTexts.h"

namespace {

constexpr const char* kFlangerGainPath = "/Constants/AdditionalGainFlanger";
constexpr const char* kLowLimitPath = "/Engine/Master/FlangerLowFeedbackLimit";
constexpr const char* kHighLimitPath = "/Engine/Master/FlangerHighFeedbackLimit";
constexpr double kFlangerOutputGain = 1.2;
// The feedback amount between the two limits, as a share.
constexpr double kFullFeedbackShare = 1.0;

}  // namespace

Flanger::Flanger(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener)
    : StereoEffect<DXEFlanger>(deckIndex, placeIndex, sampleRate, listener) {
  // A property that already holds a value calls stateChanged from within observe, so the limits
  // may be replaced before the constructor ends.
  for (const char* path : {kFlangerGainPath, kLowLimitPath, kHighLimitPath})
    _states.observe(listener, path);
  // After the observation: the gain constant applies from its next change on.
  setOutputGain(kFlangerOutputGain);
  // A share of 1 starts the feedback at the high limit.
  setTapInterval(kFullFeedbackShare);
  setButtonLabel(QStringLiteral("LFO"));
  setButtonToolTip(QStringLiteral("Enable LFO"));
  updateParameterNames();
  updateValueText();
}

// ---- engine thread -----------------------------------------------------------------------------------

void Flanger::stateChanged(Property* property) {
  const std::string& path = property->path();
  if (path == kFlangerGainPath) {
    if (const std::optional<double> gain = Velk::numberOf(property))
      setOutputGain(*gain);
  } else if (const std::optional<double> limit = Velk::levelOf(property)) {
    // A property without a level leaves the stored limit as it was.
    if (path == kLowLimitPath)
      _lowLimit.store(*limit, std::memory_order_relaxed);
    else if (path == kHighLimitPath)
      _highLimit.store(*limit, std::memory_order_relaxed);
  }
}

void Flanger::updateParameterNames() {
  const bool lfo = buttonState();
  setKnobLabel(lfo ? QStringLiteral("Rate") : QStringLiteral("Delay"));
  setKnobToolTip(lfo ? QStringLiteral("LFO Rate") : QStringLiteral("Delay"));
}

void Flanger::updateValueText() {
  const double k = knobValue();
  // With the LFO on, the period in seconds is inverted to show a rate: 0.5 s reads "2.00 Hz".
  setKnobValueText(buttonState() ? Velk::hertzToHundredths(1.0 / DXEFlanger::lfoPeriodOf(k))
                                 : Velk::wholeHertz(DXEFlanger::frequencyOf(k)));
}

// ---- audio thread ------------------------------------------------------------------------------------

void Flanger::applyParameters() {
  const double low = _lowLimit.load(std::memory_order_relaxed);
  const double high = _highLimit.load(std::memory_order_relaxed);
  // Linear blend of the limits: with 0.2 and 0.9, a share of 0.5 gives 0.2 + 0.7 * 0.5 = 0.55, and
  // a share of 1 gives 0.9.
  unit().setParameters(buttonState(), knobValue(), low + (high - low) * tapInterval());
}

void Flanger::processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count) {
  // The unit is told whether the effect runs as a send in this block, so the choice holds for the
  // whole call.
  unit().process(inLeft, inRight, outLeft, outRight, count, isSendInBlock());
  VELK_DENORMAL_CHECK();
}
