#pragma once
// The Device's metronome player.
//
// Threads: started, stopped, loaded and ticked over on the engine thread; tick and process run on
// the audio thread inside the Device's block.

#include <QString>

class Metronome {
public:
  virtual ~Metronome() = default;
  /// Loads the metronome sample when needed, rewinds and plays it.
  virtual void start() = 0;
  /// Clears its state, stops and rewinds it.
  virtual void stop() = 0;
  virtual void setSamplePath(const QString& path) = 0;
  virtual void setBlockSize(int frames) = 0;
  virtual void idle() = 0;

  /// Follows the master clock: a bar wrap restarts the click loud, a quarter crossing at level 1.
  virtual void tick(double tempo, double barPhase, int mode) = 0;
  /// Adds the click into the pair, scaled by 1 - level (by 1 when that exceeds 0.5).
  virtual void process(double* left, double* right, int frames, double level) = 0;
};
