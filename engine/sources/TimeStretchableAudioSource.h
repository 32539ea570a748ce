#pragma once
// The playable source of a deck, a sampler, the metronome or the track preview. Only the calls a
// sampler's recorder makes when it hands its finished recording back to the sampler are declared so
// far: load the file, switch the loop and the key lock.
//
// Threads: these calls come from the engine thread.

#include <QString>

class TimeStretchableAudioSource {
public:
  virtual ~TimeStretchableAudioSource() = default;
  /// Loads the file at path. sampleMode: load it as a sampler's sample; bpm: the tempo the sample was
  /// recorded at, -1 when unknown; threaded: decode on a loader thread; trackFlag: passed on with the
  /// track's information to the listeners.
  virtual void load(const QString& path, bool sampleMode, double bpm, bool threaded, bool trackFlag) = 0;
  /// Switches the source's loop; jump moves the play position into the loop at once.
  virtual void setLoopActive(bool active, bool jump) = 0;
  /// Keeps the pitch when the speed changes.
  virtual void setKeyLock(bool on) = 0;
};
