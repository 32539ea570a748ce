/*
 * Turns one knob into a pair of cut-offs and filters both channels with them, one unit per
 * channel. designFor does the arithmetic for both threads, so the value text and the filters
 * follow the same formulas. Property changes land in atomics and are announced; applyParameters
 * then sets the cut-offs and resonance and decides whether the coefficients jump. After a jump,
 * _filter lets them glide again only once a block has run and the knob is away from its ends.
 */
#include "engine/effects/DualFilter.h"

#include <algorithm>
#include <cmath>

#include "engine/core/DenormalCheck.h"
#include "engine/core/EngineListener.h"
#include "engine/effects/EffectTexts.h"

namespace {

constexpr const char* kBandWidthPath = "/Engine/Master/DualFilterBandWidthRatio";
constexpr const char* kDualFilterResonancePath = "/Engine/Master/DualFilterResonanceRatio";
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
    // Dividing and multiplying by w puts the edges either side of the centre on the log scale.
    // With ratio 0.2 and k = 0.5, the band runs from about 266 Hz to 833 Hz around 447 Hz. At k =
    // 0 both edges meet at 20 Hz, whatever the ratio.
    const double w = 1.0 + bandWidthRatio;
    design.highPassHz = kLowestHz * std::pow(kBandRange, k / w);
    // Without the cap, k = 1 with ratio 0.2 would ask for about 34.7 kHz.
    design.lowPassHz = std::min(kLowestHz * std::pow(kBandRange, k * w), kBandTopHz);
    design.displayHz = kLowestHz * std::pow(kBandRange, k);
    return design;
  }
  const double range = highLimitHz / kLowestHz;
  // Each half of the knob covers the whole sweep. With a 20 kHz limit, 0.25 gives a low-pass at
  // about 632 Hz and 0.75 a high-pass at the same frequency. Exactly 0.5 belongs to the high-pass
  // half, so the display changes there from nearly the limit to 20 Hz.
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
  for (const char* path : {kBandWidthPath, kDualFilterResonancePath, kLimitPath})
    _states.observe(listener, path);
  setKnobLabel(QStringLiteral("Freq"));
  setKnobToolTip(QStringLiteral("Freq"));
  setButtonLabel(QStringLiteral("BPF"));
  setButtonToolTip(QStringLiteral("Band Pass"));
  updateValueText();
}

// ---- engine thread -----------------------------------------------------------------------------------

void DualFilter::stateChanged(Property* property) {
  const std::string& path = property->path();
  if (path == kLimitPath) {
    const std::optional<double> limit = Velk::numberOf(property);
    if (!limit)
      return;
    _highLimit.store(*limit, std::memory_order_relaxed);
  } else {
    const std::optional<double> level = Velk::levelOf(property, path == kDualFilterResonancePath);
    if (!level)
      return;
    if (path == kBandWidthPath)
      _bandWidthRatio.store(*level, std::memory_order_relaxed);
    else if (path == kDualFilterResonancePath)
      _resonanceRatio.store(*level, std::memory_order_relaxed);
    else
      return;
  }
  // Reached only after a value was stored; a property without a usable value returns earlier and
  // keeps the old setting.
  markParametersChanged();
}

void DualFilter::updateValueText() {
  const bool bandPass = buttonState();
  const double k = knobValue();
  const Design design = designFor(k, bandPass, _bandWidthRatio.load(std::memory_order_relaxed),
                                  _highLimit.load(std::memory_order_relaxed));
  // The split at 0.5 has to match the one in designFor, or the label would name the wrong filter
  // for the frequency shown.
  const char* kind = bandPass ? "BPF: " : k < 0.5 ? "LPF: " : "HPF: ";
  setKnobValueText(QLatin1String(kind) + Velk::wholeHertz(design.displayHz));
}

// ---- audio thread ------------------------------------------------------------------------------------

void DualFilter::applyParameters() {
  const double k = knobValue();
  // This is the knob two changes back: after 0.3 and 0.4, a move to 0.45 is measured from 0.3. Two
  // quick steps that cross the middle together are therefore still seen as a crossing.
  const double older = _olderKnob;
  // A jump across the middle, a long move or a knob near either end would glide audibly through
  // the other filter's range: the coefficients take the new design at once.
  if (std::fabs(older - k) > kJumpDistance || (k > 0.5 && older < 0.5) || (older > 0.5 && k < 0.5) ||
      k < kEffectGlideFrom || k > 1.0 - kEffectGlideFrom) {
    left().setSmoothing(false);
    right().setSmoothing(false);
  }
  // A repeat with the same knob, as when only the resonance changed, must not shift the history.
  if (k != _previousKnob)
    _olderKnob = _previousKnob;
  _previousKnob = k;
  _appliedKnob = k;

  // At the default ratio of 40 this is four times the tap interval, so 0.5 gives 2.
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
  // This must follow the filtering: switched on earlier, smoothing would already be active in the
  // block that should jump. The applied knob is tested, since it is the one the coefficients were
  // made for.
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
  // A knob at 0.15 glides again after its first block here, while processBlock would keep
  // smoothing off until the knob passes 0.2.
  _filter(inLeft, inRight, outLeft, outRight, count, kPreFilterGlideFrom);
  VELK_DENORMAL_CHECK();
}
