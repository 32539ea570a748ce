#pragma once
// The "Distortion" effect, in two modes chosen by its button: drive (an overdrive behind a fixed
// pre-filter that passes 20 Hz to about 20 kHz) and crusher (a lower sample rate and resolution).
// The knob sets the amount in both. One distortion unit per channel; its output gain follows
// "/Constants/AdditionalGainRepeat", which it shares with the repeat effect.
//
// Threads: as Effect. The pre-filter is a DualFilter of its own, built with the effect and set on
// the engine thread; this effect's blocks run the pre-filter's block marks around its use, so the
// pre-filter takes its settings and new units as any effect in a rack does, and its idle frees what
// it retired.

#include <memory>

#include "common/state/Property.h"
#include "engine/effects/DualFilter.h"
#include "engine/effects/Effect.h"
#include "engine/effects/ObservedStates.h"
#include "engine/effects/dsp/DXEDistortion.h"

class Distortion : public DualMonoEffect<DXEDistortion>, public Property::Observer {
public:
  Distortion(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener);

  void setSampleRate(double rate) override;
  void setTap(double milliseconds) override;
  void stateChanged(Property* property) override;

protected:
  void applyParameters() override;
  void processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count) override;
  void updateParameterNames() override;
  void updateValueText() override;
  void idle() override;

private:
  /// Sets the pre-filter's knob for the tap interval (engine thread).
  void _setPreFilterKnob();

  const std::unique_ptr<DualFilter> _preFilter;  // engine thread: settings; audio thread: its block
  Velk::ObservedStates _states{this};
  bool _crusher = false;  // audio thread: the mode the units were given
};
