#pragma once
// The playable source of a deck, a sampler, the metronome or the track preview: it loads a track
// (decoding and analysing it on a loader thread), renders it at a speed with time stretch,
// scratching and loops, and keeps the track's cue points, loop and beat map. A deck's signal path
// owns one at a time and never reloads it: every load makes a new one (DeckSourceFactory).
//
// Positions and lengths are frames of the track at its own sample rate; speeds are ratios (1.0 =
// the track's nominal speed); tempi are BPM, -1 without a beat detector.
//
// Threads: readBlock and the queries and motion calls the deck's block makes run on the audio
// thread and neither allocate nor lock; loading, cue, loop and beat-grid edits come from the
// engine thread (a few, such as setPosition, also from the audio thread through real-time states).
// The source guards its own state. Its destructor runs on the engine thread: when its track was
// decoded and the save-analysis flag is set, it writes the track's analysis file then.

#include <QString>
#include <memory>

class Device;
class EngineListener;

class TimeStretchableAudioSource {
public:
  virtual ~TimeStretchableAudioSource() = default;

  // ---- loading -------------------------------------------------------------------------------------
  /// Loads the file at path (an empty path unloads). sampleMode: load it as a sampler's sample; bpm:
  /// the tempo the sample was recorded at, -1 when unknown; threaded: decode on a loader thread;
  /// samplerFile: stored and answered by getLoadOption.
  virtual void load(const QString& path, bool sampleMode, double bpm, bool threaded, bool samplerFile) = 0;
  /// The samplerFile flag of the last load.
  virtual bool getLoadOption() = 0;
  /// Whether the analysis file is written when the source is finally released (true at first).
  virtual void setSaveAnalysis(bool save) = 0;
  /// Sets the source's deck to none (-1): it no longer reports as a deck.
  virtual void detachFromDeck() = 0;
  /// Stops a running load and waits for its thread; the track stays as far as it got.
  virtual void endLoad() = 0;
  /// The track's file; empty without one.
  virtual QString getFileName() = 0;
  /// The track has been decoded and analysed completely.
  virtual bool isFullyDecoded() = 0;
  /// Writes the track's analysis file now.
  virtual void savePeakFile() = 0;
  /// The engine-thread step: position and track notifications, loader hand-over.
  virtual void idle() = 0;
  virtual void setSampleRate(double rate) = 0;
  /// The track's own sample rate.
  virtual double getSampleRate() = 0;

  // ---- rendering and transport ---------------------------------------------------------------------
  /// Renders the next frames of the deck into the pair; at the end of the track notifies and stops
  /// unless a loop is active.
  virtual void readBlock(double* left, double* right, int frames) = 0;
  virtual void play() = 0;
  /// Stops with a short fade-out.
  virtual void stop() = 0;
  virtual bool isPlaying() = 0;
  virtual int getPosition() = 0;
  virtual int getTotalLength() = 0;
  /// Moves the play position (clamped to the track); flags as the deck engine takes them.
  virtual void setPosition(int frame, int flags) = 0;
  virtual void seekTo(int frame) = 0;
  /// Moves the play position to frame by the whole-frame difference, through the deck engine.
  virtual void alignPosition(int frame) = 0;
  virtual void startSeekForward() = 0;
  virtual void stopSeekForward() = 0;
  virtual void startSeekBackward() = 0;
  virtual void stopSeekBackward() = 0;
  virtual bool isSeeking() = 0;
  /// Reports position, bar phase and tempo to the listener; clockBpm -1: not in clock mode.
  virtual void notifyPositionAndTempo(double bpm, double clockBpm) = 0;

  // ---- wheel, motion and pitch ---------------------------------------------------------------------
  virtual void scratchMove(double delta) = 0;
  virtual void setWheelSpeed(int source, double speed) = 0;
  virtual void setPlatterRunning(bool running) = 0;
  virtual void setScratchEnabled(bool enabled) = 0;
  virtual void releaseWheel() = 0;
  virtual void setWheelMotion(int active, double a, double b) = 0;
  virtual void nudge(bool forward, bool phaseOnly) = 0;
  virtual void resyncPosition() = 0;
  virtual void setMotionMode(int mode) = 0;
  virtual bool isScratchActive() = 0;
  virtual bool isWheelHeld() = 0;
  virtual bool isFreeRunning() = 0;
  virtual bool isReportingTimecodeJump() = 0;
  /// Keeps the pitch when the speed changes.
  virtual void setKeyLock(bool on) = 0;
  /// Key shift as a frequency ratio.
  virtual void setPitch(double ratio) = 0;
  /// Flags the deck engine reads: whether the deck stands away from its cue point.
  virtual void setQuantizeTo16th(bool on) = 0;

