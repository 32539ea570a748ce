#pragma once
// The ducking crossfader: side B is pushed down while side A is loud, the more the louder A plays.
// The inverted option swaps the sides.

#include "engine/audio/CrossfaderAlgorithm.h"
#include "engine/audio/CrossfaderDsp.h"

class CrossfaderDuck : public InvertibleCrossfaderAlgorithm {
public:
  void setSampleRate(double sampleRate, int blockSize) override;
  void setPositions(double a, double b, bool immediate) override;
  void process(StereoInput inA, StereoInput inB, StereoOutput out, int count, double beatPhase, double beatRate,
               bool tripletMode) override;

private:
  double _glide = 0.0;
  double _detectorCoefficient = 0.0;
  double _attack = 0.0;
  double _release = 0.0;
  CrossfaderDsp::Glide _gainA, _gainB;
  double _detector = 0.0;  // side A's smoothed mono sum
  double _envelope = 0.0;  // how loud side A is
};
