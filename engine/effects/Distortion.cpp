/*
 * Distorts a stereo block with one unit per channel, behind a pre-filter in drive mode and
 * directly in crusher mode. The engine thread derives the pre-filter's knob from the tap interval,
 * and the labels and value text from the button. On the audio thread applyParameters hands knob,
 * tap interval and mode to the units, and processBlock follows the mode noted there.
 */
#include "engine/effects/Distortion.h"

#include "engine/core/DenormalCheck.h"
#include "engine/core/EngineListener.h"
#include "engine/effects/EffectTexts.h"

namespace {

constexpr const char* kDistortionGainPath = "/Constants/AdditionalGainRepeat";
// Just below the middle: a low-pass near the high-frequency limit together with the 20 Hz high-pass
// (a single-precision constant, as the knob's values are).
constexpr double kOpenPreFilterKnob = static_cast<double>(0.4999f);

}  // namespace

Distortion::Distortion(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener)
    : DualMonoEffect<DXEDistortion>(deckIndex, placeIndex, sampleRate, listener),
      _preFilter(std::make_unique<DualFilter>(deckIndex, -1, sampleRate, listener)) {
  _states.observe(listener, kDistortionGainPath);
  // After the observation: the gain constant applies from its next change on.
  setOutputGain(1.0);
  _preFilter->setEnabled(true);
  _setPreFilterKnob();
  setButtonLabel(QStringLiteral("Mode"));
  setButtonToolTip(QStringLiteral("Mode"));
  updateParameterNames();
  updateValueText();
}

// ---- engine thread -----------------------------------------------------------------------------------

void Distortion::setSampleRate(double rate) {
  _preFilter->setSampleRate(rate);
  DualMonoEffect<DXEDistortion>::setSampleRate(rate);
}

void Distortion::setTap(double milliseconds) {
  DualMonoEffect<DXEDistortion>::setTap(milliseconds);
  // The base has to take the tap first, because the pre-filter's knob is worked out from
  // tapInterval.
  _setPreFilterKnob();
}

void Distortion::_setPreFilterKnob() {
  const double tap = tapInterval();
  _preFilter->setButton(0, false);
  // A larger interval closes the low-pass: 1 gives knob 0.25, about 632 Hz with the limit at 20
  // kHz, while 0 selects the open setting.
  _preFilter->setKnob(0, tap != 0.0 ? 0.5 - 0.25 * tap : kOpenPreFilterKnob);
}

void Distortion::stateChanged(Property* property) {
  if (property->path() != kDistortionGainPath)
    return;
  if (const std::optional<double> gain = Velk::numberOf(property))
    setOutputGain(*gain);
}

void Distortion::updateParameterNames() {
  const bool crusher = buttonState();
  setKnobLabel(crusher ? QStringLiteral("SRATE") : QStringLiteral("Drive"));
  setKnobToolTip(crusher ? QStringLiteral("Sample Rate") : QStringLiteral("Drive"));
}

void Distortion::updateValueText() {
  // The drive percentage is cut, not rounded: a knob at 0.999 shows 99%.
  if (buttonState())
    setKnobValueText(Velk::wholeHertz(DXEDistortion::crushedSampleRateOf(sampleRate(), knobValue())));
  else
    setKnobValueText(QString::number(static_cast<int>(knobValue() * 100.0)) + QLatin1Char('%'));
}

void Distortion::idle() {
  _preFilter->housekeep();
}

// ---- audio thread ------------------------------------------------------------------------------------

void Distortion::applyParameters() {
  const double k = knobValue();
  const double depth = tapInterval();
  // processBlock goes by this copy, not by the button, so a press cannot route samples for a mode
  // the units have not been given.
  _crusher = buttonState();
  left().setParameters(k, k, depth, _crusher);
  right().setParameters(k, k, depth, _crusher);
}

void Distortion::processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight,
                              int count) {
  if (_crusher) {
    left().process(inLeft, outLeft, count);
    right().process(inRight, outRight, count);
  } else {
    // The pre-filter's block marks run only in drive mode, so settings changed during crusher mode
    // wait for the next drive block. Its output lands in the output buffers, where the units then
    // work in place.
    _preFilter->beginBlock();
    _preFilter->processPreFilter(inLeft, inRight, outLeft, outRight, count);
    _preFilter->endBlock();
    left().process(outLeft, outLeft, count);
    right().process(outRight, outRight, count);
  }
  VELK_DENORMAL_CHECK();
}
