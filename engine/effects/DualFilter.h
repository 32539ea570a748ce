#pragma once
// The "Dual-Filter" effect: a one-knob filter. Below the knob's middle a low-pass sweeps up from
// 20 Hz, above it a high-pass sweeps up to the high-frequency limit ("/Constants/
// DualFilterHighFrequencyLimit", 20 kHz by default); the middle is open. The button makes it a
// band-pass whose centre the knob sweeps from 20 Hz to 10 kHz, as wide as the master's
// "DualFilterBandWidthRatio" says. One dual filter unit per channel. The distortion owns one more as
// its fixed pre-filter.
//
// Threads: as Effect. The master settings and the constant arrive on the engine thread and are
// applied at the next block's start. The knob history that decides between gliding and jumping
// coefficients is the audio thread's.

#include <atomic>

#include "common/state/Property.h"
#include "engine/effects/Effect.h"
#include "engine/effects/ObservedStates.h"
#include "engine/effects/dsp/DXEDualFilter.h"

class DualFilter : public DualMonoEffect<DXEDualFilter>, public Property::Observer {
public:
  /// The cut-offs a knob gives, and the frequency its value text shows.
  struct Design {
    double lowPassHz = 0.0, highPassHz = 0.0, displayHz = 0.0;
  };
  /// The design of knob k (0..1): a band-pass of width ratio w - 1 with the button, else a low-pass
  /// or a high-pass that reaches highLimitHz at the knob's middle or top.
  static Design designFor(double k, bool bandPass, double bandWidthRatio, double highLimitHz);

  DualFilter(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener);

  void stateChanged(Property* property) override;

  // ---- as the distortion's pre-filter (audio thread) -------------------------------------------------
  /// processBlock for the pre-filter, which glides again inside a wider knob range. The owner runs
  /// it between this effect's beginBlock and endBlock.
  void processPreFilter(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count);

protected:
  void applyParameters() override;
  void processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count) override;
  void updateValueText() override;

private:
  /// Both units filter; afterwards a knob strictly between glideFrom and 1 - glideFrom lets the
  /// coefficients glide again.
  void _filter(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count,
               double glideFrom);

  // Written by the engine thread (stateChanged), read by both (the audio thread in applyParameters,
  // the engine thread for the value text), relaxed; markParametersChanged announces each change.
  std::atomic<double> _bandWidthRatio{0.2};
  std::atomic<double> _resonanceRatio{40.0};
  std::atomic<double> _highLimit{20000.0};

  // Audio thread only.
  double _previousKnob = 0.0;
  double _olderKnob = 0.0;
  double _appliedKnob = 0.0;

  Velk::ObservedStates _states{this};  // last: detached before the values above go
};
