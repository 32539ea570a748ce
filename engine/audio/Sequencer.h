#pragma once
// The engine's beat clock and MIDI clock: follows or sends MIDI beat clock. These are the operations
// the engine facade forwards to it.
//
// Threads: the facade calls it on the engine thread; the sequencer decides what it hands to its
// clock threads.

#include "common/state/RefCounted.h"

class Sequencer : public virtual ilx::refcounted {
public:
  /// Stores the outgoing MIDI clock phase offset and hands it to the clock sender.
  virtual void setOutputPhaseOffset(double offset) = 0;
  /// Stores the phase offset subtracted from incoming MIDI clock.
  virtual void setInputPhaseOffset(double offset) = 0;
  /// While set, an incoming MIDI clock start is not reported as midiClockStarted.
  virtual void setSuppressClockStart(bool suppress) = 0;
  /// Stores the MIDI clock selection when it changes (or when forced) and resets the sender's count.
  virtual void setMidiClockSource(int source, bool force) = 0;
  /// Stores a new tempo in BPM (negative or unchanged values are ignored) and tells its listeners.
  virtual void setTempo(double bpm, int option) = 0;
  /// Selects the clock output and resets the clock counters.
  virtual void sendMidiBeatClock(int output, double a, double b) = 0;
  /// Stops the clock sender's MIDI output and clears the running flag.
  virtual void sendMidiStop() = 0;
};
