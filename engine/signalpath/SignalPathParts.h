#pragma once
// Where a signal path gets the parts that belong to other subsystems: its deck sources (a new one
// for every load), its equaliser and its effects rack. An operation answers null while its
// subsystem has none; the signal path then skips that stage (no source: the deck passes its input
// on untouched).
//
// Threads: engine thread (the signal path's construction and its loads).
//
// The timecode decoder is the real one unless the parts make another (a scripted one in tests).

#include <memory>

#include "engine/signalpath/timecode/TimecodeDecoderInterface.h"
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
  /// The deck's timecode decoder for chunks of up to maxBlockFrames, made once with the signal path.
  virtual std::unique_ptr<TimecodeDecoderInterface> createTimecodeDecoder(int maxBlockFrames, double sampleRate) {
    return createRealTimecodeDecoder(maxBlockFrames, sampleRate);
  }
  static std::unique_ptr<TimecodeDecoderInterface> createRealTimecodeDecoder(int maxBlockFrames, double sampleRate);
};
