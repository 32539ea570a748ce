/*
 * Wraps a limiter unit and keeps its tuning in four fields that follow observed constants.
 * stateChanged only stores a value; setSampleRate hands all four to the unit, and process then
 * works on the audio in place.
 */
#include "engine/effects/OutputLimiter.h"

#include "common/state/StateMap.h"
#include "common/state/translators/StringTranslator.h"
#include "engine/core/EngineListener.h"

OutputLimiter::OutputLimiter(bool master, EngineListener* listener)
    : _dsp(std::make_unique<DXELimiter>(master, listener)) {
  StateMap* map = listener ? listener->stateMap() : nullptr;
  if (!map)
    return;
  // Registering reports a constant's value at once when it has one.
  for (auto [slot, path] : {std::pair{&_attackConstant, "/Constants/LimiterAttackTime"},
                            std::pair{&_holdConstant, "/Constants/LimiterHoldTime"},
                            std::pair{&_releaseConstant, "/Constants/LimiterReleaseTime"},
                            std::pair{&_thresholdConstant, "/Constants/LimiterThresholdLevel"}}) {
    *slot = map->getProperty(path);
    // The slot is filled before registering because stateChanged recognises a constant by
    // comparing it with the stored pointers; the other way round, the value reported at once would
    // match none and be lost.
    if (*slot)
      (*slot)->addObserver(this);
  }
}

OutputLimiter::~OutputLimiter() {
  // The raw pointers stay valid here, as the members holding the references are released only
  // after this body.
  for (Property* constant :
       {_attackConstant.get(), _holdConstant.get(), _releaseConstant.get(), _thresholdConstant.get()})
    if (constant)
      constant->removeObserver(this);
}

void OutputLimiter::stateChanged(Property* property) {
  ilx::RefPtr<StringTranslator> text = property ? property->translatorAs<StringTranslator>() : nullptr;
  if (!text)
    return;
  const float value = text->toFloat();
  if (property == _attackConstant.get())
    _attackTime = value;
  else if (property == _holdConstant.get())
    _holdTime = value;
  else if (property == _releaseConstant.get())
    _releaseTime = value;
  else if (property == _thresholdConstant.get())
    _threshold = value;
}

void OutputLimiter::setSampleRate(double sampleRate) {
  // The stored rate starts at 0, so the first real rate gets through and applies the constants.
  if (sampleRate == _sampleRate)
    return;
  _sampleRate = sampleRate;
  _dsp->setSampleRate(sampleRate);
  // Release comes before hold here, unlike in the field order; all are plain numbers, so a swap
  // would still compile.
  _dsp->setParameters(_attackTime, _releaseTime, _holdTime, _threshold);
}

void OutputLimiter::process(double* left, double* right, int frames) {
  _dsp->process(left, right, left, right, frames);
}

void OutputLimiter::reportLimiting() {
  _dsp->reportLimiting();
}
