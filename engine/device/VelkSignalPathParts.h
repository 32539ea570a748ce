#pragma once
// The program's signal-path parts: every load gets a fresh deck source with the real loader and
// scratch deck, and every deck its own equaliser and effects rack.
//
// Threads: engine thread (the signal path makes its parts there).

#include "engine/signalpath/SignalPathParts.h"

class VelkSignalPathParts : public SignalPathParts {
public:
  std::shared_ptr<TimeStretchableAudioSource> createDeckSource(double sampleRate, int deck, bool timeStretch,
                                                               EngineListener* listener, Device* device) override;
  std::unique_ptr<Equalizer> createEqualizer() override;
  std::unique_ptr<EffectsRack> createEffectsRack(int deck, EngineListener* listener, Device* device,
                                                 LocationControl* rackArgument) override;
};
