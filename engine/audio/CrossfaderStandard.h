#pragma once
// The standard crossfader: each side at a gain that follows its level along the master's curve,
// from the constant-power law (curve 0) through the linear law (0.5) to a steep cut (towards 1).
// The inverted option does not apply to it.

#include "engine/audio/CrossfaderAlgorithm.h"
#include "engine/audio/CrossfaderDsp.h"

class CrossfaderStandard : public CrossfaderAlgorithm {
public:
  /// Shapes the law from curve (0 to 1); the gains glide to the new law.
  void setCurve(double curve);
  /// How fast a side's gain rises with its level.
  double slope() const { return _slope; }
  /// How far a side's gain is drawn from the clipped linear law towards the square root (0 to 1).
  double rootBlend() const { return _rootBlend; }

  void setSampleRate(double sampleRate, int blockSize) override;
  void setPositions(double a, double b, bool immediate) override;
  void setInverted(bool) override {}
  void process(StereoInput inA, StereoInput inB, StereoOutput out, int count, double beatPhase, double beatRate,
               bool tripletMode) override;

private:
  double _gain(double level) const;

  double _slope = 2.0;
  double _rootBlend = 0.0;
  double _a = 0.0;
  double _b = 0.0;
  double _glide = 0.0;
  CrossfaderDsp::Glide _gainA, _gainB;
};
