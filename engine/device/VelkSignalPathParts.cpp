#include "engine/device/VelkSignalPathParts.h"

#include "engine/effects/EffectsRack.h"
#include "engine/effects/Equalizer.h"
#include "engine/sources/deck/DeckSource.h"

std::shared_ptr<TimeStretchableAudioSource> VelkSignalPathParts::createDeckSource(double sampleRate, int deck,
                                                                                  bool timeStretch,
                                                                                  EngineListener* listener,
                                                                                  Device* device) {
  // A deck's source belongs to no sampler; the time-stretch mode picks the scratch deck's reader.
  return std::make_shared<DeckSource>(sampleRate, deck, -1, timeStretch, listener, device);
}

std::unique_ptr<Equalizer> VelkSignalPathParts::createEqualizer() {
  return nullptr;
}

std::unique_ptr<EffectsRack> VelkSignalPathParts::createEffectsRack(int, EngineListener*, Device*, LocationControl*) {
  return nullptr;
}
