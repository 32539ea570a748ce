/*
 * Processes no samples itself: it switches the speed of the deck's source between reference and
 * normal. Button and bypass changes both end in _follow, which derives the speed from the two
 * states.
 */
#include "engine/effects/Reverse.h"

#include "common/state/StateMap.h"
#include "common/state/translators/StringTranslator.h"
#include "engine/core/EngineListener.h"
#include "engine/sources/TimeStretchableAudioSource.h"

namespace {

constexpr const char* kReverseGainPath = "/Constants/AdditionalGainReverse";

}  // namespace

Reverse::Reverse(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener)
    : Effect(deckIndex, placeIndex, sampleRate, listener) {
  if (StateMap* map = listener ? listener->stateMap() : nullptr) {
    _gainConstant = map->getProperty(kReverseGainPath);
    if (_gainConstant)
      _gainConstant->addObserver(this);
  }
  setOutputGain(1.0);
  setKnobLabel(QString());
  setKnobToolTip(QString());
  setButtonLabel(QStringLiteral("Reverse!"));
  setButtonToolTip(QStringLiteral("Reverse"));
  setKnobValueText(QString());
}

Reverse::~Reverse() {
  // Without this the source would keep the reference speed after the effect is gone.
  if (_source)
    _source->restoreNormalSpeed();
  if (_gainConstant)
    _gainConstant->removeObserver(this);
}

void Reverse::setDeckSource(const std::shared_ptr<TimeStretchableAudioSource>& source) {
  _source = source;
}

// Does nothing, so switching the effect on or off touches neither the base's state nor the source.
void Reverse::setEnabled(bool) {}

void Reverse::setBypassed(bool bypassed) {
  Effect::setBypassed(bypassed);
  // Stored before _follow, which reads it. With the button off, bypass makes no difference to the
  // speed.
  _bypassed = bypassed;
  if (buttonState())
    _follow();
}

void Reverse::stateChanged(Property* property) {
  ilx::RefPtr<StringTranslator> text = property ? property->translatorAs<StringTranslator>() : nullptr;
  if (text && property == _gainConstant.get())
    setOutputGain(text->toFloat());
}

void Reverse::updateParameterNames() {
  _follow();
}

void Reverse::_follow() {
  if (!_source)
    return;
  if (buttonState() && !_bypassed)
    _source->applyReferenceSpeed();
  else
    _source->restoreNormalSpeed();
}
