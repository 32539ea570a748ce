#pragma once
// The Device's sampler rack: the unit samplers that play and record short samples in time with the
// master. Every index-taking operation acts on one unit (0 to the number of samplers - 1).
//
// Threads: process, recordBlock and the two sync calls run on the audio thread inside the Device's
// block; the unit operations, the format setters and idle run on the engine thread.

#include <QString>

class SamplerRack {
public:
  virtual ~SamplerRack() = default;

  // --- Block (audio thread) ---
  /// Every unit sampler adds its output into the pair.
  virtual void process(double* left, double* right, int frames) = 0;
  /// Hands the cue-bus block to every recording unit (punch-in at the bar start).
  virtual void recordBlock(double* left, double* right, int frames, int samplesToBar, double tempo) = 0;
  /// Aligns every unit, or one, to the master tempo and bar phase in sync mode (0 tempo, 1 beat, 2 bar).
  /// A periodic re-alignment leaves a phase error within BarAlignment's dead band; a unit's own sync
  /// (and the first alignment of a unit that starts) is exact.
  virtual void syncAllSamplers(double tempo, double barPhase, int mode, bool periodic) = 0;
  virtual void syncSampler(double tempo, double barPhase, int mode, int index) = 0;

  // --- Units (engine thread) ---
  virtual void playSampler(int index) = 0;
  virtual void stopSampler(int index) = 0;
  virtual void setSpeed(int index, double speed) = 0;
  virtual void startRecording(int index, int mode) = 0;
  virtual void stopRecording(int index, int mode) = 0;
  virtual void setRecordMode(int index, int a, int b) = 0;
  virtual void setLoop(int index, bool on) = 0;
  virtual void setSamplerFile(int index, const QString& path) = 0;
  virtual void setVolume(int index, double volume) = 0;
  virtual void saveSamplerAs(int index, const QString& path) = 0;
  virtual void renameSampler(int index, const QString& name) = 0;
  virtual void setSamplerName(int index, const QString& name) = 0;
  /// Makes every unit keep its speed when the master tempo changes.
  virtual void setSpeedModeAll(bool on) = 0;

  // --- Format and tick (engine thread) ---
  virtual void setBlockSize(int frames) = 0;
  virtual void setSampleRate(double sampleRate) = 0;
  virtual void idle() = 0;
};
