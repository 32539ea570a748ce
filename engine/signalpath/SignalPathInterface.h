#pragma once
// One deck's signal path: its source, transport, tempo and beat grid, cues and loops, mixer channel
// (gain, equaliser and kills, fader, cue send) and effects rack. This is the face the engine facade's
// deck and mixer-channel forwarders call; the Device owns one per deck.
//
// Positions are in frames; texts arrive decoded from UTF-8. Threads: the forwarders call it on the
// engine thread and from engine notifications on their sender's thread; the signal path decides
// what each operation may do on which thread.

#include <QList>
#include <QString>
#include <memory>

class Effect;

class SignalPathInterface {
public:
  virtual ~SignalPathInterface() = default;

  // ---- transport and position --------------------------------------------------------------------
  /// Replaces the deck source and loads the track; an empty path unloads.
  virtual void load(const QString& path, int option) = 0;
  /// Ends the loads of the path's sources, the current one and those waiting to be released, and
  /// returns once their loader threads are done (the tracks stay as far as they got). A loader tells
  /// the Device of positions until it is done: the Device ends every path's loads before any path
  /// or part of it goes.
  virtual void endLoads() = 0;
  virtual void play() = 0;
  /// Stops the deck source with a short fade-out.
  virtual void pause() = 0;
  virtual void seekBackward(bool pressed) = 0;
  virtual void seekForward(bool pressed) = 0;
  /// Moves the deck phase by a beat fraction (position or beat grid).
  virtual void offsetPhaseForward(bool pressed) = 0;
  virtual void offsetPhaseBackward(bool pressed) = 0;
  /// Jumps the deck source to a frame.
  virtual void setPosition(int frame) = 0;
  /// The position of the beat nearest to the current position.
  virtual int nowLinePosition() = 0;
  virtual bool isPlaying() = 0;

  // ---- wheel, scratch and nudge --------------------------------------------------------------------
  virtual void scratchMove(double delta) = 0;
  virtual void setWheelSpeed(int source, double speed) = 0;
  virtual void setPlatterRunning(bool running) = 0;
  virtual void setScratchEnabled(bool enabled) = 0;
  virtual void setWheelMotion(bool active, double a, double b) = 0;
  /// Motion mode 0 to 2.
  virtual void setMotionMode(int mode) = 0;
  virtual void nudge(bool forward, bool phaseOnly) = 0;
  virtual void resyncPosition() = 0;
  /// Ends a touch of the wheel.
  virtual void releaseWheel() = 0;
  /// Makes this deck a copy of the source deck's position and speed.
  virtual void instantDouble(int sourceDeck) = 0;
  /// Makes the deck source save its analysis file before it is doubled.
  virtual void prepareDoubling() = 0;

  // ---- tempo and beat grid -------------------------------------------------------------------------
  virtual void setKeyLock(bool on) = 0;
  virtual void setRelativeMode(bool on) = 0;
  /// Pitch as a frequency ratio (2.0 is an octave up).
  virtual void setPitch(double ratio) = 0;
  virtual void setQuantizeTo16th(bool on) = 0;
  virtual void setPlayFlag(bool on) = 0;
  virtual void setSpeed(double speed, bool matchBpm, int option) = 0;
  /// Resets the deck source's tempo correction.
  virtual int resetTempo() = 0;
  virtual void clearTempoOverride() = 0;
  virtual void setTempoMultiplier(double factor, int a, int b) = 0;
  virtual void moveBeatAnchor(int anchor, int position) = 0;
  /// Sets an anchor at position and moves it to target.
  virtual void addAnchorAtNowLine(int position, int target) = 0;
  virtual void setBeatAnchor(int position, bool set) = 0;
  virtual void shiftBeatGrid(int offset) = 0;
  virtual void jumpBackFourBeats(bool on) = 0;
  /// Makes the deck source serialise its beat data; it arrives as beatMapData notifications.
  virtual void sendBeatMap(int option, int count) = 0;
  virtual void onAnchorEditModeChanged(bool on) = 0;
  /// Decides (and stores) whether the deck follows the master tempo.
  virtual bool updateTempoFollow() = 0;
  /// Switches the deck into or out of clock mode (line input).
  virtual void setClockMode(bool on) = 0;
  virtual void setTripletMode(int mode) = 0;

  // ---- cues and loops ------------------------------------------------------------------------------
  virtual void setCuePoint(bool snap) = 0;
  virtual void clearCuePoints(bool keepMainCue) = 0;
  /// Quick cue index 0 to 4.
  virtual void jumpToQuickCue(int index) = 0;
  virtual void setQuickCue(int index, bool snap) = 0;
  virtual void setLoop(bool on) = 0;
  virtual void loopIn(bool on) = 0;
  virtual void loopOut(bool on) = 0;
  virtual void setBeatLoop(double beats, bool a, int b) = 0;
  virtual void setLoopFactor(double factor, bool a, bool b) = 0;

  // ---- mixer channel -------------------------------------------------------------------------------
  /// Channel gain in dB.
  virtual void setEqGain(double dB) = 0;
  virtual void setVolume(double volume) = 0;
  virtual void setGainKill(bool on) = 0;
  virtual void setPfl(bool on) = 0;
  /// Equaliser band gains in dB.
  virtual void setEqLow(double dB) = 0;
  virtual void setEqMid(double dB) = 0;
  virtual void setEqHigh(double dB) = 0;
  virtual void setEqLowKill(bool on) = 0;
  virtual void setEqMidKill(bool on) = 0;
  virtual void setEqHighKill(bool on) = 0;

