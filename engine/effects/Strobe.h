#pragma once
// The "Strobe" effect: a gate that opens and closes the sound in time with the deck. The knob picks
// the length of each open or closed stretch, a quarter down to a 128th of a bar; the master triplet
// mode makes the lengths below a quarter triplets; the button ("Invert") swaps the open and closed
// stretches. One gate unit per channel, following the deck's tempo and bar phase, except inside a
// deck loop shorter than one gate cycle, where the gate runs on by itself once it has locked on
// after switching on. The output gain follows "/Constants/AdditionalGainStrobe".
//
// Threads: as Effect. Switching on asks the audio thread to lock the gate to the next bar phase
// (_resyncPending); the triplet mode comes from the engine thread and applies at the next block's
// start. A new rate rebuilds the units, which keep their rate for life.

#include <atomic>

#include "common/state/Property.h"
#include "engine/effects/Effect.h"
#include "engine/effects/ObservedStates.h"
#include "engine/effects/dsp/DXEStrobe.h"

class Strobe : public DualMonoEffect<DXEStrobe>, public Property::Observer {
public:
  Strobe(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener, int tripletMode);

  void setSampleRate(double rate) override;
  void setTripletMode(int mode) override;
  void stateChanged(Property* property) override;
  void setTempo(double bpm) override;
  void setBeatPhase(double barPhase) override;

protected:
  /// Keeps the units and locks the gate to the next bar phase.
  void reset() override;
  void applyParameters() override;
  void processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count) override;
  void updateValueText() override;

private:
  // Written by the engine thread, read by both (the audio thread in applyParameters, the engine
  // thread for the value text), relaxed; markParametersChanged announces each change.
  std::atomic<bool> _triplet;
  // Set by the engine thread (reset), exchanged by the audio thread when a bar phase arrives.
  std::atomic<bool> _resyncPending{false};

  // Audio thread only.
  int _division = 4;  // the gate's note is 1/_division of a bar

  Velk::ObservedStates _states{this};  // last: detached before the values above go
};
