/*
 * Logs the commands given to the sequencer under the name "sequencer" and answers queries from
 * public fields that a test sets. Commands and answers are not connected: nothing received here
 * moves the tempo or the bar phase.
 */
#pragma once
// A recording stand-in for the engine's sequencer (beat clock and MIDI clock).

#include "engine/audio/Sequencer.h"
#include "fakes/CallLog.h"

class FakeSequencer : public Sequencer {
public:
  void setOutputPhaseOffset(double offset) override { log.record("sequencer", "setOutputPhaseOffset", offset); }
  void setInputPhaseOffset(double offset) override { log.record("sequencer", "setInputPhaseOffset", offset); }
  void setFreewheelOnStop(bool freewheel) override { log.record("sequencer", "setFreewheelOnStop", freewheel); }
  void setMidiClockSource(int source, bool force) override {
    log.record("sequencer", "setMidiClockSource", source, force);
  }
  // Only logged: after setTempo(140.0), getTempo() still returns 120.0 unless the test changes the
  // field.
  void setTempo(double bpm) override { log.record("sequencer", "setTempo", bpm); }
  void sendMidiBeatClock(int request) override { log.record("sequencer", "sendMidiBeatClock", request); }
  void sendMidiStop() override { log.record("sequencer", "sendMidiStop"); }
  void advanceFreeRunning() override { log.record("sequencer", "advanceFreeRunning"); }
  double getTempo() override { return tempo; }
  double getBarPhase() override { return barPhase; }
  void processBlock(int masterDeck, double bpm, double phase, double blockSeconds, double nextBeatBpm,
                    double msToNextBeat, bool scratching) override {
    log.record("sequencer", "processBlock", masterDeck, bpm, phase, blockSeconds, nextBeatBpm, msToNextBeat,
               scratching);
  }
  void onMidiClockEvent(int kind) override { log.record("sequencer", "onMidiClockEvent", kind); }
  // The second argument is left out of the log entry.
  void onMidiClockTick(double timeSeconds, double) override { log.record("sequencer", "onMidiClockTick", timeSeconds); }
  void setClockOutput(MidiBeatClockSender* output) override {
    // Logs whether an output was given, not its address, which could differ from run to run.
    log.record("sequencer", "setClockOutput", output != nullptr);
    // The parameter hides the field of the same name, so this-> is needed. The pointer is not
    // owned.
    this->output = output;
  }

  double tempo = 120.0;
  double barPhase = 0.0;
  /// The clock output set last.
  MidiBeatClockSender* output = nullptr;

  // Held by value, unlike the shared log of the device parts, so its entries show no order
  // relative to theirs.
  CallLog log;
};
