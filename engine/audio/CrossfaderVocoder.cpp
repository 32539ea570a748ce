#include "engine/audio/CrossfaderVocoder.h"

#include <algorithm>

using CrossfaderDsp::kBands;

namespace {
// How much of a part side B passes: side A's share of it beyond what already plays directly, at
// most all of it. A part of B whose envelope is 0 (long digital silence) passes nothing.
inline double partGain(double control, double steered, double direct) {
  if (steered == 0.0)
    return 0.0;
  return std::clamp((control - direct * steered) / steered, 0.0, 1.0);
}
}  // namespace

CrossfaderVocoder::CrossfaderVocoder(int sectionsPerBand) : _sectionsPerBand(sectionsPerBand) {}

void CrossfaderVocoder::setPositions(double a, double b, bool immediate) {
  _takeInverted(a, b);
  _directA.set(a, immediate);
  _directB.set(b > 0.5 ? 2.0 * b - 1.0 : 0.0, immediate);
  _steered.set(b > 0.5 ? 2.0 - 2.0 * b : 2.0 * b, immediate);
}

void CrossfaderVocoder::process(StereoInput inA, StereoInput inB, StereoOutput out, int count, double, double, bool) {
  _orderSides(inA, inB);
  if (_sectionsPerBand == 2)
    _process<2>(inA, inB, out, count);
  else
    _process<1>(inA, inB, out, count);
  _settleLevels();
}

template <int Stages>
void CrossfaderVocoder::_process(StereoInput inA, StereoInput inB, StereoOutput out, int count) {
  Parts left, right;
  for (int i = 0; i < count; ++i) {
    const Levels level = _stepLevels();
    _split<Stages>((inA.left[i] + inA.right[i]) / 2.0, inB.left[i], inB.right[i], left, right);
    double vocodedLeft = 0.0;
    double vocodedRight = 0.0;
    for (int k = 0; k < kParts; ++k) {
      // The remainder is not reduced by the direct level.
      const double gain = partGain(_controlEnvelope[k], _steeredEnvelope[k], k < kBands ? level.directA : 0.0);
      vocodedLeft += gain * left[k];
      vocodedRight += gain * right[k];
    }
    out.left[i] = level.directA * inA.left[i] + level.directB * inB.left[i] + level.steered * vocodedLeft;
    out.right[i] = level.directA * inA.right[i] + level.directB * inB.right[i] + level.steered * vocodedRight;
  }
}
