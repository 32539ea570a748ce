#pragma once
// The "Flanger" effect: a stereo flanger whose button switches its LFO. With the LFO the knob sets
// its rate (0.06 Hz to 5 Hz); without it the knob sets a fixed delay, shown as the comb's frequency
// (60 Hz to 8 kHz). The feedback lies between the master's "FlangerLowFeedbackLimit" and
// "FlangerHighFeedbackLimit", at the share the tap interval gives (1 unless a tap replaced it).
//
// Threads: as Effect. A new limit arrives on the engine thread and is used by the next
// applyParameters, which the next knob, button, mix or send-mode change brings.

#include <atomic>

#include "common/state/Property.h"
#include "engine/effects/Effect.h"
#include "engine/effects/ObservedStates.h"
#include "engine/effects/dsp/DXEFlanger.h"

class Flanger : public StereoEffect<DXEFlanger>, public Property::Observer {
public:
  Flanger(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener);

  void stateChanged(Property* property) override;

protected:
  void applyParameters() override;
  void processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count) override;
  void updateParameterNames() override;
  void updateValueText() override;

private:
  // Written by the engine thread (stateChanged), read by the audio thread in applyParameters,
  // relaxed; no change is announced (see the class comment).
  std::atomic<double> _lowLimit{0.2};
  std::atomic<double> _highLimit{0.9};

  Velk::ObservedStates _states{this};  // last: detached before the values above go
};
