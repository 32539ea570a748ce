#pragma once
// The "Feedback" effect: a simulated acoustic feedback loop. The input plus the loop's own output,
// delayed by 1/55 s, runs through a two-pole filter whose output is soft-limited to ±0.2 and fed back
// into the delay line; the limited loop signal is added to the input, so the loop rings at 55 Hz and
// its harmonics. The knob ("Drive") sets the filter's coefficient, how bright the ringing gets.
//
// Threads: as Effect; the unit belongs to the audio thread once published.

#include <vector>

#include "engine/effects/Effect.h"

/// The feedback loop's DSP.
class FeedbackImp {
public:
  FeedbackImp(double sampleRate, EngineListener* listener);
  /// knob 0..1: the filter coefficient runs from 0.05 to 1 of 12000 / rate.
  void setKnob(double knob);
  void process(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count);

  int lineLength() const { return _length; }
  double coefficient() const { return _coefficient; }

private:
  std::vector<float> _left, _right;
  int _index = 0;
  const int _length;  // 0 for a rate that is not valid: the input passes through
  double _lowLeft = 0.0, _bandLeft = 0.0, _lowRight = 0.0, _bandRight = 0.0;
  const double _baseCoefficient;
  double _coefficient;
};

class Feedback : public StereoEffect<FeedbackImp> {
public:
  Feedback(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener);

protected:
  void applyParameters() override;
  void processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count) override;
  void updateParameterNames() override;
  void updateValueText() override;
};
