#pragma once
// A recording stand-in for the engine's sequencer (beat clock and MIDI clock).

#include "engine/audio/Sequencer.h"
#include "fakes/CallLog.h"

class FakeSequencer : public Sequencer {
public:
  void setOutputPhaseOffset(double offset) override { log.record("sequencer", "setOutputPhaseOffset", offset); }
  void setInputPhaseOffset(double offset) override { log.record("sequencer", "setInputPhaseOffset", offset); }
  void setSuppressClockStart(bool suppress) override { log.record("sequencer", "setSuppressClockStart", suppress); }
  void setMidiClockSource(int source, bool force) override {
    log.record("sequencer", "setMidiClockSource", source, force);
  }
  void setTempo(double bpm, int option) override { log.record("sequencer", "setTempo", bpm, option); }
  void sendMidiBeatClock(int output, double a, double b) override {
    log.record("sequencer", "sendMidiBeatClock", output, a, b);
  }
  void sendMidiStop() override { log.record("sequencer", "sendMidiStop"); }
  void setFlag(bool on) override { log.record("sequencer", "setFlag", on); }
  void advanceFreeRunning() override { log.record("sequencer", "advanceFreeRunning"); }
  double getTempo() override { return tempo; }
  double getBeatPosition() override { return beatPosition; }
  void processBlock(int state, double bpm, double barPhase, double blockSeconds, double value1, double value2,
                    unsigned char flag) override {
    log.record("sequencer", "processBlock", state, bpm, barPhase, blockSeconds, value1, value2, flag);
  }

  double tempo = 120.0;
  double beatPosition = 0.0;

  CallLog log;
};