  // ---- speed and tempo -----------------------------------------------------------------------------
  /// The keylock tempo ratio with keylock on, else the resampling speed.
  virtual double getSpeed() = 0;
  /// Sets the speed (nothing when unchanged unless force) and notifies speedChanged with reason.
  virtual void setSpeed(double speed, int reason, bool force, int inLoop) = 0;
  /// The speed to which temporary changes return, reported with every speed notification.
  virtual void setReferenceSpeed(double speed) = 0;
  virtual double getReferenceSpeed() = 0;
  /// Starts the reverse override (nothing while one runs): the deck plays backwards at the reference
  /// speed while the position it would have had runs on at normal speed.
  virtual void applyReferenceSpeed() = 0;
  /// Ends the override (nothing when none runs): playback resumes where it would have been.
  virtual void restoreNormalSpeed() = 0;
  virtual void setMasterTiming(double barPhase, double bpm, int playing) = 0;
  virtual void setTempoMultiplier(double factor, int a, bool b) = 0;
  /// Resets the beat detector's tempo correction.
  virtual void resetTempo() = 0;
  /// The deck engine's motion state and the speed factors back to 1.0.
  virtual void resetSpeedState() = 0;
  /// The corrected BPM when there is one, else the detected BPM.
  virtual double getBpm() = 0;
  virtual double getDetectedBpm() = 0;
  /// The beat map's BPM at the play position / at a position.
  virtual double getCurrentBpm() = 0;
  virtual double getBpmAt(int position) = 0;
  /// Beat length in frames at the play position; valid may be null.
  virtual double getCurrentBeatLength(bool* valid) = 0;
  /// Position within the bar of four beats, 0..1; loopAware keeps it running relative to a short
  /// active loop and may set *wrapped.
  virtual double getBarPhase(bool loopAware, bool* wrapped) = 0;
  virtual int getBarStartPosition() = 0;
  /// The start of the next bar.
  virtual int getNextBarPosition() = 0;
  /// Beat number at a position, aligned to the first beat of its bar.
  virtual int getBeatIndexAt(int position) = 0;
  virtual int getNearestBeatPosition() = 0;
  /// The first point after position on the quarter-beat grid that starts at origin.
  virtual int nextGridPosition(int position, int origin, int beatLength) = 0;
  virtual void beginExternalControl() = 0;
  virtual void endExternalControl() = 0;
  /// While a record drives the deck, one chunk's target, taking effect in the next readBlock: the
  /// playback speed becomes speed × speedScale; targetPosition (track frames) is followed unless
  /// relative is set; rawSpeed is the record's unscaled speed, frames the chunk's length; skipHold and
  /// resync as the timecode follower decides. Audio thread, inside the signal path's block.
  virtual void applyExternalControl(double targetPosition, double speed, double speedScale, double rawSpeed,
                                    double frames, bool relative, bool skipHold, bool resync) = 0;
  /// The track frame at seconds of the track's nominal time, following its beat map.
  virtual int secondsToPosition(double seconds) = 0;
  /// Holds the deck engine (true) or releases it.
  virtual void setDeckEngineHold(bool hold) = 0;

  // ---- cues ----------------------------------------------------------------------------------------
  virtual void setMainCue() = 0;
  virtual void setMainCueSnapped() = 0;
  /// Clears the quick cues, and the main cue unless keepMainCue.
  virtual void clearCuePoints(bool keepMainCue) = 0;
  /// Stores the play position as quick cue index and returns the stored position.
  virtual int setQuickCue(int index, bool snap) = 0;
  virtual void setQuickCueAt(int index, int position) = 0;
  /// Unset cue: nothing.
  virtual void jumpToQuickCue(int index) = 0;

  // ---- loops ---------------------------------------------------------------------------------------
  virtual void setLoop(bool on) = 0;
  /// Switches the source's loop; jump moves the play position into the loop at once.
  virtual void setLoopActive(bool active, bool jump) = 0;
  virtual bool isLoopActive() = 0;
  virtual int getLoopIn() = 0;
  virtual int getLoopOut() = 0;
  virtual void setLoopInSnapped() = 0;
  virtual void setLoopInAtPosition() = 0;
  virtual void setLoopOutSnapped() = 0;
  virtual void setLoopOutAtPosition() = 0;
  virtual void scaleLoop(double factor, int a, int b) = 0;
  virtual void setBeatLoop(double beats, int resize, bool snap) = 0;
  virtual void setBeatLoopVariant(double beats, int a) = 0;

  // ---- beat grid -----------------------------------------------------------------------------------
  virtual void shiftBeatGrid(int offset) = 0;
  virtual void clearTempoOverride() = 0;
  virtual void moveBeatAnchor(int anchor, int position) = 0;
  virtual void setBeatAnchor(int position, bool set) = 0;
  /// The beat data go to the waveform pipe.
  virtual void serializeBeatMap(int a, int count) = 0;
  virtual void jumpBackFourBeats(bool pressed, double value) = 0;
};

/// Makes the deck sources of a signal path: a new one for every load.
///
/// Threads: engine thread.
class DeckSourceFactory {
public:
  virtual ~DeckSourceFactory() = default;
  /// A source for deck (0 to 3) at the engine's sampleRate; timeStretch selects time-stretching.
  virtual std::shared_ptr<TimeStretchableAudioSource> createDeckSource(double sampleRate, int deck, bool timeStretch,
                                                                       EngineListener* listener, Device* device) = 0;
};
