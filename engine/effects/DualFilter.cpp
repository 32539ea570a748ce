#include "engine/effects/DualFilter.h"

#include <algorithm>
#include <cmath>

#include "common/state/StateMap.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "engine/core/DenormalCheck.h"
#include "engine/core/EngineListener.h"
#include "engine/effects/EffectTexts.h"

namespace {

constexpr const char* kBandWidthPath = "/Engine/Master/DualFilterBandWidthRatio";
constexpr const char* kResonancePath = "/Engine/Master/DualFilterResonanceRatio";
constexpr const char* kLimitPath = "/Constants/DualFilterHighFrequencyLimit";
constexpr double kLowestHz = 20.0;
// The band-pass's centre runs over a factor of 500 (20 Hz to 10 kHz); its low-pass stops here.
constexpr double kBandRange = 500.0;
constexpr double kBandTopHz = 20000.0;
// The effect glides inside this knob range and its mirror; the pre-filter inside a wider one.
constexpr double kEffectGlideFrom = 0.2;
constexpr double kPreFilterGlideFrom = 0.1;
// A knob move larger than this makes the coefficients jump.
constexpr double kJumpDistance = 0.4;

}  // namespace

DualFilter::Design DualFilter::designFor(double k, bool bandPass, double bandWidthRatio, double highLimitHz) {
  Design design;
  // 20 x r^x sweeps 20 Hz to 20 x r over x = 0..1 evenly on a log scale; it meets 20 x r exactly.
  if (bandPass) {
    const double w = 1.0 + bandWidthRatio;
    design.highPassHz = kLowestHz * std::pow(kBandRange, k / w);
    design.lowPassHz = std::min(kLowestHz * std::pow(kBandRange, k * w), kBandTopHz);
    design.displayHz = kLowestHz * std::pow(kBandRange, k);
    return design;
  }
  const double range = highLimitHz / kLowestHz;
  if (k < 0.5) {
    design.lowPassHz = kLowestHz * std::pow(range, 2.0 * k);
    design.highPassHz = kLowestHz;
    design.displayHz = design.lowPassHz;
  } else {
    design.lowPassHz = highLimitHz;
    design.highPassHz = kLowestHz * std::pow(range, 2.0 * k - 1.0);
    design.displayHz = design.highPassHz;
  }
  return design;
}

DualFilter::DualFilter(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener)
    : DualMonoEffect<DXEDualFilter>(deckIndex, placeIndex, sampleRate, listener) {
  if (StateMap* map = listener ? listener->stateMap() : nullptr) {
    // Each observation reports the property's value at once when it has one.
    _bandWidthProperty = map->getProperty(kBandWidthPath);
    _bandWidthProperty->addObserver(this);
    _resonanceProperty = map->getProperty(kResonancePath);
    _resonanceProperty->addObserver(this);
    _limitProperty = map->getProperty(kLimitPath);
    _limitProperty->addObserver(this);
  }
  setKnobLabel(QStringLiteral("Freq"));
  setKnobToolTip(QStringLiteral("Freq"));
  setButtonLabel(QStringLiteral("BPF"));
  setButtonToolTip(QStringLiteral("Band Pass"));
  updateValueText();
}

DualFilter::~DualFilter() {
  for (const ilx::RefPtr<Property>& property : {_bandWidthProperty, _resonanceProperty, _limitProperty})
    if (property)
      property->removeObserver(this);
}

// ---- engine thread -----------------------------------------------------------------------------------

void DualFilter::stateChanged(Property* property) {
  if (!property)
    return;
  if (property == _limitProperty.get()) {
    ilx::RefPtr<StringTranslator> text = property->translatorAs<StringTranslator>();
    if (!text)
      return;
    _highLimit.store(text->toFloat(), std::memory_order_relaxed);
  } else {
    ilx::RefPtr<NormalizedFloatTranslator> level = property->translatorAs<NormalizedFloatTranslator>();
    if (!level)
      return;
    if (property == _bandWidthProperty.get())
      _bandWidthRatio.store(level->value(), std::memory_order_relaxed);
    else if (property == _resonanceProperty.get())
      _resonanceRatio.store(level->unnormalizedValue(), std::memory_order_relaxed);
    else
      return;
  }
  markParametersChanged();
}

void DualFilter::updateValueText() {
  const bool bandPass = buttonState();
  const double k = knobValue();
  const Design design = designFor(k, bandPass, _bandWidthRatio.load(std::memory_order_relaxed),
                                  _highLimit.load(std::memory_order_relaxed));
  const char* kind = bandPass ? "BPF: " : k < 0.5 ? "LPF: " : "HPF: ";
  setKnobValueText(QLatin1String(kind) + Velk::wholeHertz(design.displayHz));
}

// ---- audio thread ------------------------------------------------------------------------------------

void DualFilter::applyParameters() {
  const double k = knobValue();
  const double older = _olderKnob;
  // A jump across the middle, a long move or a knob near either end would glide audibly through
  // the other filter's range: the coefficients take the new design at once.
  if (std::fabs(older - k) > kJumpDistance || (k > 0.5 && older < 0.5) || (older > 0.5 && k < 0.5) ||
      k < kEffectGlideFrom || k > 1.0 - kEffectGlideFrom) {
    left().setSmoothing(false);
    right().setSmoothing(false);
  }
  if (k != _previousKnob)
    _olderKnob = _previousKnob;
  _previousKnob = k;
  _appliedKnob = k;

  const double resonance = tapInterval() * _resonanceRatio.load(std::memory_order_relaxed) * 0.1;
  const Design design = designFor(k, buttonState(), _bandWidthRatio.load(std::memory_order_relaxed),
                                  _highLimit.load(std::memory_order_relaxed));
  for (DXEDualFilter* unit : {&left(), &right()}) {
    unit->setResonance(resonance, false);
    unit->setHighPassFrequency(design.highPassHz, false);
    unit->setLowPassFrequency(design.lowPassHz, false);
    unit->updateCoefficients();
  }
}

void DualFilter::_filter(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count,
                         double glideFrom) {
  left().process(inLeft, outLeft, count);
  right().process(inRight, outRight, count);
  if (_appliedKnob > glideFrom && _appliedKnob < 1.0 - glideFrom) {
    left().setSmoothing(true);
    right().setSmoothing(true);
  }
}

void DualFilter::processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight,
                              int count) {
  _filter(inLeft, inRight, outLeft, outRight, count, kEffectGlideFrom);
  VELK_DENORMAL_CHECK();
}

void DualFilter::processPreFilter(const double* inLeft, const double* inRight, double* outLeft, double* outRight,
                                  int count) {
  _filter(inLeft, inRight, outLeft, outRight, count, kPreFilterGlideFrom);
  VELK_DENORMAL_CHECK();
}
