#pragma once
// The stereo reverb unit: the reverb model in float, fed from the engine's double blocks in chunks
// of 64 frames. Two master states act on every reverb at once: "/Engine/Master/ReverbRoomSize" sets
// the model's damping and "/Engine/Master/ReverbWidth" its stereo width; each effect sets its own
// room size and freeze. A new unit starts from damping and width 0.5 until either state changes.
//
// Threads. Construction, the master states' handler and destruction: engine thread. setParameters
// and process: the audio thread, inside its effect's block. The handler only stores the new
// damping and width in atomics and raises a flag (release); the next process takes the flag
// (acquire) and applies both to the model, so the model itself is touched by one thread only.

#include <atomic>

#include "common/state/Property.h"
#include "common/state/RefCounted.h"
#include "engine/effects/dsp/RevModel.h"

class EngineListener;

class DXEReverb : public Property::Observer {
public:
  static constexpr int kChunk = 64;

  DXEReverb(double sampleRate, EngineListener* listener);
  ~DXEReverb() override;

  void stateChanged(Property* property) override;

  /// Room size 0 to 1; freeze keeps the tail (leaving it does not clear it).
  void setParameters(double roomSize, bool freeze);
  /// Reverberates count frames; the outputs may be the inputs.
  void process(const double* inL, const double* inR, double* outL, double* outR, int count);

  const revmodel& model() const { return _model; }

private:
  void _applyMasterStates();

  revmodel _model;
  ilx::RefPtr<Property> _roomSizeState, _widthState;

  // Written by the engine thread's handler, taken by process (see the threads note above).
  std::atomic<float> _damping{0.5f};
  std::atomic<float> _width{0.5f};
  std::atomic<bool> _masterChanged{false};

  // Audio thread only: the chunk's float frames.
  float _inL[kChunk], _inR[kChunk], _outL[kChunk], _outR[kChunk];
};
