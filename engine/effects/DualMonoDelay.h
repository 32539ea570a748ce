#pragma once
// The "Delay" effect: a tempo-synced echo, one delay line per channel. The knob sets the feedback
// (0 to 4/3; above 1 the lines saturate). The delay is a length in beats: tapping the effect's button
// twice hands the interval over, which is rounded to a whole number of note units (a bar divided by
// "/Constants/DelayQuantizeValue", a sixteenth by default, a triplet unit in triplet mode) and kept;
// the deck's tempo turns the length into milliseconds, so the echo follows tempo changes in beats.
// Without a known tempo the effect passes its input through.
//
// Threads: as Effect. The tap, the triplet mode and the constants come from the engine thread and are
// applied at the next block's start; the tempo arrives on the audio thread, which also rounds the
// tap (it needs the block's tempo). The new length is reported to the listener from the engine
// thread's idle.

#include <atomic>

#include "common/state/Property.h"
#include "engine/effects/Effect.h"
#include "engine/effects/dsp/DXEDelay.h"

class DualMonoDelay : public DualMonoEffect<DXEDelay>, public Property::Observer {
public:
  DualMonoDelay(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener, int tripletMode);
  ~DualMonoDelay() override;

  void setTempo(double bpm) override;
  void setTripletMode(int mode) override;
  void stateChanged(Property* property) override;

protected:
  void applyParameters() override;
  void processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count) override;
  void updateValueText() override;
  void idle() override;

private:
  ilx::RefPtr<Property> _gainConstant;
  ilx::RefPtr<Property> _quantizeConstant;

  // Written by the engine thread (constant, setTripletMode), read by the audio thread in
  // applyParameters, relaxed; markParametersChanged announces each change.
  std::atomic<double> _quantize{16.0};
  std::atomic<bool> _triplet;

  // Audio thread only.
  double _tempo = -1.0;      // BPM; 0 or less: unknown
  double _tempoRatio = 0.5;  // the delay length in beats
  bool _dirty = false;       // a tempo change waits for the next processBlock

  // The length a tap gave, for the engine thread to report: the audio thread stores the ratio, then
  // sets _ratioToReport (release); idle exchanges the flag (acquire) and reads the ratio.
  std::atomic<double> _reportedRatio{0.0};
  std::atomic<bool> _ratioToReport{false};
};
