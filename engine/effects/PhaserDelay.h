#pragma once
// The "Phaser" effect: a stereo phaser whose button switches its LFO; without the LFO the knob sets
// the sweep frequency (20 Hz to 20 kHz), with it the LFO's rate. The master's "PhaserResonance"
// feeds the chain back; "PhaserDepth", "PhaserStereoDepth" and "PhaserSweep" are handed on and
// change nothing. Behind the phaser a second pass runs a delay line per channel, a sixteenth of a
// beat long, whose feedback and wet share the tap interval gives; with no tap (0) it changes nothing.
//
// Threads: as Effect. Both passes run in the audio thread's process; the master settings arrive on
// the engine thread and apply at the next block's start, the tempo on the audio thread at the next
// applyParameters.

#include <atomic>
#include <memory>
#include <vector>

#include "common/state/Property.h"
#include "engine/effects/Effect.h"
#include "engine/effects/ObservedStates.h"
#include "engine/effects/dsp/DXEDelay.h"
#include "engine/effects/dsp/DXEPhaser.h"

/// The DSP of a PhaserDelay: the phaser and a delay line per channel behind it.
struct PhaserDelayUnits {
  PhaserDelayUnits(double sampleRate, EngineListener* listener)
      : phaser(sampleRate, listener), left(sampleRate, listener), right(sampleRate, listener) {}
  DXEPhaser phaser;
  DXEDelay left, right;
};

class PhaserDelay : public StereoEffect<PhaserDelayUnits>, public Property::Observer {
public:
  PhaserDelay(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener);

  void stateChanged(Property* property) override;
  void setTempo(double bpm) override;
  /// The phaser pass (the base's blend), then the delay pass.
  void process(double* left, double* right, int count, bool defaultMode) override;

protected:
  void applyParameters() override;
  /// The phaser.
  void processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count) override;
  void updateParameterNames() override;
  void updateValueText() override;

private:
  void _delayPass(double* left, double* right, int count, bool defaultMode);

  // Written by the engine thread (stateChanged), read by the audio thread in applyParameters,
  // relaxed; markParametersChanged announces each change.
  std::atomic<double> _depth{0.5};
  std::atomic<double> _resonance{0.0};
  std::atomic<double> _stereoDepth{0.4};
  std::atomic<double> _sweep{100.0};

  // Audio thread only.
  double _tempo = -1.0;                     // BPM; -1 until a positive tempo arrives
  double _delayAmount = 0.0;                // the delay pass's wet share
  std::vector<double> _wetLeft, _wetRight;  // Effect::kMaxFrames each, made at construction

  Velk::ObservedStates _states{this};  // last: detached before the values above go
};
