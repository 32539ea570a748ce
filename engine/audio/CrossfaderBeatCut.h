#pragma once
// The beat-cut crossfader: around the centre the output cuts between side A (the first part of
// each cycle) and side B (the rest), locked to the lead deck's beat; towards either end the cut
// shrinks and that side's own level takes over. Mode 0: one cycle per beat, half A; mode 1: one
// cycle per beat, a quarter A; mode 2: two cycles per beat, half A. Triplet mode makes the parts
// thirds. The inverted option swaps the sides.

#include "engine/audio/CrossfaderAlgorithm.h"
#include "engine/audio/CrossfaderDsp.h"

class CrossfaderBeatCut : public InvertibleCrossfaderAlgorithm {
public:
  /// mode: 0, 1 or 2.
  explicit CrossfaderBeatCut(int mode);

  void setSampleRate(double sampleRate, int blockSize) override;
  void setPositions(double a, double b, bool immediate) override;
  void process(StereoInput inA, StereoInput inB, StereoOutput out, int count, double beatPhase, double beatRate,
               bool tripletMode) override;

private:
  const int _mode;
  double _glide = 0.0;
  CrossfaderDsp::Glide _levelA, _levelB;  // each side's own level
  double _cut = 0.0;                      // the level the cut switches between the sides
  double _gateA = 1.0, _gateB = 0.0;      // the cut's current share of each side
};
