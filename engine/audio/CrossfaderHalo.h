#pragma once
// The halo crossfader: the centre (mid) content of a fading side leaves quickly, its stereo width
// (side content) slowly, so the side lingers as a halo. The inverted option swaps the sides.

#include "engine/audio/CrossfaderAlgorithm.h"
#include "engine/audio/CrossfaderDsp.h"

class CrossfaderHalo : public InvertibleCrossfaderAlgorithm {
public:
  void setSampleRate(double sampleRate, int blockSize) override;
  void setPositions(double a, double b, bool immediate) override;
  void process(StereoInput inA, StereoInput inB, StereoOutput out, int count, double beatPhase, double beatRate,
               bool tripletMode) override;

private:
  double _glide = 0.0;
  // Mid and side weights of each side; 0.5 and 0.5 pass a side unchanged.
  CrossfaderDsp::Glide _midA, _sideA, _midB, _sideB;
};
