#pragma once
// The "Beat-Reverse" effect: keeps the last four seconds of the deck's audio and, locked to the
// deck's beats, plays them backwards: at every beat the reverse read head jumps to a point a share
// of a beat before the present (the knob, "Align") and runs backwards from there, crossfaded from
// where it was. The button ("HPF") raises the cut-off of a one-pole high-pass on the reversed sound.
// Until the deck has moved through the rest of the current beat and the offset plus one beat, the
// input passes unchanged; while the deck's beat phase stands still the reversed sound fades out.
//
// Threads: as Effect; the unit belongs to the audio thread once published, and the tempo and beat
// phase reach it inside the block.

#include <vector>

#include "engine/effects/Effect.h"

/// The beat-reverse DSP.
class BeatReverseImp {
public:
  BeatReverseImp(double sampleRate, EngineListener* listener);
  /// bpm 0 or less leaves the step as it is.
  void setTempo(double bpm);
  /// The deck's beat phase in bars.
  void setBeatPhase(double barPhase);
  /// offset: beats before the present that each reversed beat starts; highPass: the button.
  void update(double offset, bool highPass);
  void process(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count, double mix,
               bool ignored);

  bool isRunning() const { return _startState == 2; }
  double highPassCoefficient() const { return _coefficient; }

private:
  double _phase = 0.0;
  double _lastBeatPhase = -1.0;
  double _phaseStep;
  const double _stepPerBpm;
  bool _stale = false;
  int _startState = 0;  // 0 waiting for a beat phase, 1 counting down, 2 running
  double _countdown = 0.0;
  double _offset = 0.0;
  std::vector<float> _left, _right;
  int _write = 0;
  int _read = 0, _previousRead = 0;
  const int _length;  // 0 for a rate that is not valid: the input passes through
  double _wet = 0.0;
  double _crossfade = 0.0;
  double _highLeft = 0.0, _highRight = 0.0;
  const double _baseCoefficient;
  double _coefficient;
};

class BeatReverse : public StereoEffect<BeatReverseImp> {
public:
  BeatReverse(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener);

  void setTempo(double bpm) override;
  void setBeatPhase(double barPhase) override;

protected:
  void applyParameters() override;
  void processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count) override;
  void updateParameterNames() override;
  void updateValueText() override;
};
