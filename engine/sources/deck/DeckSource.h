#pragma once
// The playable source of a deck, a sampler, the metronome or the track preview (the real class
// behind TimeStretchableAudioSource). It owns the track loader and the scratch deck and keeps what
// the scratch deck does not: the speed model (key lock tempo versus resampling speed, pitch,
// reference speed, nudge ratios), the cue and loop points with the loop-aware bar phase, the
// beat-grid edits, and the change tracking that turns the audio thread's activity into
// notifications on the engine thread.
//
// Threads: readBlock, the position, bar-phase and beat queries, setSpeed, alignPosition and
// setPosition also run on the audio thread; the loader calls the LoadOwner operations on its own
// thread; everything else runs on the engine thread. No lock is taken: every value more than one
// thread touches is an atomic (see each declaration), and the transport's own hand-over is the
// scratch deck's. Notifications sent from readBlock go through the lock-free listener.

#include <atomic>
#include <cstdint>
#include <memory>

#include "common/state/Property.h"
#include "common/state/RefCounted.h"
#include "engine/sources/LoadOwner.h"
#include "engine/sources/TimeStretchableAudioSource.h"

class DirectAccessSource;
class ScratchDeck;

class DeckSource : public TimeStretchableAudioSource, public LoadOwner, public Property::Observer {
public:
  static constexpr int kNoDeck = -1;
  static constexpr int kQuickCues = 5;
  /// Nudge ratios until the "/Constants/" values arrive.
  static constexpr double kDefaultPositiveNudge = 1.04;
  static constexpr double kDefaultNegativeNudge = 0.96;

  /// deck: 0 to 3, 5 for the track preview, -1 for samplers and the metronome; samplerIndex: the
  /// owning unit sampler, else -1; elastique selects the scratch deck's time-stretch reader.
  DeckSource(double sampleRate, int deck, int samplerIndex, bool elastique, EngineListener* listener, Device* device);
  ~DeckSource() override;

  void stateChanged(Property* property) override;

  /// The track loader, shared with its thread (tests switch its pacing off).
  const std::shared_ptr<DirectAccessSource>& trackLoader() const { return _loader; }
  /// The transport, for tests that read its applied speeds.
  const ScratchDeck& scratchDeck() const { return *_scratch; }

  // ---- loading -------------------------------------------------------------------------------------
  void load(const QString& path, bool sampleMode, double bpm, bool threaded, bool trackFlag) override;
  bool getLoadOption() override;
  void setSaveAnalysis(bool save) override { _saveAnalysis = save; }
  void detachFromDeck() override { _deck.store(kNoDeck, std::memory_order_relaxed); }
  void endLoad() override;
  QString getFileName() override;
  bool isFullyDecoded() override;
  void savePeakFile() override;
  void idle() override;
  void setSampleRate(double rate) override;
  double getSampleRate() override;

  // ---- rendering and transport ---------------------------------------------------------------------
  void readBlock(double* left, double* right, int frames) override;
  void play() override;
  void stop() override;
  bool isPlaying() override;
  int getPosition() override;
  int getTotalLength() override;
  /// flags: non-zero wraps the new position into an active loop.
  void setPosition(int frame, int flags) override;
  void seekTo(int frame) override;
  void alignPosition(int frame) override;
  void startSeekForward() override;
  void stopSeekForward() override;
  void startSeekBackward() override;
  void stopSeekBackward() override;
  bool isSeeking() override;
  void notifyPositionAndTempo(double bpm, double clockBpm) override;

  // ---- wheel, motion and pitch ---------------------------------------------------------------------
  void scratchMove(double delta) override;
  void setWheelSpeed(int source, double speed) override;
  void setPlatterRunning(bool running) override;
  void setScratchEnabled(bool enabled) override;
  void releaseWheel() override;
  void setWheelMotion(int active, double rampUp, double rampDown) override;
  void nudge(bool forward, bool gridOnly) override;
  void resyncPosition() override;
  void setMotionMode(int mode) override;
  bool isScratchActive() override;
  bool isWheelHeld() override;
  bool isFreeRunning() override;
  bool isReportingTimecodeJump() override;
  void setKeyLock(bool on) override;
  void setPitch(double ratio) override;
  void setQuantizeTo16th(bool on) override;
  /// The pitch kept across the position (the unit sampler's sync step).
  void setPitchRatio(double ratio);

