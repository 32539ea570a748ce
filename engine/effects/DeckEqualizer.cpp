/*
 * Filters a deck's left and right samples through one bank per channel, with settings that may
 * change between blocks. The setters store a value and move the setting count; process compares
 * that count with the one it last applied and, when they differ, hands the whole set to both banks
 * before filtering. A new sample rate goes to the banks directly, followed by the same hand-over.
 */
#include "engine/effects/DeckEqualizer.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Decibels.h"
#include "engine/core/DenormalCheck.h"

namespace {

// Band gains beyond these are no equalising any more; a huge value would overflow the samples.
constexpr double kLowestDb = -400.0;
constexpr double kHighestDb = 100.0;

}  // namespace

void DeckEqualizer::setLowGain(double dB) {
  // This test has to come before the clamp, which would let a NaN through unchanged and turn an
  // infinity into a limit.
  if (!std::isfinite(dB))
    return;
  _lowDb.store(std::clamp(dB, kLowestDb, kHighestDb), std::memory_order_relaxed);
  _changed();
}

void DeckEqualizer::setMidGain(double dB) {
  if (!std::isfinite(dB))
    return;
  _midDb.store(std::clamp(dB, kLowestDb, kHighestDb), std::memory_order_relaxed);
  _changed();
}

void DeckEqualizer::setHighGain(double dB) {
  if (!std::isfinite(dB))
    return;
  _highDb.store(std::clamp(dB, kLowestDb, kHighestDb), std::memory_order_relaxed);
  _changed();
}

void DeckEqualizer::setLowFrequency(double hz) {
  if (!std::isfinite(hz))
    return;
  _lowHz.store(hz, std::memory_order_relaxed);
  // Nothing clears this flag, so the first finite frequency ends the bank's own crossover for
  // good.
  _lowHzSet.store(true, std::memory_order_relaxed);
  _changed();
}

void DeckEqualizer::setHighFrequency(double hz) {
  if (!std::isfinite(hz))
    return;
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
  // The count is read before the values, so a change during the hand-over is not lost: with 7
  // noted here and a setter moving it to 8, the next block hands everything over again.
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
    _processChannel(_left, left, frames);
  VELK_DENORMAL_CHECK();
  if (right)
    _processChannel(_right, right, frames);
  VELK_DENORMAL_CHECK();
}

void DeckEqualizer::_processChannel(DXEEqualizer& bank, double* samples, int frames) {
  // Only replacements in the input are counted; those in the bank's output lead to a restart
  // instead.
  _replaced.add(Velk::replaceNonFinite(samples, frames));
  bank.process(samples, samples, frames);
  // Finite input and settings keep the bank finite; should it still break, it starts again rather
  // than stay broken.
  if (Velk::replaceNonFinite(samples, frames) > 0)
    bank.restart();
}
