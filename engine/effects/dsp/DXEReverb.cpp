/*
 * Converts double blocks to float and back around a reverb model, and carries two shared settings
 * from the engine thread to the audio thread. A state change stores a value and raises a flag;
 * process takes the flag before its first chunk, so a change applies from the start of a block.
 */
#include "engine/effects/dsp/DXEReverb.h"

#include <algorithm>

#include "common/state/StateMap.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "engine/core/EngineListener.h"

namespace {

constexpr const char* kRoomSizePath = "/Engine/Master/ReverbRoomSize";
constexpr const char* kWidthPath = "/Engine/Master/ReverbWidth";
constexpr float kStartValue = 0.5f;

}  // namespace

DXEReverb::DXEReverb(double sampleRate, EngineListener* listener) : _model(sampleRate) {
  if (StateMap* map = listener ? listener->stateMap() : nullptr) {
    // Registering reports a state's value at once when it has one.
    _roomSizeState = map->getProperty(kRoomSizePath);
    // The member is set before registering because stateChanged, possibly called from within
    // addObserver, recognises a state by comparing with it.
    if (_roomSizeState)
      _roomSizeState->addObserver(this);
    _widthState = map->getProperty(kWidthPath);
    if (_widthState)
      _widthState->addObserver(this);
  }
  // A new unit starts from the middle whatever the master states hold; their next change applies.
  _damping.store(kStartValue, std::memory_order_relaxed);
  _width.store(kStartValue, std::memory_order_relaxed);
  _masterChanged.store(false, std::memory_order_relaxed);
  _model.setDamping(kStartValue, true);
  _model.setWidth(kStartValue, true);
}

DXEReverb::~DXEReverb() {
  // Unregisters first, so that no report reaches the unit once its members are gone.
  if (_roomSizeState)
    _roomSizeState->removeObserver(this);
  if (_widthState)
    _widthState->removeObserver(this);
}

void DXEReverb::stateChanged(Property* property) {
  ilx::RefPtr<NormalizedFloatTranslator> number =
      property ? property->translatorAs<NormalizedFloatTranslator>() : nullptr;
  if (!number)
    return;
  if (property == _roomSizeState.get())
    _damping.store(number->value(), std::memory_order_relaxed);
  else if (property == _widthState.get())
    _width.store(number->value(), std::memory_order_relaxed);
  else
    return;
  _masterChanged.store(true, std::memory_order_release);
}

void DXEReverb::_applyMasterStates() {
  // The flag is taken before the values are read, so a change arriving in between raises it again
  // for the next block; several changes between blocks collapse into the latest.
  if (!_masterChanged.exchange(false, std::memory_order_acquire))
    return;
  _model.setDamping(_damping.load(std::memory_order_relaxed), false);
  _model.setWidth(_width.load(std::memory_order_relaxed), true);
}

void DXEReverb::setParameters(double roomSize, bool freeze) {
  _model.setMode(freeze ? 1.0f : 0.0f, true);
  _model.setRoomSize(static_cast<float>(roomSize), true);
}

void DXEReverb::process(const double* inL, const double* inR, double* outL, double* outR, int count) {
  _applyMasterStates();
  // A block of 150 frames runs as 64, 64 and 22; a count of 0 still applies the master states
  // above.
  for (int done = 0; done < count; done += kChunk) {
    const int frames = std::min(kChunk, count - done);
    for (int i = 0; i < frames; ++i) {
      // The chunk's input is copied completely before its outputs are written, which lets the
      // outputs share the input buffers.
      _inL[i] = static_cast<float>(inL[done + i]);
      _inR[i] = static_cast<float>(inR[done + i]);
    }
    _model.process(_inL, _inR, _outL, _outR, frames);
    for (int i = 0; i < frames; ++i) {
      outL[done + i] = _outL[i];
      outR[done + i] = _outR[i];
    }
  }
}