  // ---- speed and tempo -----------------------------------------------------------------------------
  double getSpeed() override;
  /// applyNow: a new resampling speed takes effect at once instead of at the next block.
  void setSpeed(double speed, int cause, bool force, int applyNow) override;
  void setReferenceSpeed(double speed) override;
  double getReferenceSpeed() override { return _referenceSpeed.load(std::memory_order_relaxed); }
  /// The Reverse effect: runs at the reference speed (per tempo ratio under key lock) until
  /// restoreNormalSpeed.
  void applyReferenceSpeed() override;
  void restoreNormalSpeed() override;
  void setMasterTiming(double barPhase, double bpm, int valid) override;
  void setTempoMultiplier(double factor, int anchor, bool keepGrid) override;
  void resetTempo() override;
  void resetSpeedState() override;
  double getBpm() override;
  double getDetectedBpm() override;
  double getCurrentBpm() override;
  double getBpmAt(int position) override;
  double getCurrentBeatLength(bool* valid) override;
  double getBarPhase(bool loopAware, bool* shortLoop) override;
  int getBarStartPosition() override;
  int getNextBarPosition() override;
  int getBeatIndexAt(int position) override;
  int getNearestBeatPosition() override;
  int nextGridPosition(int position, int origin, int beatLength) override;
  int secondsToPosition(double seconds) override;
  /// The sampler's tempo correction.
  void setBpmOverride(double bpm);

  // ---- external control ----------------------------------------------------------------------------
  void beginExternalControl() override;
  void endExternalControl() override;
  /// One timecode update, passed through unchanged.
  void applyExternalControl(double position, double speed, double scale, double ratio, double elapsed, bool relative,
                            bool holdTracking, bool forceResync) override;
  void setDeckEngineHold(bool hold) override;

  // ---- cues ----------------------------------------------------------------------------------------
  void setMainCue() override;
  void setMainCueSnapped() override;
  void clearCuePoints(bool keepMainCue) override;
  int setQuickCue(int index, bool snap) override;
  void setQuickCueAt(int index, int position) override;
  void jumpToQuickCue(int index) override;
  int getMainCue() const { return _mainCue.load(std::memory_order_relaxed); }
  int getQuickCue(int index) const { return _quickCues[index].load(std::memory_order_relaxed); }

  // ---- loops ---------------------------------------------------------------------------------------
  void setLoop(bool on) override;
  void setLoopActive(bool active, bool jumpIn) override;
  bool isLoopActive() override;
  int getLoopIn() override { return _loopIn.load(std::memory_order_relaxed); }
  int getLoopOut() override { return _loopOut.load(std::memory_order_relaxed); }
  int getLoopLength() { return getLoopOut() - getLoopIn(); }
  /// Limits in to [0, .) and out to [., total length]; keepCursors leaves the streaming cursors.
  void setLoopPoints(int in, int out, bool keepCursors);
  void setLoopInSnapped() override;
  void setLoopInAtPosition() override;
  void setLoopOutSnapped() override;
  void setLoopOutAtPosition() override;
  /// A loop of beats that ends at the position (the second argument is not used).
  void scaleLoop(double beats, int unused, int snap) override;
  void setBeatLoop(double beats, int resize, bool snap) override;
  /// A snapped beat loop.
  void setBeatLoopVariant(double beats, int resize) override;
  /// The last beat loop's length in frames and beats.
  int lastBeatLoopLength() const { return _lastBeatLoopLength; }
  double lastBeatLoopBeats() const { return _lastBeatLoopBeats; }

  // ---- beat grid -----------------------------------------------------------------------------------
  void setBeatGridOffset(int firstBarPosition);
  void shiftBeatGrid(int offset) override;
  /// Back to the analysed first bar.
  void clearTempoOverride() override;
  void moveBeatAnchor(int anchor, int position) override;
  void setBeatAnchor(int position, bool set) override;
  void serializeBeatMap(int first, int capacity) override;
  /// Makes a bar start at the position and remembers it as the tempo anchor.
  void jumpBackFourBeats(bool pressed, double unused) override;