  // ---- effects rack --------------------------------------------------------------------------------
  virtual void setEffect(int place, const QString& type) = 0;
  virtual void setEffectKnob(int place, int knob, double value) = 0;
  virtual void setEffectButton(int place, int button, int value) = 0;
  virtual void setEffectTap(int place, double value) = 0;
  virtual void setEffectMix(int place, double value) = 0;
  virtual void setEffectEnabled(int place, bool on) = 0;
  virtual void setEffectSendMode(int place, bool send) = 0;
  virtual void setEffectRackDefaultMode(bool on) = 0;
  virtual void setFxBypassed(bool on) = 0;
  virtual QString vstParameterName(int index) = 0;
  virtual void setVstVisible(bool visible) = 0;
  virtual void setVstTrackedParameters(const QList<int>& indexes) = 0;
  /// Writes whether the deck's VST editor window is active.
  virtual void isVstWindowActive(char* out) = 0;
  /// Whether the deck's VST editor windows may stay shown.
  virtual void setVstWindowAllowed(int allowed) = 0;
  /// The effect in the rack's VST place (null when the place is empty).
  virtual std::shared_ptr<Effect> vstSlotEffect() = 0;

  // ---- the Device's block (audio thread) -----------------------------------------------------------
  /// Renders the deck's block into the pair (which holds the deck's host input on entry) and sends
  /// the deck into the cue bus; the control inputs may be null.
  virtual void process(double* left, double* right, const float* controlLeft, const float* controlRight,
                       int frames) = 0;
  /// The lead deck's timing, handed to the deck's source.
  virtual void setMasterTiming(double barPhase, double bpm, bool playing) = 0;
  /// Aligns speed and, unless tempoOnly, phase to the master (mode 0 tempo, 1 beat, 2 bar). A
  /// periodic re-alignment leaves a phase error within BarAlignment's dead band; any other aligns
  /// exactly.
  virtual void syncToMaster(double masterTempo, double masterBarPhase, int mode, bool tempoOnly, bool instant,
                            bool periodic) = 0;
  /// Makes the deck sync master or not; becoming master clears the synced flag.
  virtual void setSyncMaster(bool on) = 0;
  virtual void setSynced(bool on) = 0;
  virtual bool isSynced() = 0;
  virtual double getSpeed() = 0;
  /// The flatten-tempo step: the Device passes the deck's own relative speed.
  virtual void followMasterTempo(double relativeSpeed) = 0;
  virtual double getRelativeSpeed() = 0;
  /// Bar phase 0 to 1; with loopAware, sets *inShortLoop while the deck plays a loop shorter than
  /// 0.55 bar (never clears it).
  virtual double getBarPhase(bool loopAware, bool* inShortLoop) = 0;
  /// The active loop's length when the deck plays inside one short enough for sync, else -1.
  virtual int getActiveLoopLength(int mode, bool strict) = 0;
  /// The BPM at the position times the speed (the clock BPM in clock mode).
  virtual double getCurrentBpm() = 0;
  virtual double getEffectiveBpm() = 0;
  /// -1 without a track.
  virtual double getTrackBpm() = 0;
  /// The BPM at the next beat and the frames to it (-1 in clock mode).
  virtual void getNextBeatInfo(double* bpm, double* framesToNextBeat) = 0;
  /// Raised by a jump / a clock-mode switch during the block; cleared by clearChangeFlags.
  virtual bool hasPositionJumped() = 0;
  virtual bool hasClockModeChanged() = 0;
  virtual void clearChangeFlags() = 0;
  virtual bool isScratchActive() = 0;
  virtual bool isWheelHeld() = 0;
  virtual bool isFreeRunning() = 0;
  virtual bool isSeeking() = 0;
  /// What the Device reads of the mixer channel and the timecode follower in one go.
  struct DeckReadings {
    double fader = 0.0;        // the value last given to setVolume
    bool clockMode = false;    // set by setClockMode
    bool reacquiring = false;  // any of the three timecode tracking flags (speed or position re-acquired)
  };
  virtual DeckReadings readings() = 0;

  // ---- the Device's control operations (engine thread) ---------------------------------------------
  virtual bool isTrackReady() = 0;
  /// The file of the deck's track; empty without one.
  virtual QString getTrackFile() = 0;
  virtual void loadFromState(const QString& file) = 0;
  virtual void applyRelativeMode(bool on) = 0;
  virtual void setSourceOption(int option) = 0;
  virtual void clearCuePointsLocally() = 0;
  virtual void setQuickCueAt(int index, int position) = 0;
  /// Remembers the deck's track and position and loads the sampler's file in its place.
  virtual void loadSamplerFile(int sampler, const QString& path, bool loop) = 0;
  virtual void restoreDeckTrack() = 0;
  /// Timecode generation 1 to 5, threshold in dB (-40 to 0), lead-in; the control input feeding it.
  virtual void setTimecodeGeneration(int generation) = 0;
  virtual void setTimecodeThreshold(int dB) = 0;
  virtual void setLeadIn(int leadIn) = 0;
  virtual void setControlInput(int input) = 0;
  virtual void resetSpeedState() = 0;
  virtual void setExternalControl(bool on, bool relative, bool steal) = 0;
  virtual void setExternalControlRequested(bool on) = 0;
  /// Skip protection (0 = off) and a reset of its two skip flags.
  virtual void setSkipProtection(double amount) = 0;
  virtual void idle() = 0;
  virtual void setSampleRate(double sampleRate) = 0;
  virtual void setBlockSize(int frames) = 0;
};
