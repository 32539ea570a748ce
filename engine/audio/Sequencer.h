#pragma once
// The engine's beat clock and MIDI clock: follows or sends MIDI beat clock. These are the operations
// the engine facade forwards to it.
//
// Threads: the facade calls it on the engine thread, the audio drive on the audio thread (the
// operations marked so); the sequencer decides what it hands to its clock threads.

#include "common/state/RefCounted.h"

class Sequencer : public virtual ilx::refcounted {
public:
  /// Stores the outgoing MIDI clock phase offset and hands it to the clock sender.
  virtual void setOutputPhaseOffset(double offset) = 0;
  /// Stores the phase offset subtracted from incoming MIDI clock.
  virtual void setInputPhaseOffset(double offset) = 0;
  /// While set (the preference "MIDIStopBehaviour" is "Freewheel"), a stop received by the MIDI clock
  /// input is not passed on as externalMasterStopped, so the decks keep playing.
  virtual void setSuppressClockStart(bool suppress) = 0;
  /// Stores the MIDI clock selection when it changes (or when forced) and resets the sender's count.
  virtual void setMidiClockSource(int source, bool force) = 0;
  /// Stores a new tempo in BPM (negative or unchanged values are ignored) and tells its listeners
  /// (engine thread, and the audio drive on the audio thread).
  virtual void setTempo(double bpm, int option) = 0;
  /// Selects the clock output and resets the clock counters.
  virtual void sendMidiBeatClock(int output, double a, double b) = 0;
  /// Stops the clock sender's MIDI output and clears the running flag.
  virtual void sendMidiStop() = 0;

  // ---- the engine object (start-up and audio drive) ----
  /// The start-up's setting after the sequencer has been handed to the facade (engine thread).
  virtual void setFlag(bool on) = 0;
  /// Advances the free-running clock by one block, before tempo and phase are read (audio thread,
  /// standalone mode).
  virtual void advanceFreeRunning() = 0;
  /// The tempo in BPM, as setTempo stored it (audio thread).
  virtual double getTempo() = 0;
  /// The position within the bar, 0 to 1 (audio thread).
  virtual double getBeatPosition() = 0;
  /// One block's step after the device processing (audio thread, standalone mode): the in/out
  /// values of the block call, with the block's length in seconds.
  virtual void processBlock(int state, double tempo, double barPhase, double blockSeconds, double value1, double value2,
                            unsigned char flag) = 0;
};
