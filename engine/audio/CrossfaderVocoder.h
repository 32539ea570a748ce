#pragma once
// The vocoder crossfader: side A's spectrum, band by band, shapes side B. Towards the centre B is
// heard through A's envelope; past it B's dry signal takes over. Mode 1 uses two filter sections
// per band (steeper bands), mode 0 one. The inverted option swaps the sides.

#include <array>

#include "engine/audio/CrossfaderAlgorithm.h"
#include "engine/audio/CrossfaderDsp.h"

class CrossfaderVocoder : public InvertibleCrossfaderAlgorithm {
public:
  /// sectionsPerBand: 1 or 2.
  explicit CrossfaderVocoder(int sectionsPerBand);

  void setSampleRate(double sampleRate, int blockSize) override;
  void setPositions(double a, double b, bool immediate) override;
  void process(StereoInput inA, StereoInput inB, StereoOutput out, int count, double beatPhase, double beatRate,
               bool tripletMode) override;

private:
  template <int Stages>
  void _process(StereoInput inA, StereoInput inB, StereoOutput out, int count);

  static constexpr int kGains = CrossfaderDsp::kBands + 1;  // the bands and the remainder

  const int _sectionsPerBand;
  std::array<double, CrossfaderDsp::kBands> _bandCoefficients{};
  double _envelopeCoefficient = 0.0;  // also the glide coefficient of the levels
  CrossfaderDsp::Glide _directA, _directB, _vocoded;
  CrossfaderDsp::BandSplitter<2> _modulator, _carrierLeft, _carrierRight;
  std::array<double, kGains> _modulatorEnvelope{}, _carrierEnvelope{};
};
