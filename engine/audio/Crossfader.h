#pragma once
// One of the Device's two crossfaders: mixes the decks of its left and right side with the selected
// algorithm. The facade re-applies style and option to the cue-side crossfader when the separate cue
// crossfader is given up.
//
// Threads: set on the engine thread; the Device's block processing reads it on the audio thread.

class Crossfader {
public:
  virtual ~Crossfader() = default;
  /// Selects algorithm 0 to 11 (others and the current one are ignored), re-applying positions.
  virtual void setAlgorithm(unsigned index) = 0;
  /// Stores the inverted option and re-applies the positions.
  virtual void setInverted(bool inverted) = 0;
};
