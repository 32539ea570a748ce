#pragma once
// The "Re-Order" effect: a beat slicer locked to the deck's bars. A bar is cut into eight slices (or
// sixteen with the button, "8th/16th"); at each slice boundary a random draw decides whether the next
// slice plays live or repeats the audio one to seven eighths back. The first and fifth eighth of a
// bar always play live. The knob ("Probability") sets how often a slice repeats and how far back it
// may reach. While the deck's beat phase stands still the effect fades to its input.
//
// The draws come from a generator of the effect's own (xorshift), not the C library's, whose state is
// shared with the whole process and guarded by a lock. Each new unit starts from the effect's seed,
// which then moves on, so every switch-on draws a sequence of its own.
//
// Threads: as Effect; the unit belongs to the audio thread once published, and the tempo and beat
// phase reach it inside the block. The seed is the engine thread's.

#include <cstdint>
#include <vector>

#include "engine/effects/Effect.h"

/// The slicer's DSP.
class ShuffleImp {
public:
  ShuffleImp(double sampleRate, EngineListener* listener, uint32_t seed);
  /// bpm 0 or less leaves the step as it is.
  void setTempo(double bpm);
  /// The deck's beat phase in bars.
  void setBeatPhase(double barPhase);
  /// knob 0..1 sets probability and reach; sixteenths: a boundary on every sixteenth.
  void update(double knob, bool sixteenths);
  void process(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count, double mix,
               bool ignored);

  /// The draw of the generator after state: an integer from 0 to 32767, and the next state.
  static uint32_t draw(uint32_t& state);

private:
  int _slice = 0;
  double _phase = 0.0;
  double _lastBeatPhase = -1.0;
  double _phaseStep;
  const double _stepPerBpm;
  bool _stale = false;
  std::vector<float> _left, _right;
  int _write = 0;
  int _read = 0, _previousRead = 0;
  const int _length;  // 0 for a rate that is not valid: the input passes through
  int _reachMask = 0;
  double _wet = 0.0;
  double _crossfade = 0.0;
  double _probability = 0.0;
  bool _sixteenths = false;
  uint32_t _random;
};

class Shuffle : public PublishedUnitsEffect<ShuffleImp> {
public:
  Shuffle(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener);

  /// The seed of the units made from now on (engine thread); never 0.
  void setSeed(uint32_t seed);
  void setTempo(double bpm) override;
  void setBeatPhase(double barPhase) override;

protected:
  std::shared_ptr<ShuffleImp> makeUnits() override;
  void applyParameters() override;
  void processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count) override;
  void updateParameterNames() override;
  void updateValueText() override;

private:
  uint32_t _seed;  // engine thread only
};