  // ---- what the track loader calls (LoadOwner) -----------------------------------------------------
  int deckIndex() const override { return _deck.load(std::memory_order_relaxed); }
  juce::String getFileName() const override;
  void announceTrack(const juce::File& file, bool trackFlag) override;
  void announceLength(int32_t length, double sampleRate) override;
  void setSourceSampleRate(double sampleRate) override;
  void resetPlayRange() override;
  void analyseBlock(float* left, float* right, int32_t frames, DirectAccessSource* source, bool last) override;
  void sendPeaks(const juce::MemoryBlock& peaks) override;
  void setTrackBpm(double bpm) override;
  void setReferenceBpm(double bpm) override;
  void setBeatGridOffset(double offset) override { setBeatGridOffset(static_cast<int>(offset)); }
  void reportLoadFailed() override;
  bool writeAnalysis(juce::OutputStream& out) override;
  bool readAnalysis(juce::InputStream& in, int32_t version) override;

private:
  // ---- beat information at a frame (all 0 without a beat detector) ---------------------------------
  double _beatLengthAt(int32_t position, bool* valid = nullptr) const;
  /// The beat at or before position and its number in the bar.
  void _beatAt(int32_t position, int32_t* beat, int32_t* number) const;
  int32_t _quarterBeat(int32_t position) const;
  int32_t _barStart(int32_t position) const;
  /// The position rounded to the nearest quarter beat of its bar (ties to the later one).
  int32_t _snapped(int32_t position) const;
  /// A frame below the minimum becomes 0, one past the track its length.
  int32_t _limitJump(int32_t frame);
  /// Cursor 0..8 of the loader's streaming buffer.
  void _setCursor(int32_t position, int cursor);
  void _updateCursors();
  void _setQuickCue(int index, int32_t value);
  /// The display must refresh position and tempo; on a deck source the Device learns of the move.
  void _reportMove(bool resync);
  void _deviceMoved(int deck, bool resync);
  void _readNudgeRatio(Property* property);
  /// The loop switch, and a beat loop, for a deck at position (a move asked for before reaches
  /// the scratch deck only with its next block).
  void _setLoopActive(bool active, bool jumpIn, int32_t position);
  void _setBeatLoop(double beats, bool resize, bool snap, int32_t position);
  /// Stepping the loop end by powers of two quarter beats from loop in.
  int32_t _snappedLoopEnd(int32_t target, int32_t qIn);

  /// The listener while it lives and the source has a deck.
  EngineListener* _deckListener() const;

  ilx::WeakPtr<EngineListener> _listener;
  ilx::WeakPtr<Device> _device;
  ilx::RefPtr<Property> _positiveNudgeProperty, _negativeNudgeProperty;
  const int _samplerIndex;
  // Written by the engine thread (detachFromDeck), read by every thread.
  std::atomic<int> _deck;
  // Engine thread.
  double _sampleRate;
  bool _saveAnalysis = true;

  // The speed model: written by the engine thread and by the audio thread's tempo sync (setSpeed),
  // read by both; relaxed atomics, each value stands alone.
  std::atomic<bool> _keylock{false};
  std::atomic<double> _tempoRatio{1.0};
  std::atomic<double> _resampleSpeed{1.0};
  std::atomic<double> _pitch{1.0};
  std::atomic<double> _referenceSpeed{1.0};
  // Written by the engine thread (begin/endExternalControl), read by the audio thread's setSpeed.
  std::atomic<bool> _externalControl{false};
  // Written by the state map's thread (stateChanged), read by the engine thread (relaxed).
  std::atomic<double> _positiveNudge{kDefaultPositiveNudge};
  std::atomic<double> _negativeNudge{kDefaultNegativeNudge};

  std::shared_ptr<DirectAccessSource> _loader;
  std::unique_ptr<ScratchDeck> _scratch;

  // Engine thread (idle, notifyPositionAndTempo).
  int32_t _lastReportedPosition = -1;
  double _lastReportedBpm = -1.0;
  int64_t _lastReportedLateFrames = 0;

  // Cues and loop: written by the engine thread and by the loader thread (resetPlayRange,
  // readAnalysis), read by the audio thread's queries and the loader's writeAnalysis; relaxed.
  std::atomic<int32_t> _loopIn{0};
  std::atomic<int32_t> _loopOut{0};
  std::atomic<bool> _loopActive{false};
  std::atomic<double> _loopBeats{0.0};
  std::atomic<int32_t> _mainCue{0};
  std::atomic<int32_t> _quickCues[kQuickCues];
  // The loop passes the loop-aware bar phase has counted and the frames they moved the bar on by:
  // written by the loop-aware getBarPhase (the audio thread, the passes by exchange so that none
  // counts twice) and reset by setLoopActive (the engine thread), relaxed.
  std::atomic<int64_t> _countedLoopPasses{0};
  std::atomic<double> _loopPhaseOffset{0.0};

  // Grid nudge: the direction is written by the engine thread and read by the audio thread; the
  // audio thread adds to the pending shift and the engine thread's idle takes it (exchange).
  std::atomic<int> _gridNudgeDirection{0};
  std::atomic<int32_t> _pendingGridShift{0};
  // Set by the engine and loader threads, taken by notifyPositionAndTempo (engine thread).
  std::atomic<bool> _reportPending{false};

  // Engine thread.
  int32_t _tempoAnchor = 0;
  int32_t _lastBeatLoopLength = 0;
  double _lastBeatLoopBeats = 0.0;
};
