#pragma once
// Where the Device gets the parts that belong to other subsystems: the deck signal paths, the sampler
// rack, the recorder, the metronome, the track preview and the two limiters. An operation answers
// null while its subsystem has none; the Device then does without that part (a silent deck, nothing
// added, no limiting).
//
// Threads: engine thread, inside the Device's constructor only.

#include <memory>

class Device;
class EngineListener;
class Limiter;
class LocationControl;
class Metronome;
class Recorder;
class SamplerRack;
class SignalPath;
class TrackPreview;
class VelkTimer;

class DevicePartsFactory {
public:
  virtual ~DevicePartsFactory() = default;
  virtual std::unique_ptr<Recorder> createRecorder(EngineListener* listener) = 0;
  virtual std::unique_ptr<SamplerRack> createSamplerRack(EngineListener* listener, Device* device) = 0;
  virtual std::unique_ptr<Metronome> createMetronome(EngineListener* listener, Device* device) = 0;
  virtual std::unique_ptr<TrackPreview> createTrackPreview(EngineListener* listener, Device* device) = 0;
  /// master: the master output's limiter (else the cue output's).
  virtual std::unique_ptr<Limiter> createLimiter(bool master, EngineListener* listener) = 0;
  virtual std::shared_ptr<SignalPath> createSignalPath(int deck, EngineListener* listener, Device* device,
                                                       LocationControl* locations, VelkTimer* timer) = 0;
};
