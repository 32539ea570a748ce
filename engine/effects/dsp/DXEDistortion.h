#pragma once
// One channel of the distortion, in one of two modes: an overdrive (a soft symmetric saturating
// curve with a bass trim and a smoothed distorted part, blended with the clean signal by the drive)
// or a crusher (a lower sample rate with sub-sample-accurate holds, and fewer levels). The master
// switch "/Engine/Master/DistortionBassEmphasis" adds a low-pass emphasis at the overdrive's input.
//
// Threads: made, observed and freed on the engine thread; setParameters and process run one at a
// time in its effect's block on the audio thread.

#include <atomic>

#include "common/state/Property.h"
#include "engine/effects/ObservedStates.h"

class EngineListener;

class DXEDistortion : public Property::Observer {
public:
  /// Observes the bass emphasis switch through the listener's state map (when there is one).
  DXEDistortion(double sampleRate, EngineListener* listener);

  /// The effective rate of the crusher at a crush amount, in whole Hz.
  static int crushedSampleRateOf(double sampleRate, double crush);

  void stateChanged(Property* property) override;

  /// drive glides linearly over 10 ms; crush sets the hold period (gliding over 100 ms) and the
  /// crusher's mix (over 10 ms); depth sets the levels (32768 at 0 down to 4 at 1).
  void setParameters(double drive, double crush, double depth, bool crusherMode);
  /// out may be in. Passes in through while the rate is 0 or less.
  void process(const double* in, double* out, int count);

private:
  void _overdrive(const double* in, double* out, int count);
  void _crush(const double* in, double* out, int count);

  // Written by the engine thread (stateChanged), read by the audio thread per block, relaxed.
  std::atomic<bool> _bassEmphasis{false};
  Velk::ObservedStates _states{this};

  // The rest: the audio thread's, once the unit is published.
  double _sampleRate;
  double _drive = 0.0, _driveTarget = 0.0, _driveStep = 0.0;
  bool _driveGliding = false;
  bool _crusherMode = false;
  double _preState = 0.0;
  double _shapedState = 0.0, _shapedSmoothing;
  double _bassState = 0.0, _bassSmoothing;
  double _levels = 32768.0;
  double _holdPeriod = 1.0, _targetHoldPeriod = 1.0, _holdStep = 0.0;
  double _previousInput = 0.0, _holdPhase = 0.0, _olderHeld = 0.0, _newerHeld = 0.0;
  double _mix = 0.0, _mixTarget = 0.0, _mixStep = 0.0;
  double _inputAtLastHold = 0.0;
};
