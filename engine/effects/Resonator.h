#pragma once
// The "Resonator" effect: a feedback comb filter tuned to a note, which makes the deck's audio ring
// at that pitch. The knob ("Pitch") picks the note in semitone steps over 32 semitones, from E0
// (41.2 Hz) up; the button ("S/L") switches between a short and a long ring. The effect's mix also
// sets, inside the unit, how much of the ringing replaces the input.
//
// Threads: as Effect; the unit belongs to the audio thread once published.

#include <vector>

#include "engine/effects/Effect.h"

/// The comb filter's DSP.
class ResonatorImp {
public:
  ResonatorImp(double sampleRate, EngineListener* listener);
  void update(bool longRing, double knob, double ignored);
  void process(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count, double mix,
               bool ignored);

  int lineLength() const { return _length; }
  int delay() const { return _delay; }
  double feedbackTarget() const { return _feedbackTarget; }
  double outputScale() const { return _outputScale; }

private:
  std::vector<float> _left, _right;
  int _write = 0;
  const int _length;  // 0 for a rate that is not valid: the input passes through
  int _delay;
  double _wet = 0.0;
  double _feedbackTarget = 0.0;
  double _feedback = 0.0;
  double _outputScale = 0.0;
};

class Resonator : public StereoEffect<ResonatorImp> {
public:
  Resonator(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener);

protected:
  void applyParameters() override;
  void processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count) override;
  void updateParameterNames() override;
  void updateValueText() override;
};
