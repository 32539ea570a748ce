#pragma once
// The "Compressor" effect: a stereo-linked peak compressor with a soft knee and a ceiling of 0.5. The
// effect's mix drives it: the higher the mix, the more the input is amplified before the compression
// (up to eight times). The knob sets the release time, the button an instant attack.
//
// Threads: as Effect; the unit belongs to the audio thread once published.

#include "engine/effects/Effect.h"

/// The compressor's DSP: one detector for both channels.
class CompressorImp {
public:
  CompressorImp(double sampleRate, EngineListener* listener);
  /// knob 0..1 sets the release time constant, exp(3 knob - 2.4) seconds.
  void update(bool instantAttack, double knob, double ignored);
  void process(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count, double mix,
               bool ignored);

  double attackCoefficient() const { return _attack; }
  double releaseCoefficient() const { return _release; }
  double envelope() const { return _envelope; }

private:
  const double _samplePeriod;  // 0 for a rate that is not valid: the input passes through
  double _attack = 0.0;
  double _release = 0.001;
  double _drive = 1.0;
  double _envelope = 0.5;
};

class Compressor : public StereoEffect<CompressorImp> {
public:
  Compressor(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener);

protected:
  void applyParameters() override;
  void processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count) override;
  void updateParameterNames() override;
  void updateValueText() override;
};
