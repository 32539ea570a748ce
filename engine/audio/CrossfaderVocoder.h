#pragma once
// The vocoder crossfader: side A's spectrum (the control), band by band, shapes side B. Towards the
// centre B is heard through A's envelope; past it B's dry signal takes over. Mode 1 uses two
// filter sections per band (steeper bands), mode 0 one. The inverted option swaps the sides.

#include "engine/audio/CrossfaderBandAlgorithm.h"

class CrossfaderVocoder : public CrossfaderBandAlgorithm {
public:
  /// sectionsPerBand: 1 or 2.
  explicit CrossfaderVocoder(int sectionsPerBand);

  void setPositions(double a, double b, bool immediate) override;
  void process(StereoInput inA, StereoInput inB, StereoOutput out, int count, double beatPhase, double beatRate,
               bool tripletMode) override;

private:
  template <int Stages>
  void _process(StereoInput inA, StereoInput inB, StereoOutput out, int count);

  const int _sectionsPerBand;
};
