#pragma once
// One sampler of the rack: plays its sample file through its own deck source with volume, speed and
// loop, follows the master tempo and bar phase while looping, records the cue bus into its sample
// file (cut on bar starts in loop mode), lends its sample to a deck (quick scratch), and moves or
// renames its sample file together with the file's analysis file.
//
// Threads: process, recordBlock and syncToMaster run on the audio thread and neither allocate, lock
// nor touch files; everything else runs on the engine thread. The values both threads use are
// atomics, each declared with who writes and who reads it; every hand-over flag is set on one side
// and cleared on the other.

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/state/RefCounted.h"
#include "engine/sources/samplers/PlayerSource.h"

class BackgroundRecorder;
class DeckSource;
class Device;
class EngineListener;

class UnitSampler {
public:
  UnitSampler(int index, EngineListener* listener, Device* device);
  /// Ends the recorder's writer thread and destroys the sources (engine thread, no block running).
  ~UnitSampler();
  UnitSampler(const UnitSampler&) = delete;
  UnitSampler& operator=(const UnitSampler&) = delete;

  // ---- playback (engine thread) --------------------------------------------------------------------
  /// Plays from the start; with loop and speed mode on, the next tempo sync starts the source.
  void play();
  /// Rewinds and stops (with the source's short fade-out). Also on the audio thread, when the
  /// source reaches the end of a sample that does not loop and the Device stops the sampler.
  void stop();
  /// Loop mode: the sample loops, follows the master tempo and recordings are cut on bar starts.
  void setLoop(bool on);
  void setVolume(double volume) { _volume.store(volume, std::memory_order_relaxed); }
  void setSpeed(double speed);
  /// With loop on, folds the speed into the sample's tempo (BPM override).
  void setSpeedMode(bool on);
  /// Brings the source's speed or BPM override in line with speed, loop and speed mode.
  void applySpeed();

  // ---- the sample file (engine thread) -------------------------------------------------------------
  /// The file a recording writes into; nothing is loaded.
  void setFile(const QString& path);
  /// Loads path as the sample and re-applies loop, key lock and speed.
  void load(const QString& path);
  /// A fresh, empty source; no sample file.
  void unload();
  /// Moves the sample file and its analysis file to path; a failed move keeps the old path.
  void saveAs(const QString& path);
  /// Renames the sample file and its analysis file to path and loads it from there.
  void rename(const QString& path);
  /// The sample file; empty for none.
  QString sampleFile() const { return _sampleFile; }

  // ---- recording and quick scratch (engine thread) -------------------------------------------------
  void startRecording(bool loop);
  void stopRecording(bool immediately);
  /// Lends the sample to deck (on) or gives the deck its own track back.
  void setQuickScratch(int deck, bool on);

  // ---- format and tick (engine thread) -------------------------------------------------------------
  void setSampleRate(double rate);
  /// Sizes the render arrays and the recorder's blocks; no block may run meanwhile.
  void setBlockSize(int frames);
  /// Source tick, recorder requests and the recording notifications.
  void idle();

  // ---- block (audio thread) ------------------------------------------------------------------------
  /// Adds the sample's block, times the volume, into the pair.
  void process(double* left, double* right, int frames);
  /// Records the cue-bus block; samplesToBar: frames from the block start to the next bar start.
  void recordBlock(const double* left, const double* right, int frames, int samplesToBar, double tempo);
  /// Follows the master tempo (BPM) and bar phase (0..1); mode 0 bar, 1 beat, 2 tempo only. A
  /// periodic re-alignment of a sample that already plays leaves a phase error within the dead band.
  void syncToMaster(double tempo, double phase, int mode, bool periodic);

  // ---- for the rack and tests ----------------------------------------------------------------------
  bool isPlaying() const { return _playing.load(std::memory_order_relaxed); }
  bool isLooping() const { return _loop.load(std::memory_order_relaxed); }
  bool isRecording() const { return _recording.load(std::memory_order_relaxed); }
  /// The current source (engine thread).
  DeckSource& source() const { return _source.current(); }
  const PlayerSource& sourceSlot() const { return _source; }

private:
  std::unique_ptr<DeckSource> _createSource() const;
  /// audioThread: a change of the BPM override is left to the next idle.
  void _applySpeed(DeckSource& source, bool audioThread);
  void _alignToPhase(DeckSource& source, double tempo, double phase, int mode, bool periodic);
  void _recordLooped(const double* left, const double* right, int frames, int samplesToBar, double tempo);
  void _recordFree(const double* left, const double* right, int frames, double tempo);
  /// The source the finished recording goes into, while no sample was loaded since the stop.
  DeckSource* _reloadTarget(uint64_t epoch) const;

  const int _index;
  ilx::WeakPtr<EngineListener> _listener;
  ilx::WeakPtr<Device> _device;

  // Engine thread.
  QString _sampleFile;
  double _sampleRate = 44100.0;
  bool _awaitingDecode = false;
  // Counts the samples loaded or unloaded (engine thread): a finished recording is reloaded only
  // into the source it was recorded for, never into one the user chose since or into a source that
  // was replaced and destroyed in between.
  uint64_t _sampleEpoch = 0;

  // Written by the engine thread, read by the audio thread (relaxed: each value stands alone).
  std::atomic<bool> _playing{false};
  std::atomic<double> _volume{1.0};
  std::atomic<double> _speed{1.0};
  std::atomic<bool> _speedMode{false};
  std::atomic<bool> _quickScratch{false};
  std::atomic<bool> _recordRequested{false};
  std::atomic<bool> _stopImmediately{false};
  // Loop mode: written by the engine thread (setLoop, startRecording) and by the audio thread when a
  // cancelled or free recording ends; read by both.
  std::atomic<bool> _loop{false};
  // Set by the audio thread's tempo sync when the BPM override must change, taken by idle.
  std::atomic<bool> _overridePending{false};
  // Set by the engine thread (play), taken by the audio thread's first tempo sync (exchange).
  std::atomic<bool> _startPending{false};
  // Set by the engine thread (stopRecording before the punch-in), cleared by the audio thread.
  std::atomic<bool> _cancelRequested{false};
  // Set and cleared by the audio thread while blocks are written; cleared once more by idle when
  // it hands the finished recording to the recorder.
  std::atomic<bool> _recording{false};
  // Set by the audio thread, taken by idle (exchange). _recordedTempo is stored before
  // _finishPending (release) and read after it (acquire).
  std::atomic<bool> _recordingBegan{false};
  std::atomic<bool> _recordingEnded{false};
  std::atomic<bool> _finishPending{false};
  std::atomic<double> _recordedTempo{-1.0};

  // Sized by setBlockSize on the engine thread while no block runs; filled by the audio thread.
  std::vector<double> _left, _right;

  std::unique_ptr<BackgroundRecorder> _recorder;
  PlayerSource _source;
};
