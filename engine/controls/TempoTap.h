#pragma once
// What an owner asks of a tap-tempo object: each tap gives the running estimate, and the listener
// hears the final estimate once the taps stop (decided on the engine timer). The speed node of each
// deck and the master node own one; the object itself comes with the speed node and is not part of
// the program yet, so an owner without one treats every tap as giving no tempo.
//
// Threads: engine thread (taps come from state changes, the end of a sequence from the timer tick).

#include "engine/core/VelkTimer.h"

class TempoTap : public VelkTimer::TimeReceiver {
public:
  class TempoTapListener {
  public:
    virtual ~TempoTapListener() = default;
    /// A tempo estimate in BPM (-1 when the taps gave none); finished marks the final one.
    virtual void tempoTapped(double bpm, int reference, bool finished) = 0;
  };

  /// Records one tap; the estimate in BPM, or -1. started, when given, is set when this tap begins a
  /// new sequence.
  virtual double tap(bool* started) = 0;
  /// Ends the current sequence without telling the listener.
  virtual void reset() = 0;
};
