#include "engine/effects/DeckEqualizer.h"

#include "engine/core/Decibels.h"
#include "engine/core/DenormalCheck.h"

void DeckEqualizer::setLowGain(double dB) {
  _lowDb.store(dB, std::memory_order_relaxed);
  _changed();
}

void DeckEqualizer::setMidGain(double dB) {
  _midDb.store(dB, std::memory_order_relaxed);
  _changed();
}

void DeckEqualizer::setHighGain(double dB) {
  _highDb.store(dB, std::memory_order_relaxed);
  _changed();
}

void DeckEqualizer::setLowFrequency(double hz) {
  _lowHz.store(hz, std::memory_order_relaxed);
  _lowHzSet.store(true, std::memory_order_relaxed);
  _changed();
}

void DeckEqualizer::setHighFrequency(double hz) {
  _highHz.store(hz, std::memory_order_relaxed);
  _highHzSet.store(true, std::memory_order_relaxed);
  _changed();
}

void DeckEqualizer::setSampleRate(double rate) {
  if (rate == _sampleRate)
    return;
  _sampleRate = rate;
  _left.setSampleRate(rate);
  _right.setSampleRate(rate);
  _applySettings();
}

void DeckEqualizer::_applySettings() {
  _appliedSettings = _settings.load(std::memory_order_acquire);
  // A crossover never set keeps the bank's own.
  for (DXEEqualizer* bank : {&_left, &_right}) {
    if (_lowHzSet.load(std::memory_order_relaxed))
      bank->setLowFrequency(_lowHz.load(std::memory_order_relaxed));
    if (_highHzSet.load(std::memory_order_relaxed))
      bank->setHighFrequency(_highHz.load(std::memory_order_relaxed));
    bank->setLowGain(Velk::decibelsToGain(_lowDb.load(std::memory_order_relaxed)));
    bank->setMidGain(Velk::decibelsToGain(_midDb.load(std::memory_order_relaxed)));
    bank->setHighGain(Velk::decibelsToGain(_highDb.load(std::memory_order_relaxed)));
  }
}

void DeckEqualizer::process(double* left, double* right, int frames) {
  if (_settings.load(std::memory_order_acquire) != _appliedSettings)
    _applySettings();
  if (left)
    _left.process(left, left, frames);
  VELK_DENORMAL_CHECK();
  if (right)
    _right.process(right, right, frames);
  VELK_DENORMAL_CHECK();
}
