#include "engine/effects/Flanger.h"

#include <cmath>

#include "common/state/StateMap.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "engine/core/DenormalCheck.h"
#include "engine/core/EngineListener.h"
#include "engine/effects/EffectTexts.h"

namespace {

constexpr const char* kGainPath = "/Constants/AdditionalGainFlanger";
constexpr const char* kLowLimitPath = "/Engine/Master/FlangerLowFeedbackLimit";
constexpr const char* kHighLimitPath = "/Engine/Master/FlangerHighFeedbackLimit";
constexpr double kOutputGain = 1.2;
// The feedback amount between the two limits, as a share.
constexpr double kFullFeedbackShare = 1.0;

}  // namespace

Flanger::Flanger(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener)
    : StereoEffect<DXEFlanger>(deckIndex, placeIndex, sampleRate, listener) {
  if (StateMap* map = listener ? listener->stateMap() : nullptr) {
    // Each observation reports the property's value at once when it has one.
    _gainConstant = map->getProperty(kGainPath);
    _gainConstant->addObserver(this);
    _lowLimitProperty = map->getProperty(kLowLimitPath);
    _lowLimitProperty->addObserver(this);
    _highLimitProperty = map->getProperty(kHighLimitPath);
    _highLimitProperty->addObserver(this);
  }
  // After the observation: the gain constant applies from its next change on.
  setOutputGain(kOutputGain);
  setTapInterval(kFullFeedbackShare);
  setButtonLabel(QStringLiteral("LFO"));
  setButtonToolTip(QStringLiteral("Enable LFO"));
  updateParameterNames();
  updateValueText();
}

Flanger::~Flanger() {
  for (const ilx::RefPtr<Property>& property : {_gainConstant, _lowLimitProperty, _highLimitProperty})
    if (property)
      property->removeObserver(this);
}

// ---- engine thread -----------------------------------------------------------------------------------

void Flanger::stateChanged(Property* property) {
  if (!property)
    return;
  if (property == _gainConstant.get()) {
    if (ilx::RefPtr<StringTranslator> text = property->translatorAs<StringTranslator>())
      setOutputGain(text->toFloat());
    return;
  }
  ilx::RefPtr<NormalizedFloatTranslator> level = property->translatorAs<NormalizedFloatTranslator>();
  if (!level)
    return;
  if (property == _lowLimitProperty.get())
    _lowLimit.store(level->value(), std::memory_order_relaxed);
  else if (property == _highLimitProperty.get())
    _highLimit.store(level->value(), std::memory_order_relaxed);
}

void Flanger::updateParameterNames() {
  const bool lfo = buttonState();
  setKnobLabel(lfo ? QStringLiteral("Rate") : QStringLiteral("Delay"));
  setKnobToolTip(lfo ? QStringLiteral("LFO Rate") : QStringLiteral("Delay"));
}

void Flanger::updateValueText() {
  const double k = knobValue();
  setKnobValueText(buttonState() ? Velk::hertzToHundredths(1.0 / DXEFlanger::lfoPeriodOf(k))
                                 : Velk::wholeHertz(DXEFlanger::frequencyOf(k)));
}

// ---- audio thread ------------------------------------------------------------------------------------

void Flanger::applyParameters() {
  const double low = _lowLimit.load(std::memory_order_relaxed);
  const double high = _highLimit.load(std::memory_order_relaxed);
  unit().setParameters(buttonState(), knobValue(), low + (high - low) * tapInterval());
}

void Flanger::processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count) {
  unit().process(inLeft, inRight, outLeft, outRight, count, isSendInBlock());
  VELK_DENORMAL_CHECK();
}
