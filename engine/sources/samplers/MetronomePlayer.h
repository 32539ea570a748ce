#pragma once
// The Device's metronome: a short click sample played in the headphones on every quarter of the
// master bar, the downbeat raised in pitch. The Device ticks it with the master bar phase and adds
// its output to the headphone pair while it is on.
//
// Threads: tick and process run on the audio thread and neither allocate nor lock; the rest on the
// engine thread. The flags are atomics, each declared with who writes and who reads it.

#include <QString>
#include <atomic>
#include <memory>
#include <vector>

#include "common/state/RefCounted.h"
#include "engine/audio/Metronome.h"
#include "engine/sources/samplers/PlayerSource.h"

class DeckSource;
class Device;
class EngineListener;

class MetronomePlayer : public Metronome {
public:
  MetronomePlayer(EngineListener* listener, Device* device);
  ~MetronomePlayer() override;

  void start() override;
  void stop() override;
  void setSamplePath(const QString& path) override { _samplePath = path; }
  void setBlockSize(int frames) override;
  void idle() override;
  void tick(double tempo, double barPhase, int mode) override;
  void process(double* left, double* right, int frames, double cueMix) override;

  /// Loads the click sample (loop and key lock off, speed 1).
  void load(const QString& path);
  /// Stops and empties the source.
  void unload();
  /// The current source (engine thread; tests).
  DeckSource& source() const { return _source.engine(); }

private:
  std::unique_ptr<DeckSource> _createSource() const;

  ilx::WeakPtr<EngineListener> _listener;
  ilx::WeakPtr<Device> _device;

  // Engine thread.
  QString _loadedFile;
  QString _samplePath;

  // Written by the engine thread (start, stop), read by the audio thread (relaxed).
  std::atomic<bool> _on{false};
  // Set by the audio thread's tick on a crossing, cleared by start and stop (relaxed).
  std::atomic<bool> _clicking{false};
  // The phase of the previous tick, -1 for none: the audio thread's, reset by start and stop.
  std::atomic<double> _lastPhase{-1.0};

  // Audio thread: tick restarted the click since the last process.
  bool _restarted = false;

  // Sized by setBlockSize on the engine thread while no block runs; filled by the audio thread.
  std::vector<double> _left, _right;
  PlayerSource _source;
};
