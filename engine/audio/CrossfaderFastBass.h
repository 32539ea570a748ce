#pragma once
// The fast-bass crossfader: the treble of each side follows its level as the linear law does, while
// the bass of the two sides changes over in a narrow window at the centre, so that two bass lines
// never play together for long. The inverted option does not apply to it.

#include <array>

#include "engine/audio/CrossfaderAlgorithm.h"
#include "engine/audio/CrossfaderDsp.h"

class CrossfaderFastBass : public CrossfaderAlgorithm {
public:
  void setSampleRate(double sampleRate, int blockSize) override;
  void setPositions(double a, double b, bool immediate) override;
  void setInverted(bool) override {}
  void process(StereoInput inA, StereoInput inB, StereoOutput out, int count, double beatPhase, double beatRate,
               bool tripletMode) override;

private:
  double _glide = 0.0;
  double _crossover = 0.0;  // the sections' coefficient
  CrossfaderDsp::Glide _bassA, _trebleA, _bassB, _trebleB;
  // Per side and channel.
  std::array<std::array<CrossfaderDsp::Section, 2>, 2> _sections{};
};
