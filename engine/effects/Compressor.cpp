/*
 * Amplifies the input by a drive that depends on the mix, follows the louder channel with one
 * envelope and scales both channels by a gain computed from it. applyParameters turns button and
 * knob into the attack and release shares that process uses per frame, so update has to run before
 * the first process. Drive and envelope carry over from block to block.
 */
#include "engine/effects/Compressor.h"

#include <algorithm>
#include <cmath>

#include "engine/core/DenormalCheck.h"
#include "engine/effects/PassThrough.h"

namespace {

// The attack time constant without the button: 1/1500 s.
constexpr double kAttackRate = 1500.0;
// Below this envelope the gain follows the knee, above it the ceiling.
constexpr double kKneeEnd = 1.5;
constexpr double kCeiling = 0.5;
constexpr double kKneeSlope = 2.0 / 27.0;
// The envelope never falls below this level.
constexpr double kEnvelopeFloor = 0.5;
// The drive reaches 1 + 7 mix², gliding this share of the way per frame.
constexpr double kMaxExtraDrive = 7.0;
constexpr double kCompressorGlide = 0.01;

}  // namespace

CompressorImp::CompressorImp(double sampleRate, EngineListener*)
    : _samplePeriod(sampleRate > 0.0 ? 1.0 / sampleRate : 0.0) {}

void CompressorImp::update(bool instantAttack, double knob, double) {
  _attack = instantAttack ? 1.0 : 1.0 - std::exp(-kAttackRate * _samplePeriod);
  // Knob 0 gives exp(2.4), about 11 per second, a time constant near 0.09 s; knob 1 gives
  // exp(-0.6), about 0.55 per second, near 1.8 s.
  _release = 1.0 - std::exp(-_samplePeriod * std::exp(2.4 - 3.0 * knob));
}

void CompressorImp::process(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count,
                            double mix, bool) {
  if (_samplePeriod <= 0.0) {
    Velk::passThrough(inLeft, inRight, outLeft, outRight, count);
    return;
  }
  // Mix 0.5 aims at 1 + 7 × 0.25 = 2.75; the glide below spreads a mix change over many frames
  // instead of a jump in level.
  const double target = 1.0 + kMaxExtraDrive * mix * mix;
  for (int i = 0; i < count; ++i) {
    _drive += (target - _drive) * kCompressorGlide;
    const double left = _drive * inLeft[i];
    const double right = _drive * inRight[i];
    const double peak = std::max({std::fabs(left), std::fabs(right), kEnvelopeFloor});
    _envelope += (peak > _envelope ? _attack : _release) * (peak - _envelope);
    // Both branches give 1/3 at an envelope of 1.5 (0.5 - 2.25 × 2/27 and 0.5 / 1.5) with the same
    // slope, so the gain has no kink there. Changing one constant alone breaks that join.
    const double gain = _envelope < kKneeEnd ? kCeiling - _envelope * _envelope * kKneeSlope : kCeiling / _envelope;
    outLeft[i] = left * gain;
    outRight[i] = right * gain;
  }
}

Compressor::Compressor(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener)
    : StereoEffect<CompressorImp>(deckIndex, placeIndex, sampleRate, listener) {
  setButtonLabel(QStringLiteral("Attack"));
  setButtonToolTip(QStringLiteral("Fast Attack"));
  updateParameterNames();
  updateValueText();
}

void Compressor::applyParameters() {
  unit().update(buttonState(), knobValue(), tapInterval());
}

void Compressor::processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight,
                              int count) {
  unit().process(inLeft, inRight, outLeft, outRight, count, mixTarget(), isSendInBlock());
  VELK_DENORMAL_CHECK();
}

void Compressor::updateParameterNames() {
  setKnobLabel(QStringLiteral("Release"));
  setKnobToolTip(QStringLiteral("Release"));
}

void Compressor::updateValueText() {
  // The cast truncates: a knob of 0.29 shows 28%, because 0.29 × 100 lies just below 29 in a
  // double.
  setKnobValueText(QString::number(static_cast<int>(knobValue() * 100.0)) + QLatin1Char('%'));
}
