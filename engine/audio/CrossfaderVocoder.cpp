#include "engine/audio/CrossfaderVocoder.h"

#include <algorithm>

using CrossfaderDsp::Glide;
using CrossfaderDsp::kBands;

namespace {
// How much of a band the carrier passes: the modulator's share of it, beyond what already plays
// directly, at most all of it. A carrier envelope of 0 (long digital silence) passes nothing.
inline double bandGain(double modulator, double carrier, double direct) {
  if (carrier == 0.0)
    return 0.0;
  return std::clamp((modulator - direct * carrier) / carrier, 0.0, 1.0);
}
}  // namespace

CrossfaderVocoder::CrossfaderVocoder(int sectionsPerBand) : _sectionsPerBand(sectionsPerBand) {}

void CrossfaderVocoder::setSampleRate(double sampleRate, int) {
  _modulator.reset();
  _carrierLeft.reset();
  _carrierRight.reset();
  _modulatorEnvelope.fill(0.0);
  _carrierEnvelope.fill(0.0);
  _clearInverted();
  _bandCoefficients = CrossfaderDsp::bandCoefficients(sampleRate);
  _envelopeCoefficient = 50.0 / sampleRate;
}

void CrossfaderVocoder::setPositions(double a, double b, bool immediate) {
  _takeInverted(a, b);
  _directA.set(a, immediate);
  _directB.set(b > 0.5 ? 2.0 * b - 1.0 : 0.0, immediate);
  _vocoded.set(b > 0.5 ? 2.0 - 2.0 * b : 2.0 * b, immediate);
}

void CrossfaderVocoder::process(StereoInput inA, StereoInput inB, StereoOutput out, int count, double, double, bool) {
  _orderSides(inA, inB);
  if (_sectionsPerBand == 2)
    _process<2>(inA, inB, out, count);
  else
    _process<1>(inA, inB, out, count);
  for (Glide* glide : {&_directA, &_directB, &_vocoded})
    glide->settle();
}

template <int Stages>
void CrossfaderVocoder::_process(StereoInput inA, StereoInput inB, StereoOutput out, int count) {
  const double e = _envelopeCoefficient;
  double modulator[kBands], left[kBands], right[kBands];
  for (int i = 0; i < count; ++i) {
    const double dA = _directA.step(e);
    const double dB = _directB.step(e);
    const double v = _vocoded.step(e);
    const double carrierLeft = inB.left[i];
    const double carrierRight = inB.right[i];
    const double modulatorRest =
        _modulator.split<Stages>((inA.left[i] + inA.right[i]) / 2.0, _bandCoefficients, modulator);
    const double leftRest = _carrierLeft.split<Stages>(carrierLeft, _bandCoefficients, left);
    const double rightRest = _carrierRight.split<Stages>(carrierRight, _bandCoefficients, right);

    double vocodedLeft = 0.0;
    double vocodedRight = 0.0;
    for (int k = 0; k < kBands; ++k) {
      CrossfaderDsp::follow(_modulatorEnvelope[k], modulator[k], e);
      CrossfaderDsp::follow(_carrierEnvelope[k], (left[k] + right[k]) / 2.0, e);
      const double gain = bandGain(_modulatorEnvelope[k], _carrierEnvelope[k], dA);
      vocodedLeft += gain * left[k];
      vocodedRight += gain * right[k];
    }
    CrossfaderDsp::follow(_modulatorEnvelope[kBands], modulatorRest, e);
    CrossfaderDsp::follow(_carrierEnvelope[kBands], (leftRest + rightRest) / 2.0, e);
    const double highGain = bandGain(_modulatorEnvelope[kBands], _carrierEnvelope[kBands], 0.0);
    vocodedLeft += highGain * leftRest;
    vocodedRight += highGain * rightRest;

    out.left[i] = dA * inA.left[i] + dB * carrierLeft + v * vocodedLeft;
    out.right[i] = dA * inA.right[i] + dB * carrierRight + v * vocodedRight;
  }
}
