#pragma once
// Where a signal path gets the parts that belong to other subsystems: its deck sources (a new one
// for every load), its equaliser and its effects rack. An operation answers null while its
// subsystem has none; the signal path then skips that stage (no source: the deck passes its input
// on untouched).
//
// Threads: engine thread (the signal path's construction and its loads).

#include <memory>

#include "engine/sources/TimeStretchableAudioSource.h"

class Device;
class EffectsRack;
class EngineListener;
class Equalizer;
class LocationControl;

class SignalPathParts : public DeckSourceFactory {
public:
  virtual std::unique_ptr<Equalizer> createEqualizer() = 0;
  /// rackArgument: the Device's own construction argument, handed on to the rack's VST effect.
  virtual std::unique_ptr<EffectsRack> createEffectsRack(int deck, EngineListener* listener, Device* device,
                                                         LocationControl* rackArgument) = 0;
};
