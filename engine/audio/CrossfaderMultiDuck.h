#pragma once
// The multiband ducking crossfader: side B pushes side A down band by band, so that A gives way
// only where B has energy; towards B's end B plays directly and A fades out. The inverted option
// swaps the sides.

#include <array>

#include "engine/audio/CrossfaderAlgorithm.h"
#include "engine/audio/CrossfaderDsp.h"

class CrossfaderMultiDuck : public InvertibleCrossfaderAlgorithm {
public:
  CrossfaderMultiDuck() = default;

  void setSampleRate(double sampleRate, int blockSize) override;
  void setPositions(double a, double b, bool immediate) override;
  void process(StereoInput inA, StereoInput inB, StereoOutput out, int count, double beatPhase, double beatRate,
               bool tripletMode) override;

private:
  std::array<double, CrossfaderDsp::kBands> _bandCoefficients{};
  double _envelopeCoefficient = 0.0;  // also the glide coefficient of the levels
  CrossfaderDsp::Glide _directA, _directB, _ducked;
  CrossfaderDsp::BandSplitter<2> _trigger, _duckedLeft, _duckedRight;
  std::array<double, CrossfaderDsp::kBands + 1> _triggerEnvelope{};  // the bands and the remainder
  std::array<double, CrossfaderDsp::kBands> _duckedEnvelope{};
};
