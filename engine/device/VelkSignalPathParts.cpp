/*
 * Builds the three parts a signal path asks for, by binding the deck source, equaliser and effects
 * rack classes to the SignalPathParts interface; it keeps no state of its own between calls.
 */
#include "engine/device/VelkSignalPathParts.h"

#include "engine/effects/DeckEffectsRack.h"
#include "engine/effects/DeckEqualizer.h"
#include "engine/effects/vst/VstEffectFactory.h"
#include "engine/nodes/LocationControl.h"
#include "engine/sources/deck/DeckSource.h"

// The source is returned as a shared pointer, so it lives until its last holder lets go; the
// equaliser and the rack have a single owner.
std::shared_ptr<TimeStretchableAudioSource> VelkSignalPathParts::createDeckSource(double sampleRate, int deck,
                                                                                  bool timeStretch,
                                                                                  EngineListener* listener,
                                                                                  Device* device) {
  // A deck's source belongs to no sampler; the time-stretch mode picks the scratch deck's reader.
  return std::make_shared<DeckSource>(sampleRate, deck, -1, timeStretch, listener, device);
}

std::unique_ptr<Equalizer> VelkSignalPathParts::createEqualizer() {
  return std::make_unique<DeckEqualizer>();
}

// Effects come from two factories, one for built-in and one for hosted VST effects. Without
// locations the VST factory is given a null state map.
std::unique_ptr<EffectsRack> VelkSignalPathParts::createEffectsRack(int deck, EngineListener* listener, Device*,
                                                                    LocationControl* locations) {
  // The rack gets the triplet mode through setTripletMode.
  return std::make_unique<DeckEffectsRack>(deck, listener, createBuiltInEffect,
                                           hostedVstEffectFactory(locations ? locations->stateMap() : nullptr));
}
