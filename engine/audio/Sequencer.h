#pragma once
// The engine's beat clock: one tempo and one bar phase for the whole engine. It follows the master
// deck that the Device reports after each block, runs on by itself at its tempo when no deck leads,
// follows incoming MIDI beat clock (as a MIDI device's MidiBeatClockHandler) and starts the outgoing
// MIDI beat clock on a bar line. These are the operations the engine object and its facade use.
//
// Units: tempo in BPM, bar phase as a fraction of a 4-beat bar in [0, 1), milliseconds of a monotonic
// clock.
//
// Threads: the facade calls the settings on the engine thread; the audio drive calls
// advanceFreeRunning, getTempo, getBarPhase, setTempo and processBlock on the audio thread, where none
// of them locks, allocates, logs or sends MIDI.

#include "common/state/RefCounted.h"
#include "engine/audio/MidiBeatClockHandler.h"

class Sequencer : public virtual ilx::refcounted, public MidiBeatClockHandler {
public:
  /// Bars added to the master's phase for the outgoing clock ("MCOutputPhaseOffset").
  virtual void setOutputPhaseOffset(double bars) = 0;
  /// Bars added to the phase derived from incoming clock ("MCInputPhaseOffset").
  virtual void setInputPhaseOffset(double bars) = 0;
  /// While set ("MIDIStopBehaviour" is "Freewheel"), an incoming MIDI stop is not passed on as
  /// externalMasterStopped, so the decks keep playing.
  virtual void setFreewheelOnStop(bool freewheel) = 0;
  /// The deck (0 to 3, -1 none) whose timing the outgoing clock follows; taken when it differs from
  /// the current one, or always with force.
  virtual void setMidiClockSource(int deck, bool force) = 0;
  /// A new tempo: negative or unchanged values are ignored (0 is taken); the tempo listeners are told.
  virtual void setTempo(double bpm) = 0;
  /// 1 asks for the outgoing clock to start at the next bar line, 0 withdraws the request.
  virtual void sendMidiBeatClock(int request) = 0;
  /// Sends MIDI stop to the clock output and marks the outgoing clock stopped.
  virtual void sendMidiStop() = 0;

  virtual double getTempo() = 0;
  virtual double getBarPhase() = 0;

  // ---- the audio drive, once per block in standalone mode (audio thread) ----
  /// Before the Device's block: advances the free-running phase to now, by the audio the blocks
  /// reported to processBlock have played since the last advance.
  virtual void advanceFreeRunning() = 0;
  /// After the Device's block, with its master report: master deck (-1 none), tempo (BPM; -1 no
  /// master tempo, -2 the master jumped), bar phase, block length in seconds, BPM at the master's next
  /// beat, milliseconds to that beat (-1 none) and whether the master is being scratched.
  virtual void processBlock(int masterDeck, double tempo, double phase, double blockSeconds, double nextBeatBpm,
                            double msToNextBeat, bool scratching) = 0;
};
