/*
 * Compares the band envelopes of side B's mono signal with those of side A and turns A's bands
 * down where B is strong. setPositions sets the direct and ducked shares; process steps them,
 * splits the frame into parts, weights A's parts and mixes. The levels are settled once per block.
 */
#include "engine/audio/CrossfaderMultiDuck.h"

#include <algorithm>

using CrossfaderDsp::kBands;

void CrossfaderMultiDuck::setPositions(double a, double b, bool immediate) {
  _takeInverted(a, b);
  _directA.set(a > 0.5 ? 2.0 * a - 1.0 : 0.0, immediate);
  _directB.set(std::min(2.0 * b, 1.0), immediate);
  // The ducked share peaks at 1 for b = 0.5 and is 0 at both ends; b = 0.25 and b = 0.75 both give
  // 0.5.
  _steered.set(b > 0.5 ? 2.0 - 2.0 * b : 2.0 * b, immediate);
}

void CrossfaderMultiDuck::process(StereoInput inA, StereoInput inB, StereoOutput out, int count, double, double, bool) {
  _orderSides(inA, inB);
  Parts left, right;
  for (int i = 0; i < count; ++i) {
    const Levels level = _stepLevels();
    _split<2>((inB.left[i] + inB.right[i]) / 2.0, inA.left[i], inA.right[i], left, right);
    double duckedLeft = 0.0;
    double duckedRight = 0.0;
    for (int k = 0; k < kBands; ++k) {
      // What of the band stands above B's; a band silent for long (envelope 0) is out.
      const double own = _steeredEnvelope[k];
      // With 0.4 for A and 0.1 for B the gain is 0.75; with B at 0.4 or more it is 0. The test for
      // 0 avoids dividing by zero, which would put NaN into the output.
      const double gain = own == 0.0 ? 0.0 : std::max(own - _controlEnvelope[k], 0.0) / own;
      duckedLeft += gain * left[k];
      duckedRight += gain * right[k];
    }
    // Above the bands B's level alone decides.
    const double highGain = std::max(1.0 - _controlEnvelope[kBands], 0.0);
    duckedLeft += highGain * left[kBands];
    duckedRight += highGain * right[kBands];
    out.left[i] = level.directB * inB.left[i] + level.directA * inA.left[i] + level.steered * duckedLeft;
    out.right[i] = level.directB * inB.right[i] + level.directA * inA.right[i] + level.steered * duckedRight;
  }
  _settleLevels();
}
