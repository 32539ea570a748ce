#pragma once
// The Device's metronome player.
//
// Threads: started and stopped on the engine thread; mixed on the audio thread.

class Metronome {
public:
  virtual ~Metronome() = default;
  /// Loads the metronome sample when needed, rewinds and plays it.
  virtual void start() = 0;
  /// Clears its state, stops and rewinds it.
  virtual void stop() = 0;
};
