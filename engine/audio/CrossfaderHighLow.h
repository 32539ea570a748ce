#pragma once
// The high/low crossfader: moving from A to B, side A turns into its high-passed signal whose
// cut-off rises until nothing is left, while side B fades in low-passed with a rising cut-off until
// it plays dry. The inverted option swaps the sides.

#include <array>

#include "engine/audio/CrossfaderAlgorithm.h"
#include "engine/audio/CrossfaderDsp.h"

class CrossfaderHighLow : public InvertibleCrossfaderAlgorithm {
public:
  void setSampleRate(double sampleRate, int blockSize) override;
  void setPositions(double a, double b, bool immediate) override;
  void process(StereoInput inA, StereoInput inB, StereoOutput out, int count, double beatPhase, double beatRate,
               bool tripletMode) override;

private:
  double _base = 0.0;   // the coefficient at the middle of the sweeps
  double _glide = 0.0;  // of all six values below
  CrossfaderDsp::Glide _coefficientA, _highGainA, _dryA;
  CrossfaderDsp::Glide _coefficientB, _lowGainB, _dryB;
  // Per channel: one high-pass section for side A, two low-pass sections in series for side B.
  std::array<CrossfaderDsp::Section, 2> _sectionA{};
  std::array<std::array<CrossfaderDsp::Section, 2>, 2> _sectionsB{};
};
