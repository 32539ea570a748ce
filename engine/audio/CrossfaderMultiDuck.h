#pragma once
// The multiband ducking crossfader: side B (the control) pushes side A down band by band, so that
// A gives way only where B has energy; towards B's end B plays directly and A fades out. The
// inverted option swaps the sides.

#include "engine/audio/CrossfaderBandAlgorithm.h"

class CrossfaderMultiDuck : public CrossfaderBandAlgorithm {
public:
  void setPositions(double a, double b, bool immediate) override;
  void process(StereoInput inA, StereoInput inB, StereoOutput out, int count, double beatPhase, double beatRate,
               bool tripletMode) override;
};
