/*
 * Connects the DXEReverb unit to the effect's controls and the output gain to a constant. Knob and
 * button reach the unit through applyParameters, and processBlock runs the audio through it. The
 * gain takes its own way, from the observed property through stateChanged.
 */
#include "engine/effects/Reverb.h"

#include "common/state/StateMap.h"
#include "common/state/translators/StringTranslator.h"
#include "engine/core/DenormalCheck.h"
#include "engine/core/EngineListener.h"

namespace {

constexpr const char* kReverbGainPath = "/Constants/AdditionalGainReverb";
constexpr double kStartGain = 1.3;

}  // namespace

Reverb::Reverb(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener)
    : StereoEffect<DXEReverb>(deckIndex, placeIndex, sampleRate, listener) {
  if (StateMap* map = listener ? listener->stateMap() : nullptr) {
    // Registering reports the constant's value at once when it has one.
    _gainConstant = map->getProperty(kReverbGainPath);
    if (_gainConstant)
      _gainConstant->addObserver(this);
  }
  // After the observation: the constant applies from its next change on.
  setOutputGain(kStartGain);
  setKnobLabel(QStringLiteral("Time"));
  setKnobToolTip(QStringLiteral("Time"));
  setButtonLabel(QStringLiteral("Freeze"));
  setButtonToolTip(QStringLiteral("Freeze"));
  updateValueText();
}

Reverb::~Reverb() {
  // The property can outlive this effect and would otherwise go on calling a destroyed observer.
  if (_gainConstant)
    _gainConstant->removeObserver(this);
}

void Reverb::stateChanged(Property* property) {
  ilx::RefPtr<StringTranslator> text = property ? property->translatorAs<StringTranslator>() : nullptr;
  // A null property or one without a string translator is ignored, so the gain stays.
  if (text && property == _gainConstant.get())
    setOutputGain(text->toFloat());
}

void Reverb::updateValueText() {
  // The fraction is cut, not rounded: 0.756 shows as 75%.
  setKnobValueText(QString::number(static_cast<int>(knobValue() * 100.0)) + QLatin1Char('%'));
}

void Reverb::applyParameters() {
  unit().setParameters(knobValue(), buttonState());
}

void Reverb::processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count) {
  unit().process(inLeft, inRight, outLeft, outRight, count);
  VELK_DENORMAL_CHECK();
}
