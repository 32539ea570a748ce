#pragma once
// The Device's sampler rack: owns the unit samplers, one per sampler index, fans the block and tick
// calls out to them in index order and passes every index-taking call to its unit. A call with an
// index outside the rack is reported and changes nothing.
//
// Threads: as SamplerRack: process, recordBlock and the sync calls on the audio thread, the rest on
// the engine thread. The set of units never changes after construction.

#include <memory>
#include <vector>

#include "common/state/RefCounted.h"
#include "engine/sources/SamplerRack.h"

class Device;
class EngineListener;
class UnitSampler;

class UnitSamplerRack : public SamplerRack {
public:
  /// count: the Device's number of samplers.
  UnitSamplerRack(EngineListener* listener, Device* device, int count);
  ~UnitSamplerRack() override;

  void process(double* left, double* right, int frames) override;
  void recordBlock(double* left, double* right, int frames, int samplesToBar, double tempo) override;
  void syncAllSamplers(double tempo, double barPhase, int mode, bool periodic) override;
  void syncSampler(double tempo, double barPhase, int mode, int index) override;

  void playSampler(int index) override;
  void stopSampler(int index) override;
  void setSpeed(int index, double speed) override;
  /// loop: non-zero for a recording cut on bar starts.
  void startRecording(int index, int loop) override;
  /// immediately: non-zero to end without waiting for the next bar start.
  void stopRecording(int index, int immediately) override;
  /// Quick scratch: deck plays the sampler's sample (on non-zero) or its own track again.
  void setRecordMode(int index, int deck, int on) override;
  void setLoop(int index, bool on) override;
  void setSamplerFile(int index, const QString& path) override;
  void setVolume(int index, double volume) override;
  void saveSamplerAs(int index, const QString& path) override;
  void renameSampler(int index, const QString& name) override;
  /// Loads the sample at name; an empty name empties the unit.
  void setSamplerName(int index, const QString& name) override;
  void setSpeedModeAll(bool on) override;

  void setBlockSize(int frames) override;
  void setSampleRate(double sampleRate) override;
  void idle() override;

  int count() const { return static_cast<int>(_units.size()); }
  /// The unit of a valid index (engine thread; tests).
  UnitSampler& unit(int index) const { return *_units[static_cast<size_t>(index)]; }

private:
  /// The unit, or null (after reporting it) for an index outside the rack. Engine thread.
  UnitSampler* _unit(int index) const;

  ilx::WeakPtr<EngineListener> _listener;
  std::vector<std::unique_ptr<UnitSampler>> _units;
};
