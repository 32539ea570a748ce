#pragma once
// The mid crossfader: side A narrows to a middle band that leaves through the top, while side B
// comes in with that band cut out and ends dry. The inverted option swaps the sides.

#include <array>

#include "engine/audio/CrossfaderAlgorithm.h"
#include "engine/audio/CrossfaderDsp.h"

class CrossfaderMid : public InvertibleCrossfaderAlgorithm {
public:
  void setSampleRate(double sampleRate, int blockSize) override;
  void setPositions(double a, double b, bool immediate) override;
  void process(StereoInput inA, StereoInput inB, StereoOutput out, int count, double beatPhase, double beatRate,
               bool tripletMode) override;

private:
  // One side's glided values: the band's lower and upper edge, the band gain and the dry gain.
  struct Side {
    CrossfaderDsp::Glide lowerEdge, upperEdge, bandGain, dryGain;
  };
  void _setSide(Side& side, double sweep, double level, bool immediate) const;
  double _lowerEdge(double x) const;
  double _upperEdge(double x) const;

  double _top = 0.0;     // the coefficient at the top of the sweeps
  double _centre = 0.0;  // where both edges meet
  double _glide = 0.0;
  Side _a, _b;
  // Per side and channel: the lower-edge section and the upper-edge section.
  std::array<std::array<CrossfaderDsp::Section, 2>, 2> _sectionsA{}, _sectionsB{};
};
