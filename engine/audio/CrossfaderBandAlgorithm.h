#pragma once
// What the two band crossfaders (vocoder and multiband duck) share: a mono control signal from one
// side steers the other side band by band. Both split the control and the two channels of the
// steered side into seven bands and the remainder, follow each band's envelope, and mix three
// glided levels: side A direct, side B direct and the steered bands. The envelopes and the glides
// share one coefficient. The inverted option swaps the sides.

#include <array>

#include "engine/audio/CrossfaderAlgorithm.h"
#include "engine/audio/CrossfaderDsp.h"

class CrossfaderBandAlgorithm : public InvertibleCrossfaderAlgorithm {
public:
  /// Clears bands, envelopes and the inverted option; the levels keep their values.
  void setSampleRate(double sampleRate, int blockSize) final;

protected:
  /// The seven bands and (at kBands) the remainder of one frame's signals.
  static constexpr int kParts = CrossfaderDsp::kBands + 1;
  using Parts = std::array<double, kParts>;

  /// Splits one frame with Stages sections per band and follows the envelopes of the control's
  /// parts and of the steered side's (taken from the mean of its channels).
  template <int Stages>
  void _split(double control, double left, double right, Parts& leftParts, Parts& rightParts) {
    Parts controlParts;
    controlParts[CrossfaderDsp::kBands] = _control.split<Stages>(control, _bandCoefficients, controlParts.data());
    leftParts[CrossfaderDsp::kBands] = _steeredLeft.split<Stages>(left, _bandCoefficients, leftParts.data());
    rightParts[CrossfaderDsp::kBands] = _steeredRight.split<Stages>(right, _bandCoefficients, rightParts.data());
    for (int k = 0; k < kParts; ++k) {
      CrossfaderDsp::follow(_controlEnvelope[k], controlParts[k], _coefficient);
      CrossfaderDsp::follow(_steeredEnvelope[k], (leftParts[k] + rightParts[k]) / 2.0, _coefficient);
    }
  }
  struct Levels {
    double directA, directB, steered;
  };
  /// One frame's step of the three level glides.
  Levels _stepLevels() {
    return {_directA.step(_coefficient), _directB.step(_coefficient), _steered.step(_coefficient)};
  }
  /// After a block.
  void _settleLevels();

  double _coefficient = 0.0;  // of the envelopes and the level glides
  CrossfaderDsp::Glide _directA, _directB, _steered;
  Parts _controlEnvelope{}, _steeredEnvelope{};

private:
  std::array<double, CrossfaderDsp::kBands> _bandCoefficients{};
  CrossfaderDsp::BandSplitter<2> _control, _steeredLeft, _steeredRight;
};
